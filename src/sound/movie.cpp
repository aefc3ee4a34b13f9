/*
 * Plays a movie on the calling thread by pulling pictures and sound from a decoder in small steps
 * between short sleeps. MoviePlayInWindow raises the graph flag, hooks the player onto the window
 * and hands over to Play, which opens the file and drives a Playback. Decoded pictures wait in a
 * queue until their time comes, samples wait until the stream buffer has room, and the clock since
 * the start decides what is due. OnMessage ends the wait by clearing an atomic flag that the loop
 * tests. The script commands use one process-wide player.
 */
#include "sound/movie.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/clock.h"
#include "core/system_data.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/movie_decoder.h"
#include "platform/window.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "sound/sound_device.h"
#include "sound/sound_install.h"

namespace vexa {

namespace {

// The graph is nothing more than this flag. It is atomic because the window thread may set it
// while the game thread reads it.
std::atomic<bool> g_graph{false};

// How far ahead of the playing position the decoder runs.
constexpr int64_t kSoundAheadMs = 500;
// Each entry holds the pixels of a whole picture, so this keeps the memory for waiting pictures
// small.
constexpr size_t kPicturesAhead = 3;
// Decoder steps one pump may take, so that a stream of packets that decode
// to nothing cannot keep the wait from looking at its flags.
constexpr int kStepsPerPump = 256;
// Play's main loop calls PlayFor with this same length, so it looks at its flags about every 10
// ms.
constexpr uint32_t kWaitSliceMs = 10;
// The stream buffer of the movie's sound: one second of the output format.
constexpr uint32_t kSoundBufferBytes = kDSoundOutputRate * 4;

void DefaultPresent(classWindow& window, const uint32_t* pixels, int32_t width, int32_t height) {
    int32_t x, y, w, h;
    window.DrawRect(&x, &y, &w, &h);
    platform::WindowMoviePresent(window.handle.load(), pixels, width, height, x, y, w, h);
}

// Builds or releases the graph on the window thread; without an application
// window (no window thread) it happens here.
void GraphRequest(uint32_t message) {
    classWindow* app = ApplicationWindowGet();
    if (app && app->handle.load()) {
        // Creation is sent because Play tests MovieGraphExists right afterwards; nothing waits for
        // the release, so that one is only posted.
        if (message == pm::kMovieGraphCreate)
            app->Send(message, 0, 0);
        else
            app->Post(message, 0, 0);
        return;
    }
    if (message == pm::kMovieGraphCreate)
        MovieGraphCreate();
    else
        MovieGraphRelease();
}

platform::MovieDecoderPtr MovieOpen(const char* file, std::string* why) {
    std::vector<uint8_t> bytes;
    // An archive entry wins over a loose file of the same name, and if it cannot be decoded the
    // loose file is not tried.
    if (ArchiveReadFileVector(file, bytes)) return platform::MovieDecoderOpenMemory(bytes, why);
    std::optional<std::filesystem::path> path = platform::PathResolve(file);
    if (!path || !std::filesystem::is_regular_file(*path)) {
        *why = "found neither in the archives nor in the game's folder";
        return nullptr;
    }
    return platform::MovieDecoderOpenFile(path->string(), why);
}

// One movie being played: the decoder, what it has handed out and not used
// yet, and the sound's stream buffer.
struct Playback {
    classMovie& movie;
    classWindow& window;
    const char* file;
    platform::MovieDecoderPtr decoder;
    std::unique_ptr<DSoundBuffer> sound;
    std::deque<platform::MoviePicture> pictures;
    std::vector<int16_t> pendingSound;  // decoded, not yet in the buffer
    // Counts single 16-bit samples, two to a stereo frame, whereas the stream buffer counts bytes,
    // four to a frame.
    size_t pendingFrom = 0;             // samples of pendingSound already written
    int64_t soundWrittenMs = 0;
    int64_t soundDecodedSamples = 0;  // stereo frames
    int64_t endMs = 0;                // the end of the last picture or sound
    bool decodeEnded = false;
    bool visible = false;
    bool shownAny = false;
    uint32_t start = 0;

    Playback(classMovie& m, classWindow& w, const char* f, platform::MovieDecoderPtr d)
        : movie(m), window(w), file(f), decoder(std::move(d)) {}

    int64_t Elapsed() const {
        // The unsigned subtraction survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        return static_cast<int64_t>(static_cast<uint32_t>(ClockNow() - start));
    }

    void Decode() {
        for (int steps = 0; steps < kStepsPerPump && !decodeEnded; ++steps) {
            const int64_t elapsed = Elapsed();
            // The decoder hands out whichever kind comes next in the file, so the queue can grow
            // past this limit while sound is still short, and the other way round.
            const bool wantPicture =
                platform::MovieDecoderHasVideo(*decoder) && pictures.size() < kPicturesAhead;
            // Measured by what was decoded, not by what was written. Were the rate 48000, 72000
            // frames would be 1500 ms, which is enough until 1000 ms have elapsed.
            const bool wantSound =
                platform::MovieDecoderHasAudio(*decoder) &&
                soundDecodedSamples * 1000 / kDSoundOutputRate < elapsed + kSoundAheadMs;
            if (!wantPicture && !wantSound) return;
            platform::MoviePicture picture;
            std::string why;
            const size_t before = pendingSound.size();
            switch (platform::MovieDecoderNext(*decoder, &picture, &pendingSound, &why)) {
                case platform::MovieStep::Picture:
                    endMs = std::max(endMs, picture.timeMs + picture.durationMs);
                    pictures.push_back(std::move(picture));
                    break;
                case platform::MovieStep::Sound:
                    // The decoder appends to pendingSound, so the growth is what this step gave:
                    // 960 new samples are 480 stereo frames.
                    soundDecodedSamples += static_cast<int64_t>(pendingSound.size() - before) / 2;
                    endMs = std::max(endMs, soundDecodedSamples * 1000 / kDSoundOutputRate);
                    break;
                case platform::MovieStep::Nothing:
                    break;
                case platform::MovieStep::End:
                    decodeEnded = true;
                    break;
                case platform::MovieStep::Error:
                    // What was decoded plays out; the rest is lost.
                    std::fprintf(stderr, "vexa: movie %s breaks off: %s\n", file, why.c_str());
                    decodeEnded = true;
                    break;
            }
        }
    }

    void FeedSound() {
        // Without a device to take it (none was opened, or it has gone) the
        // sound is dropped as it comes, so that the movie still ends on time.
        if (sound && !DSoundBufferCurrentPosition(sound.get(), nullptr, nullptr)) sound.reset();
        if (!sound) {
            pendingSound.clear();
            pendingFrom = 0;
            return;
        }
        uint32_t room = DSoundBufferWritable(sound.get());
        const size_t left = pendingSound.size() - pendingFrom;
        // Only whole frames are written. Room for 1000 bytes is 250 frames; with 300 samples left,
        // 150 frames go in, so n is 600 bytes and pendingFrom advances by 300.
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(room / 4, left / 2)) * 4;
        if (n > 0) {
            DSoundBufferAppend(sound.get(), pendingSound.data() + pendingFrom, n);
            pendingFrom += n / 2;
            if (!DSoundBufferIsPlaying(sound.get())) DSoundBufferPlay(sound.get(), true);
        }
        // Erasing from the front moves everything behind it, so it is put off until more than
        // 65536 samples have been used.
        if (pendingFrom > 1 << 16) {
            pendingSound.erase(pendingSound.begin(),
                               pendingSound.begin() + static_cast<ptrdiff_t>(pendingFrom));
            pendingFrom = 0;
        }
        // The buffer plays in a loop and has no end of its own, so the end is marked once the last
        // sample is in.
        if (decodeEnded && pendingFrom == pendingSound.size())
            DSoundBufferSetEndPosition(sound.get());
    }

    void ShowDue() {
        // Late pictures are dropped rather than shown in a rush: with times 0, 40 and 80 at 90 ms,
        // the first two go and only the third is presented.
        const int64_t elapsed = Elapsed();
        bool due = false;
        while (pictures.size() > 1 && pictures[1].timeMs <= elapsed) pictures.pop_front();
        if (!pictures.empty() && pictures.front().timeMs <= elapsed) due = true;
        if (!due) return;
        platform::MoviePicture& p = pictures.front();
        if (visible) {
            if (movie.present)
                movie.present(window, p.pixels.data(), p.width, p.height);
            else
                DefaultPresent(window, p.pixels.data(), p.width, p.height);
            shownAny = true;
        }
        // A due picture is used up even while the movie is not yet visible, so the pictures keep
        // pace with the sound.
        pictures.pop_front();
    }

    void Pump() {
        // Decoding comes first so that what it yields can be written or shown in the same pass.
        Decode();
        FeedSound();
        ShowDue();
    }

    bool Finished() const {
        // Empty queues are not enough: the last picture has left the queue but must stay up for
        // its duration, and sound in the buffer must still be heard, so the clock has to reach
        // endMs too.
        return decodeEnded && pictures.empty() && pendingFrom == pendingSound.size() &&
               Elapsed() >= endMs;
    }

    void Volume(int32_t hundredths) {
        hundredths = std::clamp(hundredths, kDSoundVolumeMin, kDSoundVolumeMax);
        if (sound) DSoundBufferSetVolumeHundredths(sound.get(), hundredths);
        if (movie.volumeApplied) movie.volumeApplied(hundredths);
    }
};

bool RequestPending(const SystemData* requests) {
    return requests && SystemRequestPending(*requests);
}

// Sleeps `ms` in wait slices, playing on meanwhile.
void PlayFor(Playback& p, uint32_t ms, const std::function<void(uint32_t)>& sleep) {
    // The deadline is fixed before the first pump, so decoding time counts towards the wait. At
    // least one pump runs even when ms is 0.
    const uint32_t until = ClockNow() + ms;
    for (;;) {
        p.Pump();
        // Taken as signed, the difference goes negative once the deadline has passed, also across
        // a wrap of the clock.
        const auto left = static_cast<int32_t>(until - ClockNow());
        if (left <= 0) return;
        const uint32_t slice = std::min<uint32_t>(kWaitSliceMs, static_cast<uint32_t>(left));
        if (sleep)
            sleep(slice);
        else
            ClockSleep(slice);
    }
}

void CursorShown(classWindow& window, bool shown) {
    window.Send(shown ? pm::kCursorShow : pm::kCursorHide, 0, 0);
}

void FailureBox() {
    platform::MessageBoxShow("DirectShow VideoDecoderError", "Error", platform::MbButtons::Ok,
                             platform::MbIcon::Exclamation);
}

bool Play(classMovie& movie, classWindow& window, const char* file, bool skippable,
          const SystemData* requests, const std::function<void(uint32_t)>& sleep) {
    movie.skippable = skippable;
    if (!MovieGraphExists()) return true;
    const bool hiddenBefore = movie.cursorHidden.load();
    std::string why;
    Playback p{movie, window, file, MovieOpen(file, &why)};
    if (!p.decoder) {
        std::fprintf(stderr, "vexa: movie %s cannot be played: %s\n", file, why.c_str());
        CursorShown(window, !hiddenBefore);
        FailureBox();
        return false;
    }
    // Read once, so a volume set by a script while a movie plays counts from the next movie on.
    const int32_t v = movie.volume.load();
    const bool logarithmic = window.system && window.system->SoundVolumeType.load();
    if (platform::MovieDecoderHasAudio(*p.decoder)) {
        PcmFormat format;
        format.formatTag = 1;
        format.channels = 2;
        format.samplesPerSec = kDSoundOutputRate;
        format.bitsPerSample = 16;
        format.blockAlign = 4;
        format.avgBytesPerSec = kDSoundOutputRate * 4;
        p.sound = DSoundBufferCreate(format, kSoundBufferBytes);
    }
    // Must precede the first pump, which may start the buffer; otherwise the sound would begin at
    // the buffer's initial volume.
    p.Volume(MovieVolumeHundredths(v, logarithmic));

    // The movie runs from here; it is shown once its first picture has been
    // decoded and a moment has passed, as the graph's video window appears.
    p.start = ClockNow();
    // Waits at most ten times 100 ms for something to be decoded, so a slow start cannot hold the
    // movie back for longer.
    for (int i = 0; i < 10; ++i) {
        PlayFor(p, 100, sleep);
        if (!p.pictures.empty() || p.soundDecodedSamples > 0 || p.decodeEnded) break;
    }
    PlayFor(p, 100, sleep);
    p.visible = true;

    int32_t cursorX = 0, cursorY = 0;
    bool cursorShownAgain = false;
    if (!hiddenBefore) CursorShown(window, false);
    window.CursorPosGet(&cursorX, &cursorY);

    movie.playing = true;
    while (!p.Finished()) {
        PlayFor(p, kWaitSliceMs, sleep);
        // The first mouse movement brings the cursor back, once; a cursor that was hidden before
        // the movie stays hidden.
        if (!hiddenBefore && !cursorShownAgain) {
            int32_t x = cursorX, y = cursorY;
            if (window.CursorPosGet(&x, &y) && (x != cursorX || y != cursorY)) {
                CursorShown(window, true);
                cursorShownAgain = true;
            }
        }
        if (!movie.playing.load() || RequestPending(requests)) break;
    }

    // Fade-out over half a second, the pictures going on meanwhile.
    for (int i = 10; i >= 1; --i) {
        // Starts at the linear level and falls by v each step: for v = 500 from -5000 through
        // -5500 down to -9500, ten steps of 50 ms.
        const int64_t level = static_cast<int64_t>(v) * i - 10000;
        p.Volume(static_cast<int32_t>(std::clamp<int64_t>(level, kDSoundVolumeMin, 0)));
        PlayFor(p, 50, sleep);
    }
    p.Volume(kDSoundVolumeMin);
    if (p.sound) DSoundBufferStop(p.sound.get());
    movie.playing = false;
    CursorShown(window, !hiddenBefore);
    return true;
}

}  // namespace

void classMovie::OnMessage(classWindow* window, uint32_t message, uintptr_t, intptr_t) {
    switch (message) {
        case platform::wm::kLButtonDown:
        case platform::wm::kKeyDown:
            // This only ends the main loop; the fade-out in Play still runs afterwards.
            if (skippable.load()) playing = false;
            break;
        case platform::wm::kDisplayChange:
            // A display mode change in full screen takes the screen the
            // movie is shown on away: the movie ends.
            if (window && window->fullScreen.load()) playing = false;
            break;
        case platform::wm::kDestroy:
        case pm::kHookRemoved:
            // Unlike a click, the loss of the window or of the hook ends the movie whether or not
            // it may be skipped.
            playing = false;
            stopped = true;
            break;
        default:
            break;
    }
}

classMovie& MoviePlayerGlobal() {
    static classMovie movie;
    return movie;
}

void MovieGraphCreate() {
    g_graph = true;
}

void MovieGraphRelease() {
    g_graph = false;
}

bool MovieGraphExists() {
    return g_graph.load();
}

int32_t MovieVolumeHundredths(int32_t volume, bool logarithmic) {
    // A negative volume has no logarithm: it is silence, as 0 is.
    if (volume <= 0) return kDSoundVolumeMin;
    // Volume 1000 gives 0 on both scales. Volume 500 gives -5000 on the linear one, but -1003 on
    // the logarithmic one, as log10(500) / 3 is about 0.89966.
    double d = logarithmic ? std::log10(static_cast<double>(volume)) / 3.0 * 10000.0 - 10000.0
                           : static_cast<double>(volume) * 10.0 - 10000.0;
    d = std::clamp(std::trunc(d), static_cast<double>(kDSoundVolumeMin),
                   static_cast<double>(kDSoundVolumeMax));
    return static_cast<int32_t>(d);
}

bool MoviePlayInWindow(classMovie& movie, classWindow& window, const char* file, bool skippable,
                       const SystemData* requests, const std::function<void(uint32_t)>& sleep) {
    // The order matters: the graph must exist before Play looks for it, and the hook must be in
    // place before the loop waits for input.
    GraphRequest(pm::kMovieGraphCreate);
    movie.cursorHidden = window.cursorHidden.load();
    movie.stopped = false;
    window.HookAdd(&movie);
    const bool result = Play(movie, window, file ? file : "", skippable, requests, sleep);
    window.HookRemove(&movie);
    GraphRequest(pm::kMovieGraphRelease);
    // Put back last, because Play's cursor messages may have changed the window's flag during the
    // movie.
    window.cursorHidden = movie.cursorHidden.load();
    return result;
}

namespace {

std::unique_ptr<Value> MoviePlayCommand(ScriptEngine& engine, int n, ScriptArguments& a) {
    auto gameWindow = SoundHooksGlobal().gameWindow;
    classWindow* window = gameWindow ? gameWindow(engine) : nullptr;
    if (!window) return nullptr;
    const ScriptFrame* frame = ScriptEngineTop(engine);
    const bool skippable = frame && frame->skipMode != 0;
    // Keeps the window's own painting from covering the movie's pictures; once it is allowed
    // again, the whole window is invalidated and presented to replace the last picture.
    window->PaintSuppressedSet(true);
    MoviePlayInWindow(MoviePlayerGlobal(), *window, ArgumentText(a, n, 0), skippable, engine.system,
                      [&engine](uint32_t ms) {
                          engine.parked.store(true);
                          ClockSleep(ms);
                          ScriptEnginePauseGate(engine);
                      });
    window->PaintSuppressedSet(false);
    window->InvalidateAllLocked();
    window->PresentLocked();
    return nullptr;
}

// MovieVolumeSet and MovieVolumeGet: exactly one argument sets the volume.
std::unique_ptr<Value> MovieVolumeCommand(ScriptEngine&, int n, ScriptArguments& a) {
    classMovie& movie = MoviePlayerGlobal();
    // Stored as given, without a range check; MovieVolumeHundredths limits it when a movie starts.
    // Any other argument count only reads.
    if (n == 1) movie.volume = ArgumentInteger(a, n, 0);
    return ValueInteger(movie.volume.load());
}

constexpr CommandBinding kMovieCommands[] = {
    {"MovieVolumeSet", MovieVolumeCommand},
    {"MovieVolumeGet", MovieVolumeCommand},
    {"MoviePlay", MoviePlayCommand},
};

}  // namespace

std::span<const CommandBinding> MovieCommands() {
    return kMovieCommands;
}

}  // namespace vexa

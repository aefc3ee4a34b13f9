// The movie player on a movie made here: pictures reach the window in order,
// the sound reaches the mixer, a click or a stop ends it when it may, the
// volume maps and fades as the device takes it, and broken files end at once.
#include "sound/movie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/class_window.h"
#include "platform/movie_decoder.h"
#include "sound_rig.h"
#include "support/message_box_recorder.h"

namespace vexa {
namespace {

using test::SoundRig;

constexpr int32_t kFrames = 50;  // two seconds at 25 a second

// Each frame is one flat colour whose red level tells the frame's number.
uint32_t FramePixel(int32_t frame, int32_t, int32_t) {
    return (static_cast<uint32_t>(40 + frame * 4) << 16) | 0x003020u;
}

struct Shown {
    int32_t width = 0;
    int32_t height = 0;
    int32_t red = 0;  // at the centre
};

class MoviePlayer : public SoundRig {
  protected:
    MoviePlayer() {
        platform::MovieWriteSpec spec;
        spec.frames = kFrames;
        spec.pixel = &FramePixel;
        std::string error;
        EXPECT_TRUE(platform::MovieWrite((folder.path() / "op.mpg").string(), spec, &error))
            << error;
        movie.present = [this](classWindow&, const uint32_t* pixels, int32_t w, int32_t h) {
            const uint32_t centre = pixels[static_cast<size_t>(h / 2) * static_cast<size_t>(w) +
                                           static_cast<size_t>(w / 2)];
            shown.push_back({w, h, static_cast<int32_t>((centre >> 16) & 0xFF)});
            if (onFrame) onFrame(static_cast<int>(shown.size()));
        };
        movie.volumeApplied = [this](int32_t v) { volumes.push_back(v); };
        window.system = &system;
    }

    bool Play(const char* file, bool skippable) {
        const uint32_t before = now;
        bool ok = MoviePlayInWindow(movie, window, file, skippable, &system);
        playedMs = now - before;
        return ok;
    }

    std::string Bytes() const { return folder.Read("op.mpg"); }

    // Time moves by each sleep of the player, and the mixer plays as long,
    // so that every frame falls due on its own.
    ScopedTestClock fineClock{Clock{nullptr, [this](uint32_t ms) {
                                        MixMs(ms);
                                        now += ms;
                                        if (onSleep) onSleep();
                                    }}};
    classMovie movie;
    classWindow window;
    std::vector<Shown> shown;
    std::vector<int32_t> volumes;
    std::function<void(int)> onFrame;
    std::function<void()> onSleep;
    uint32_t playedMs = 0;
};

TEST_F(MoviePlayer, PlaysToItsEndWithPicturesInOrderAndItsSound) {
    test::MessageBoxRecorder boxes;
    ASSERT_TRUE(Play("OP.MPG", true));  // names are found without regard to case
    EXPECT_EQ(boxes.count(), 0u);

    // The first fifth of a second plays before the picture shows; the rest
    // comes frame by frame, in order, at the movie's size.
    ASSERT_GE(shown.size(), static_cast<size_t>(kFrames - 10));
    EXPECT_LE(shown.size(), static_cast<size_t>(kFrames));
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].width, 160);
        EXPECT_EQ(shown[i].height, 120);
        if (i > 0) {
            EXPECT_GE(shown[i].red + 3, shown[i - 1].red) << i;
        }
    }
    EXPECT_NEAR(shown.back().red, 40 + (kFrames - 1) * 4, 8);
    // Two seconds and the half-second fade-out.
    EXPECT_GE(playedMs, 2000u + 500u);
    EXPECT_LE(playedMs, 2000u + 500u + 300u);

    // The tone was mixed, and the buffer is gone again: nothing sounds after.
    int32_t peak = 0;
    for (int16_t s : mixed) peak = std::max(peak, std::abs(static_cast<int32_t>(s)));
    EXPECT_GT(peak, 4000);
    Ticks(3);
    EXPECT_EQ(PeakOfLast(300), 0);

    // Full volume, then the fade-out in ten steps to silence.
    const std::vector<int32_t> expected{0,     0,     -1000, -2000, -3000, -4000,
                                        -5000, -6000, -7000, -8000, -9000, -10000};
    EXPECT_EQ(volumes, expected);
    EXPECT_EQ(window.HookCount(), 0);
    EXPECT_FALSE(movie.playing.load());
    // The cursor, hidden while the movie played, is back as it was.
    EXPECT_FALSE(window.cursorHidden.load());
}

TEST_F(MoviePlayer, AClickEndsItOnlyWhenSkippingIsAllowed) {
    for (bool skippable : {true, false}) {
        SCOPED_TRACE(skippable);
        shown.clear();
        onFrame = [this](int n) {
            if (n == 10) window.HooksCall(platform::wm::kLButtonDown, 0, 0);
            if (n == 12) window.HooksCall(platform::wm::kKeyDown, 0x20, 0);
            // Nor does a display change in a window end it.
            if (n == 14) window.HooksCall(platform::wm::kDisplayChange, 0, 0);
        };
        ASSERT_TRUE(Play("op.mpg", skippable));
        if (skippable) {
            // Ten frames, then the half second of fade-out still shows pictures.
            EXPECT_LT(shown.size(), 30u);
            EXPECT_LT(playedMs, 1500u);
        } else {
            EXPECT_GE(shown.size(), static_cast<size_t>(kFrames - 10));
            EXPECT_GE(playedMs, 2500u);
        }
    }
}

TEST_F(MoviePlayer, AStopOrARequestEndsEvenAnUnskippableMovie) {
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"window destroyed", [this] { window.HooksCall(platform::wm::kDestroy, 0, 0); }},
        {"stop message", [this] { window.HooksCall(pm::kHookRemoved, 0, 0); }},
        {"load request", [this] { system.loadRequest = true; }},
        {"quit request", [this] { system.quitRequest = true; }},
        {"display change in full screen",
         [this] {
             window.fullScreen = true;
             window.HooksCall(platform::wm::kDisplayChange, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        system.loadRequest = false;
        system.quitRequest = false;
        window.fullScreen = false;
        onFrame = [&](int n) {
            if (n == 5) c.act();
        };
        ASSERT_TRUE(Play("op.mpg", false));
        EXPECT_LT(playedMs, 1200u);
        EXPECT_EQ(window.HookCount(), 0);
    }
}

TEST_F(MoviePlayer, WithoutASoundDeviceTheMovieStillEndsOnTime) {
    // A movie that never ended would hold the game forever; a quit request
    // after a minute of test time stands in for the player giving up.
    uint32_t giveUpAt = 0;
    onSleep = [&] {
        if (static_cast<int32_t>(now - giveUpAt) > 0) system.quitRequest = true;
    };
    for (bool goneMidway : {false, true}) {
        SCOPED_TRACE(goneMidway ? "device gone midway" : "no device");
        giveUpAt = now + 60000;
        system.quitRequest = false;
        shown.clear();
        if (!goneMidway) DSoundRelease();
        onFrame = [&](int n) {
            if (goneMidway && n == 10) DSoundRelease();
        };
        ASSERT_TRUE(Play("op.mpg", false));
        EXPECT_FALSE(system.quitRequest.load());
        EXPECT_GE(playedMs, 2000u + 500u);
        EXPECT_LE(playedMs, 2000u + 500u + 300u);
        EXPECT_GE(shown.size(), static_cast<size_t>(kFrames - 10));
        DSoundOptions options;
        options.output = false;
        ASSERT_TRUE(DSoundCreate(options));
    }
    onSleep = nullptr;
    onFrame = nullptr;
}

TEST_F(MoviePlayer, VolumeCommandsReadBackAndMapToTheDevice) {
    EXPECT_EQ(CallInt("MovieVolumeGet", {}), 1000);
    EXPECT_EQ(CallInt("MovieVolumeSet", {300}), 300);
    EXPECT_EQ(CallInt("MovieVolumeGet", {}), 300);
    EXPECT_EQ(CallInt("MovieVolumeSet", {}), 300);      // no argument only reads
    EXPECT_EQ(CallInt("MovieVolumeSet", {1, 2}), 300);  // nor do two
    EXPECT_EQ(CallInt("MovieVolumeGet", {700}), 700);   // one argument sets it
    EXPECT_EQ(MoviePlayerGlobal().volume.load(), 700);
    CallInt("MovieVolumeSet", {1000});

    struct Case {
        int32_t volume;
        bool logarithmic;
        int32_t hundredths;
    };
    const Case cases[] = {
        {1000, false, 0},    {1000, true, 0},       {100, false, -9000},       {100, true, -3333},
        {10, false, -9900},  {10, true, -6666},     {0, false, -10000},        {0, true, -10000},
        {-50, true, -10000}, {-50, false, -10000},  {5000, false, 0},          {5000, true, 0},
        {1, true, -10000},   {INT32_MAX, false, 0}, {INT32_MIN, true, -10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MovieVolumeHundredths(c.volume, c.logarithmic), c.hundredths)
            << c.volume << (c.logarithmic ? " log" : " linear");
}

TEST_F(MoviePlayer, SilentMovieFadesFromSilence) {
    movie.volume = 0;
    ASSERT_TRUE(Play("op.mpg", true));
    ASSERT_FALSE(volumes.empty());
    for (int32_t v : volumes) EXPECT_EQ(v, -10000);
    EXPECT_EQ(volumes.size(), 12u);
    EXPECT_FALSE(shown.empty());
}

TEST_F(MoviePlayer, BrokenFilesEndCleanly) {
    const std::string whole = Bytes();
    ASSERT_GT(whole.size(), 3000u);
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;  // empty name: no file at all
        bool opens;
    };
    std::string garbage(20000, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::string flipped = whole;
    for (size_t i = 2048; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(~flipped[i]);
    const Case cases[] = {
        {"missing", "none.mpg", "", false},
        {"empty", "empty.mpg", std::string(), false},
        {"garbage", "garbage.mpg", garbage, false},
        {"cut to a third", "cut.mpg", whole.substr(0, whole.size() / 3), true},
        {"damaged inside", "damaged.mpg", flipped, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) != "missing") folder.Write(c.file, c.bytes);
        test::MessageBoxRecorder boxes;
        shown.clear();
        const bool ok = Play(c.file, true);
        EXPECT_EQ(ok, c.opens);
        EXPECT_LT(shown.size(), static_cast<size_t>(kFrames + 1));
        EXPECT_EQ(window.HookCount(), 0);
        if (!c.opens) {
            ASSERT_EQ(boxes.count(), 1u);
            EXPECT_EQ(boxes.boxes()[0].text, "DirectShow VideoDecoderError");
            EXPECT_EQ(boxes.boxes()[0].caption, "Error");
            EXPECT_EQ(boxes.boxes()[0].icon, platform::MbIcon::Exclamation);
            EXPECT_TRUE(shown.empty());
            EXPECT_LT(playedMs, 100u);
        } else {
            EXPECT_EQ(boxes.count(), 0u);
            EXPECT_LT(playedMs, 2000u + 500u + 300u);
        }
    }
}

// Decodes a movie held in memory until it ends or fails, the sound appended
// to *sound; the last step, or Error when it does not open.
platform::MovieStep DecodeAll(const std::string& bytes, std::vector<int16_t>* sound,
                              std::string* error) {
    platform::MovieDecoderPtr d =
        platform::MovieDecoderOpenMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()), error);
    if (!d) return platform::MovieStep::Error;
    platform::MovieStep step;
    int steps = 0;
    do {
        platform::MoviePicture picture;
        step = platform::MovieDecoderNext(*d, &picture, sound, error);
    } while (step != platform::MovieStep::End && step != platform::MovieStep::Error &&
             ++steps < 100000);
    return step;
}

TEST_F(MoviePlayer, SoundThatChangesItsChannelsMidwayIsConvertedAfresh) {
    // Two movies back to back, the second with one channel: a program stream
    // may be joined so, and the sound then changes its shape mid-stream.
    platform::MovieWriteSpec spec;
    spec.frames = 25;
    spec.pixel = &FramePixel;
    std::string error;
    ASSERT_TRUE(platform::MovieWrite((folder.path() / "a.mpg").string(), spec, &error)) << error;
    spec.channels = 1;
    ASSERT_TRUE(platform::MovieWrite((folder.path() / "b.mpg").string(), spec, &error)) << error;
    const std::string joined = folder.Read("a.mpg") + folder.Read("b.mpg");

    std::vector<int16_t> sound;
    ASSERT_EQ(DecodeAll(joined, &sound, &error), platform::MovieStep::End) << error;

    // Both seconds of sound came out; the one-channel second on both sides
    // alike, the tone at its level.
    const size_t frames = sound.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames), 2.0 * platform::kMovieAudioRate,
                0.1 * platform::kMovieAudioRate);
    int32_t peak = 0;
    size_t unequal = 0;
    for (size_t i = platform::kMovieAudioRate * 11 / 10;
         i < platform::kMovieAudioRate * 19 / 10 && i < frames; ++i) {
        if (sound[2 * i] != sound[2 * i + 1]) ++unequal;
        peak = std::max(peak, std::abs(static_cast<int32_t>(sound[2 * i])));
    }
    EXPECT_EQ(unequal, 0u);
    EXPECT_GT(peak, 4000);
}

// A sound-only movie of 4-bit ADPCM (one of the containers FFmpeg reads)
// whose header claims `rate` frames a second: the header, two predictors, the
// channel flag (mono), and `bytes` bytes of samples.
std::string AdpcmSoundFile(uint32_t rate, size_t bytes) {
    std::string file = "CRYO_APC1.20";
    auto put = [&file](uint32_t v) {
        for (int i = 0; i < 4; ++i) file += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(static_cast<uint32_t>(bytes * 2));  // samples
    put(rate);
    put(0);
    put(0);
    put(0);
    for (size_t i = 0; i < bytes; ++i) file += static_cast<char>((i * 37) ^ (i >> 3));
    return file;
}

TEST(MovieDecoder, SoundAtARateBeyondAnyRealOneIsRefusedWithItsRate) {
    // A damaged header's rate would otherwise go to the resampler, whose
    // set-up for a rate of millions takes as long as the rate is large.
    struct Case {
        uint32_t rate;
        bool plays;
    };
    for (const Case c : {Case{22050, true}, Case{768000, true}, Case{768001, false},
                         Case{4000000, false}, Case{0x464E495Bu, false}}) {
        SCOPED_TRACE(c.rate);
        std::string error;
        std::vector<int16_t> sound;
        const platform::MovieStep step = DecodeAll(AdpcmSoundFile(c.rate, 4000), &sound, &error);
        if (c.plays) {
            EXPECT_EQ(step, platform::MovieStep::End) << error;
            // 8000 samples at the file's rate, at the mixer's rate in stereo.
            const double want = 8000.0 * platform::kMovieAudioRate / c.rate;
            EXPECT_NEAR(static_cast<double>(sound.size()) / 2, want, want * 0.05 + 64);
        } else {
            ASSERT_EQ(step, platform::MovieStep::Error);
            EXPECT_EQ(error,
                      "its sound rate of " + std::to_string(c.rate) + " Hz is not one we play");
            EXPECT_TRUE(sound.empty());
        }
    }
}

// An archive of one entry: the 24-byte header with the index's place, the
// name and data, the index.
std::string OneEntryArchive(const std::string& name, const std::string& data) {
    auto put = [](std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string file(24, '\0');
    file += name + '\0' + data;
    std::string index(20, '\0');
    put(index, 0, 24);
    put(index, 4, static_cast<uint32_t>(name.size() + 1));
    put(index, 8, static_cast<uint32_t>(24 + name.size() + 1));
    put(index, 12, static_cast<uint32_t>(data.size()));
    put(file, 16, static_cast<uint32_t>(file.size()));
    put(file, 20, 20);
    return file + index;
}

TEST_F(MoviePlayer, AMovieInAnArchivePlaysWithoutAFileOnDisk) {
    ArchiveListReset();
    folder.Write("data01.vxc", OneEntryArchive("movie\\arc.mpg", Bytes()));
    ASSERT_FALSE(folder.Exists("movie/arc.mpg"));
    test::MessageBoxRecorder boxes;
    EXPECT_TRUE(Play("movie\\arc.mpg", true));
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_GE(shown.size(), static_cast<size_t>(kFrames - 10));
    ArchiveListReset();
}

TEST_F(MoviePlayer, TheGraphIsBuiltForEachMovieAndReleasedAfter) {
    // The graph is built for each movie; a release that comes first (as at
    // shutdown) does not keep the next one from building it.
    MovieGraphRelease();
    ASSERT_TRUE(Play("op.mpg", true));
    EXPECT_FALSE(shown.empty());
    EXPECT_FALSE(MovieGraphExists());
}

}  // namespace
}  // namespace vexa

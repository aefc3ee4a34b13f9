/*
 * Keeps one SDL audio device in a function-local static and feeds it from the pull function the
 * caller supplies. AudioOutputOpen stores the function, opens the device and unpauses it; SDL's
 * audio thread then enters Callback, which turns SDL's byte count into frames and passes the
 * request on. AudioOutputClose undoes this in reverse order, and a device number of 0 marks the
 * closed state throughout.
 */
#include "platform/audio_output.h"

#include <SDL.h>

#include <mutex>

namespace vexa::platform {

namespace {

struct AudioOutputState {
    std::mutex lock;  // open and close; the callback never takes it
    SDL_AudioDeviceID device = 0;
    AudioPull pull = nullptr;
    void* user = nullptr;
};

AudioOutputState& State() {
    static AudioOutputState state;
    return state;
}

void Callback(void* userdata, Uint8* stream, int length) {
    auto* state = static_cast<AudioOutputState*>(userdata);
    // SDL gives the length in bytes; a frame is 2 channels of 2 bytes, so 4096 bytes ask for 1024
    // frames.
    const uint32_t frames =
        static_cast<uint32_t>(length) / (kAudioOutputChannels * sizeof(int16_t));
    state->pull(state->user, reinterpret_cast<int16_t*>(stream), frames);
}

}  // namespace

bool AudioOutputOpen(AudioPull pull, void* user, std::string* error) {
    AudioOutputState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (!pull) return fail("no pull function");
    if (state.device != 0) return fail("the audio output is already open");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(SDL_GetError());
    // Set before the device exists, because Callback reads both without the lock.
    state.pull = pull;
    state.user = user;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kAudioOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(kAudioOutputChannels);
    want.samples = 1024;  // about 23 ms a pass
    want.callback = Callback;
    want.userdata = &state;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts our stream to what the device takes.
    state.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (state.device == 0) {
        // Copied before the subsystem is shut down, since later SDL calls may change the message.
        std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        state.pull = nullptr;
        state.user = nullptr;
        return fail(why.empty() ? "no audio device" : why);
    }
    // SDL opens devices paused; this starts the callbacks.
    SDL_PauseAudioDevice(state.device, 0);
    return true;
}

void AudioOutputClose() {
    AudioOutputState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.device == 0) return;
    // Closing waits for a callback under way and stops the audio thread.
    SDL_CloseAudioDevice(state.device);
    // The pull function is cleared only after the device is closed, when no callback can still
    // read it.
    state.device = 0;
    state.pull = nullptr;
    state.user = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutputIsOpen() {
    AudioOutputState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.device != 0;
}

}  // namespace vexa::platform

/*
 * Ticks the registered sound managers from one worker thread and ties that thread's life to the
 * sound device. The thread repeats a sleep and a pass; a pass takes the sound lock, gives each
 * manager whose active value is 1 the elapsed clock time, then refills MIDI. Adding, removing and
 * passing share one table of places and one previous clock value under that lock. Release stops
 * the thread first and closes the device second, so that passes have ended by then if the stop
 * succeeds in time.
 */
#include "sound/sound_thread.h"

#include <array>
#include <new>

#include "core/clock.h"
#include "core/worker_thread.h"
#include "sound/midi_player.h"
#include "sound/sound_device.h"
#include "sound/sound_slot.h"

namespace vexa {

namespace {

struct SoundThreadPlace {
    SoundManager* manager = nullptr;
    uint32_t active = 0;
};

struct SoundThreadObject {
    WorkerThread thread;
    uint32_t interval = kSoundThreadInterval;
    // Guarded by the sound lock.
    std::array<SoundThreadPlace, kSoundThreadPlaces> places{};
    uint32_t previous = 0;
};

// Built on first use and never destroyed: managers that outlive the exit
// handlers (a test's engine, a runtime left to the process's end) still
// unregister from it, and a thread that outlived its stop still reads it.
SoundThreadObject& ThreadObject() {
    static SoundThreadObject* object = [] {
        // Placement new into static storage leaves no destructor to run at exit.
        alignas(SoundThreadObject) static unsigned char storage[sizeof(SoundThreadObject)];
        SoundThreadObject* made = ::new (static_cast<void*>(storage)) SoundThreadObject();
        made->thread.name = "sound thread";
        return made;
    }();
    return *object;
}

uint32_t SoundThreadProc(WorkerThread& thread) {
    // Without this the first pass would count the time since an earlier run's last pass, or since
    // zero.
    SoundThreadPassReset();
    while (!ThreadQuitRequested(thread)) {
        ClockSleep(ThreadObject().interval);
        // A stop may be requested during the sleep; this second look keeps a pass from following
        // it.
        if (ThreadQuitRequested(thread)) break;
        SoundThreadPass();
    }
    return 0;
}

}  // namespace

bool SoundThreadAdd(SoundManager* manager, uint32_t active) {
    SoundThreadObject& object = ThreadObject();
    SoundLockGuard hold;
    // A repeated add leaves the stored active value as it was, even when the new one differs.
    for (const SoundThreadPlace& place : object.places)
        if (place.manager == manager) return true;
    for (SoundThreadPlace& place : object.places) {
        if (!place.manager) {
            place.manager = manager;
            place.active = active;
            return true;
        }
    }
    return true;
}

bool SoundThreadRemove(SoundManager* manager) {
    SoundThreadObject& object = ThreadObject();
    SoundLockGuard hold;
    for (SoundThreadPlace& place : object.places) {
        if (place.manager == manager) {
            place = SoundThreadPlace{};
            break;
        }
    }
    return true;
}

bool SoundThreadHolds(SoundManager* manager) {
    SoundThreadObject& object = ThreadObject();
    SoundLockGuard hold;
    // Free places hold null, so a null manager would match one without the first test.
    for (const SoundThreadPlace& place : object.places)
        if (manager && place.manager == manager) return true;
    return false;
}

void SoundThreadPass() {
    SoundThreadObject& object = ThreadObject();
    SoundLockGuard hold;
    const uint32_t now = ClockNow();
    // With previous 0xFFFFFFF0 and now 0x54 the difference is 16 + 84 = 100.
    const uint32_t dt = now - object.previous;  // unsigned: the counter's wrap is right
    for (const SoundThreadPlace& place : object.places)
        if (place.manager && place.active == 1) SoundManagerUpdate(place.manager, dt);
    MidiRefill();
    object.previous = now;
}

void SoundThreadPassReset() {
    SoundThreadObject& object = ThreadObject();
    SoundLockGuard hold;
    object.previous = ClockNow();
}

bool SoundThreadStart() {
    return ThreadStartWith(ThreadObject().thread, SoundThreadProc);
}

void SoundThreadStop() {
    ThreadStop(ThreadObject().thread, 1000);
}

bool SoundThreadRunning() {
    return ThreadIsRunning(ThreadObject().thread);
}

bool SoundSystemInit(bool logarithmicVolume, std::string* error) {
    DSoundOptions options;
    options.logarithmicVolume = logarithmicVolume;
    const bool opened = DSoundCreate(options, error);
    SoundThreadStart();
    return opened;
}

bool SoundSystemRelease() {
    SoundThreadStop();
    DSoundRelease();
    return true;
}

}  // namespace vexa

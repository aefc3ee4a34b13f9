// Snow and cherry-blossom particles: the process-wide settings that the
// particle commands set, the animation tick reads and the state image keeps.
//
// Threads: the commands change the settings under the frame lock and the
// tick reads them under it, so every field but the frame skip is guarded by
// that lock.  The frame skip follows the screen-effect speed and is written
// by a command that holds no lock, hence the atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "graphics/surface.h"

namespace vexa {

enum ParticleEffect : int32_t { kParticleOff = 0, kParticleSnow = 1, kParticleBlossom = 2 };

struct ParticleSettings {
    int32_t effect = kParticleOff;
    int32_t interval = 0;   // ms between spawns
    SurfaceRect area;       // snow: x range and bottom line; blossom: the game screen
    int32_t countdown = 0;  // ms to the next spawn
    int32_t wind = 0;       // blossom drift, -5..5
    // Particles move on every (frameSkip + 1)-th tick.
    std::atomic<int32_t> frameSkip{0};
    // The particle image; cell i is drawn on the layer of table entry i.
    // Shared with the particles cut from it, so a new picture never leaves
    // them pointing at a freed one.
    std::shared_ptr<Surface> picture;
    // The tick's own generator (0..32767): the frame thread never shares a
    // generator with the game thread's `Random`.
    uint32_t randomState = 1;
};

// The process's settings (effect off, all particle layers free at start).
ParticleSettings& ParticleSettingsGlobal();

// A new run of the start script: the effect off and every particle layer
// entry free (the layers went with the old layer list).  Locked.
void ParticlesStop();

// The screen-effect speed's frame skip (2, 2, 1, 0 for the speeds -1, 0, 1,
// 2), set by the command that changes the speed.
void ParticleFrameSkipSet(int32_t frameSkip);

// The generator of the tick: 0..32767, and a whole number from min to max
// inclusive (max when max <= min).  Under the frame lock.
int32_t ParticleRand(ParticleSettings& settings);
int32_t ParticleRandomRange(ParticleSettings& settings, int32_t min, int32_t max);

// The spawn interval as the tick uses it: at least 1 ms, so the spawn
// count of a tick always ends.
int32_t ParticleIntervalUsable(int32_t interval);

}  // namespace vexa

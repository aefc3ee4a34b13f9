/*
 * Hands out the one settings object shared by the particle commands and the animation tick.
 * Stopping clears the effect and the layer table under one frame lock, so the tick sees both
 * changes or neither. Random draws advance a state kept in that object.
 */
#include "graphics/particles.h"

#include <new>

#include "core/frame_thread.h"
#include "graphics/graphic_layer.h"

namespace vexa {

ParticleSettings& ParticleSettingsGlobal() {
    // Never destroyed: the frame thread may still tick while the process ends.
    static ParticleSettings* settings = new ParticleSettings;
    return *settings;
}

void ParticlesStop() {
    FrameLockGuard hold;
    ParticleSettingsGlobal().effect = kParticleOff;
    ParticleLayerTable().fill(-1);
}

void ParticleFrameSkipSet(int32_t frameSkip) {
    ParticleSettingsGlobal().frameSkip = frameSkip < 0 ? 0 : frameSkip;
}

int32_t ParticleRand(ParticleSettings& settings) {
    settings.randomState = settings.randomState * 214013u + 2531011u;
    return static_cast<int32_t>((settings.randomState >> 16) & 0x7FFF);
}

int32_t ParticleRandomRange(ParticleSettings& settings, int32_t min, int32_t max) {
    if (max <= min) return max;
    // Counted in 64 bits because the full int32 span holds 2^32 values. For -5 to 5, n is 11 and r
    // % 11 gives 0..10 before min is added back.
    const uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(max) - min) + 1;
    const uint64_t r = (static_cast<uint64_t>(ParticleRand(settings)) << 30) |
                       (static_cast<uint64_t>(ParticleRand(settings)) << 15) |
                       static_cast<uint64_t>(ParticleRand(settings));
    return static_cast<int32_t>(static_cast<int64_t>(min) + static_cast<int64_t>(r % n));
}

int32_t ParticleIntervalUsable(int32_t interval) {
    return interval < 1 ? 1 : interval;
}

}  // namespace vexa

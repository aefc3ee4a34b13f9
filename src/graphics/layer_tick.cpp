/*
 * Advances a layer list by one tick of `ms` milliseconds under the frame lock.
 * GraphicLayerListAnimate first works out how many particles are due, then takes each layer
 * through motion, fade, zoom, rotation, wave, spawning and sprites, and last updates the list's
 * particle frame counter. Motion, fade, zoom and rotation run on time scaled by the list's speed
 * factor, which GraphicLayerSpeedSet changes; waves, particles and sprite animation use the
 * unscaled time. The returned flag reports motion and sprite changes only, while the other steps
 * request their redraw by invalidating the list.
 */
#include "graphics/layer_tick.h"

#include <algorithm>
#include <cmath>

#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/color_effect.h"
#include "graphics/compositor.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "graphics/particles.h"
#include "graphics/sprite.h"
#include "script/script_engine.h"

namespace vexa {

namespace {

// A rate that is not a number (a save record can hold one) would keep its
// animation running for ever: every comparison with it is false.
bool Finite(double v) {
    return std::isfinite(v);
}

// `remaining - ms` held to the i32 range (times add up over skipped frames).
int32_t TimeLess(int32_t remaining, uint32_t ms) {
    // Widened before the minus sign: negating the unsigned 16 itself would give 4294967280.
    return AddSaturated(remaining, -static_cast<int64_t>(ms));
}

// Moves a visible layer by velocity times `t`, inside bounds that include their edges. Leaving
// them ends a kMotionOnce motion at the edge and wraps the other modes around.
void Motion(GraphicLayer& layer, double t, bool& changed) {
    if (layer.motionMode == kMotionNone || !layer.visible) return;
    if (!Finite(layer.velocityX) || !Finite(layer.velocityY)) {
        layer.motionMode = kMotionNone;
        return;
    }
    const double nx = layer.x + layer.velocityX * t;
    const double ny = layer.y + layer.velocityY * t;
    const SurfaceRect& b = layer.motionBounds;
    const double left = b.left, top = b.top, right = b.right, bottom = b.bottom;
    if (left <= nx && nx <= right && top <= ny && ny <= bottom) {
        // Redraw only when the whole-pixel position changes: 10.2 to 10.7 is stored but draws the
        // same. The fraction must still be kept, or a slow layer would never reach the next pixel.
        const bool moved = LayerCoordinateTruncate(nx) != LayerCoordinateTruncate(layer.x) ||
                           LayerCoordinateTruncate(ny) != LayerCoordinateTruncate(layer.y);
        // Invalidated on both sides of the assignment, so that the old place and the new one are
        // both redrawn.
        if (moved) layer.Invalidate();
        layer.x = nx;
        layer.y = ny;
        if (moved) {
            layer.Invalidate();
            changed = true;
        }
        return;
    }
    layer.Invalidate();
    layer.x = nx;
    layer.y = ny;
    if (layer.motionMode == kMotionOnce) {
        layer.motionMode = kMotionNone;
        if (layer.x < left) layer.x = left;
        if (layer.x > right) layer.x = right;
        if (layer.y < top) layer.y = top;
        if (layer.y > bottom) layer.y = bottom;
    } else {
        // One wrap per tick, with the bounds as given: a layer whose upper
        // bound is not above its lower one drifts on.
        if (layer.x < left) {
            // The overshoot survives the wrap: with bounds 0 to 640, -10 becomes 630 and 650
            // becomes 10.
            layer.x += right - left;
        } else if (layer.x > right) {
            layer.x -= right - left;
        }
        if (layer.y < top) {
            layer.y += bottom - top;
        } else if (layer.y > bottom) {
            layer.y -= bottom - top;
        }
    }
    layer.Invalidate();
    changed = true;
}

void Fade(const FrameLocked& lock, GraphicLayerList& list, GraphicLayer& layer, double t) {
    if (layer.fadeRate == 0.0) return;
    if (!Finite(layer.fadeRate) || !Finite(layer.transparency)) {
        layer.transparency = layer.fadeTarget;
        layer.fadeRate = 0.0;
    } else {
        layer.transparency += layer.fadeRate * t;
        // The test is strict, so a fade landing exactly on its target keeps its rate for one more
        // tick, then overshoots and is pulled back. With target 500 and rate 0.5, 16 ms takes 490
        // to 498, and the next tick's 506 becomes 500 and ends the fade.
        if ((layer.fadeRate > 0.0 && layer.transparency > layer.fadeTarget) ||
            (layer.fadeRate < 0.0 && layer.transparency < layer.fadeTarget)) {
            layer.transparency = layer.fadeTarget;
            layer.fadeRate = 0.0;
        }
    }
    // Small steps that leave the drawn level as it was cost no redraw.
    if (LayerLevelOf(layer.transparency) != layer.level) list.InvalidateAll(lock);
}

// One zoom factor towards its target; true when it stands on it.  A factor
// without a rate stays where it is (a plain scale may have moved it off its
// target meanwhile).
bool ZoomStep(double& factor, double rate, double target, double t) {
    if (!Finite(rate) || !Finite(factor)) {
        factor = target;
        return true;
    }
    factor += rate * t;
    // An overshoot is set to the target itself, so the equality test below needs no tolerance:
    // 1.95 + 0.005 * 16 = 2.03 becomes 2.0 and counts as done.
    if ((rate > 0.0 && factor > target) || (rate < 0.0 && factor < target)) factor = target;
    return factor == target;
}

void Zoom(const FrameLocked& lock, GraphicLayerList& list, GraphicLayer& layer, double t) {
    if (!layer.zoomAnimating) return;
    // Both steps are taken before their results are combined; calling them inside the && would
    // hold back the y factor until x had finished.
    const bool xDone = ZoomStep(layer.zoomX, layer.zoomRateX, layer.zoomTargetX, t);
    const bool yDone = ZoomStep(layer.zoomY, layer.zoomRateY, layer.zoomTargetY, t);
    if (xDone && yDone) {
        layer.zoomAnimating = 0;
        // A zoom that ends at 1.0 by 1.0 is switched off as no zoom at all; any other end size
        // stays on.
        layer.zoomOn = (layer.zoomX == 1.0 && layer.zoomY == 1.0) ? 0 : 1;
    } else {
        layer.zoomOn = 1;
    }
    list.InvalidateAll(lock);
}

void Rotation(const FrameLocked& lock, GraphicLayerList& list, GraphicLayer& layer, double t) {
    if (layer.rotationMode == 0) return;
    const double target = layer.rotationTarget;
    if (!Finite(layer.rotationRate) || !Finite(layer.angle)) {
        layer.angle = target;
        layer.rotationRate = 0.0;
        layer.rotationMode = 0;
    } else {
        layer.angle += layer.rotationRate * t;
        // Mode 1 turns to the target and stops there, at once if its rate is 0. Other non-zero
        // modes keep turning, and the angle is not reduced to a single turn here.
        if (layer.rotationMode == 1) {
            const double rate = layer.rotationRate;
            if (layer.angle == target || rate == 0.0 || (rate > 0.0 && layer.angle > target) ||
                (rate < 0.0 && layer.angle < target)) {
                layer.angle = target;
                layer.rotationMode = 0;
            }
        }
    }
    list.InvalidateAll(lock);
}

// An effect speed of 0 or less freezes the wave, phase and ramp alike. A tick of 0 ms changes
// neither but still asks for a redraw.
void Wave(const FrameLocked& lock, GraphicLayerList& list, GraphicLayer& layer, uint32_t ms,
          int32_t effectSpeed) {
    if (!layer.waveOn || effectSpeed <= 0) return;
    if (ms != 0) {
        // A period of 0 (a script's or a save record's) would divide by 0:
        // such a wave keeps its phase.
        if (layer.wavePeriod != 0) layer.wavePhase += static_cast<double>(ms) / layer.wavePeriod;
        if (!Finite(layer.wavePhase)) layer.wavePhase = 0.0;
        // The ramp counts down in milliseconds and stops at 0; an infinite value is cleared below
        // so that it cannot run for ever.
        layer.waveRampLeft = std::max(0.0, layer.waveRampLeft - static_cast<double>(ms));
        if (!Finite(layer.waveRampLeft)) layer.waveRampLeft = 0.0;
        // With amplitude 0 the wave stays on until its ramp has run out, and only then is switched
        // off.
        if (layer.waveAmplitude == 0 && layer.waveRampLeft == 0.0) layer.waveOn = 0;
    }
    list.InvalidateAll(lock);
}

// Adds up to `count` particles to the layer; `entry` picks the picture cell and sets the fall
// speed. A full sprite table ends the loop early.
void Spawn(GraphicLayer& layer, ParticleSettings& p, int32_t entry, int32_t count) {
    // Sprites passes over hidden layers, so particles added to one would never move.
    if (!layer.visible) layer.VisibleSet(1);
    for (int32_t k = 0; k < count; ++k) {
        if (layer.SpriteTableFull()) break;
        auto sprite = std::make_unique<Sprite>();
        // A picture without this cell makes no particle: the table never
        // fills with sprites that draw nothing.  The wind turns all the same.
        if (!SpriteSet(*sprite, p.picture, entry, 0, 0, 0, 0)) break;
        int32_t x = 0, y = 0;
        double vx = 0.0, vy = 0.0;
        if (p.effect == kParticleSnow) {
            const int64_t width = int64_t{p.area.right} - p.area.left;
            const int64_t r = ParticleRand(p);
            // The remainder keeps x inside the area: left 0, right 640 and r = 1000 give 360. An
            // area of no width puts all flakes at its left edge instead of dividing by 0.
            x = AddSaturated(p.area.left, width != 0 ? r % width : 0);
            y = AddSaturated(0, -int64_t{sprite->height});
            // Velocities are in pixels per millisecond: entry 0 falls at 0.05, entry 1 at 0.025. A
            // smaller `d` means a stronger drift, so d = 2 gives entry 0 a vx of 0.0125.
            vy = 0.05 / (entry + 1);
            const int32_t d = ParticleRand(p) % 10 - 5;
            // A drift of 0 falls straight down instead of dividing by 0.
            vx = d != 0 ? vy * 0.5 / d : 0.0;
        } else {
            const int64_t right = p.area.right;
            // Starts are spread from one `right` before the origin to two beyond it, and at random
            // heights above the top, so that a batch does not arrive as one row.
            x = ParticleRandomRange(p, AddSaturated(0, -right), AddSaturated(0, 2 * right));
            y = AddSaturated(0,
                             -(int64_t{ParticleRandomRange(p, 0, p.area.bottom)} + sprite->height));
            vy = 800.0 / (entry + 3) / 1000.0;
            vx = ParticleRandomRange(p, -50, 100) / 1000.0;
        }
        sprite->x = x;
        sprite->y = y;
        // The exact position is kept apart from the whole-pixel x and y. At 0.05 per millisecond a
        // 16 ms step is 0.8 pixels, which would be lost each time if only integers were stored.
        sprite->particlePositionX = x;
        sprite->particlePositionY = y;
        sprite->particleVelocityX = vx;
        sprite->particleVelocityY = vy;
        sprite->visible = 1;
        layer.SpriteAdd(std::move(sprite));
    }
    if (p.effect == kParticleBlossom) {
        // The wind shifts once per call, however many particles were added. It wanders by small
        // steps, and restarts at 1 or -1 when it leaves -5..5 or on a rare draw.
        if (ParticleRandomRange(p, 0, 1000) < 50) p.wind += ParticleRandomRange(p, -1, 2);
        if (p.wind < -5 || p.wind > 5 || ParticleRandomRange(p, 0, 500) == 0)
            p.wind = ParticleRandomRange(p, 0, 1) != 0 ? 1 : -1;
    }
}

void Sprites(const FrameLocked& lock, GraphicLayerList& list, GraphicLayer& layer, uint32_t ms,
             const ParticleSettings& p, bool& changed) {
    if (!layer.visible) return;
    const bool particlesMove = list.particleFramesLeft == 0;
    // Time of the skipped ticks plus this one. With frameSkip 2 and 16 ms ticks, particles move
    // every third tick and by 48 ms, so skipping makes the movement coarser but not slower.
    const double e = static_cast<double>(list.particleTime) + ms;
    int32_t i = 0;
    while (i < layer.spriteCount && i < kSpriteTableSize) {
        Sprite* s = layer.sprites[static_cast<size_t>(i)].get();
        if (!s || !s->visible || !s->surface) {
            ++i;
            continue;
        }
        if (particlesMove && (s->particleVelocityX != 0.0 || s->particleVelocityY != 0.0)) {
            s->particlePositionX += e * s->particleVelocityX;
            s->particlePositionY += e * s->particleVelocityY;
            // The wind changes the velocity, not the position, so its push builds up: wind 5 adds
            // 0.001 at each move.
            if (p.effect == kParticleBlossom) s->particleVelocityX += p.wind / 5000.0;
            const int32_t nx = LayerCoordinateTruncate(s->particlePositionX);
            const int32_t ny = LayerCoordinateTruncate(s->particlePositionY);
            if (nx != s->x || ny != s->y) {
                SpriteInvalidate(lock, *s);
                s->x = nx;
                s->y = ny;
                SpriteInvalidate(lock, *s);
                changed = true;
                // Sprite positions are relative to the layer, so its y is added before the
                // comparison with the area's bottom.
                if (s->y + layer.y > p.area.bottom) {
                    // The table closes up: the next sprite comes to this entry.
                    layer.SpriteDelete(s);
                    continue;
                }
            }
        }
        // Modes 0 and 1 have no running animation, and a held one keeps its remaining time.
        if (s->animationMode != 0 && s->animationMode != 1 && !s->animationHeld) {
            if (s->remainingTime > 0 && static_cast<uint32_t>(s->remainingTime) > ms) {
                s->remainingTime = TimeLess(s->remainingTime, ms);
            } else {
                // The time may go below zero here: 5 left and a 16 ms tick give -11, which is
                // still in place when SpriteAnimationAdvance runs.
                s->remainingTime = TimeLess(s->remainingTime, ms);
                // Frame and cell are noted before the advance, so that an animation step showing
                // the same cell causes no redraw.
                const int32_t frame = s->frameIndex;
                const SurfaceRect cell = s->source;
                SpriteAnimationAdvance(*s);
                if (s->frameIndex != frame || s->source.left != cell.left ||
                    s->source.top != cell.top || s->source.right != cell.right ||
                    s->source.bottom != cell.bottom) {
                    SpriteInvalidate(lock, *s);
                    changed = true;
                }
            }
        }
        ++i;
    }
}

}  // namespace

bool GraphicLayerListAnimate(GraphicLayerList& list, uint32_t ms) {
    FrameLockGuard hold;
    const FrameLocked& lock = hold.token();
    const SystemData& settings = GraphicLayerListSettings(&list);
    ParticleSettings& p = ParticleSettingsGlobal();
    // A speed factor that is not finite would spread into every scaled step, so normal speed is
    // used instead.
    const double speed = Finite(list.speedFactor) ? list.speedFactor : 1.0;
    const double t = static_cast<double>(ms) * speed;
    const int32_t effectSpeed = settings.screenEffectSpeed.load();
    bool changed = false;

    // Spawns: one per interval gone by.  More than a sprite table holds
    // cannot be placed in one tick, so the count stops there.
    int32_t spawns = 0;
    if (p.effect != kParticleOff && ms != 0) {
        const int64_t interval = ParticleIntervalUsable(p.interval);
        int64_t countdown = int64_t{p.countdown} - ms;
        if (countdown <= 0) {
            // Counts the intervals that ended in this tick and leaves the time to the next. With
            // interval 100, countdown 30 and 250 ms, the countdown falls to -220, n is 3 and 80
            // remain. Reaching exactly 0 counts as one spawn.
            const int64_t n = (-countdown) / interval + 1;
            countdown += n * interval;
            spawns = static_cast<int32_t>(std::min<int64_t>(n, kSpriteTableSize));
        }
        p.countdown = static_cast<int32_t>(countdown);
    }

    for (GraphicLayer* layer = list.first; layer; layer = layer->next) {
        // Handles a named picture whose colour plane is absent, before the layer's other steps;
        // skipNoDraw turns this off.
        if (!settings.skipNoDraw.load() && !layer->image->fileName.empty() &&
            !SurfaceHasColor(*layer->image)) {
            GraphicLayerColorEffectApply(*layer);
            layer->Invalidate();
        }
        Motion(*layer, t, changed);
        Fade(lock, list, *layer, t);
        Zoom(lock, list, *layer, t);
        Rotation(lock, list, *layer, t);
        Wave(lock, list, *layer, ms, effectSpeed);
        if (spawns > 0) {
            const auto& table = ParticleLayerTable();
            for (int32_t entry = 0; entry < kParticleLayerCount; ++entry) {
                // -1 marks an unused entry and must not match a layer of that number. Only the
                // first matching entry spawns.
                if (table[static_cast<size_t>(entry)] != -1 &&
                    table[static_cast<size_t>(entry)] == layer->number) {
                    Spawn(*layer, p, entry, spawns);
                    break;
                }
            }
        }
        // Runs after Spawn, so new particles can already move in the tick that made them.
        Sprites(lock, list, *layer, ms, p, changed);
    }

    // Updated after the loop, so that all layers see the same particle time. A moving tick clears
    // it and reloads the skip count; other ticks add to it.
    if (list.particleFramesLeft == 0) {
        list.particleTime = 0;
        list.particleFramesLeft = p.frameSkip.load();
    } else {
        list.particleTime = AddSaturated(list.particleTime, ms);
        list.particleFramesLeft -= 1;
    }
    return changed;
}

void GraphicLayerSpeedSet(ScriptEngine& engine, bool skipScroll) {
    GraphicLayerList* list = EngineLayerList(engine);
    if (!list) return;
    const double wanted =
        skipScroll ? static_cast<double>(ScriptEngineSystem(engine).SkipScrollSpeed.load()) : 1.0;
    // Only this thread writes the factor, so reading it here races with nothing.
    if (list->speedFactor == wanted) return;
    // GraphicLayerListAnimate reads the factor under this lock, so a tick sees one speed from
    // start to end. An unchanged factor has already returned without locking.
    FrameLockGuard hold;
    list->speedFactor = wanted;
}

}  // namespace vexa

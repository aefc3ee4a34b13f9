/*
 * Maps script command names to handlers that change sprites, freeze the shown picture and run the
 * falling-particle effects. A handler reads its arguments by position, finds the layer list or a
 * layer through the engine, and quietly does nothing when arguments are too few or the layer is
 * missing. Sprite lookups, sprite changes and new particle settings happen under the frame lock,
 * because the frame thread works on the same data. Picture loading and the sleeps of the polling
 * loops stay outside that lock, so that frames can go on meanwhile.
 */
#include "graphics/sprite_commands.h"

#include <cstdio>
#include <memory>

#include "core/class_window.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/color_effect.h"
#include "graphics/compositor.h"
#include "graphics/display_device.h"
#include "graphics/gpu_device.h"
#include "graphics/graphic_command_support.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_load.h"
#include "graphics/layer_list_state.h"
#include "graphics/particles.h"
#include "graphics/sprite.h"
#include "script/script_engine.h"
#include "script/value.h"

namespace vexa {

namespace {

using Args = ScriptArguments;
using Result = std::unique_ptr<Value>;

constexpr uint32_t kSpriteWaitSlice = 10;    // ms
constexpr uint32_t kReadBackPollSlice = 10;  // ms

int32_t Int(const Args& a, int n, int k) {
    return ArgumentInteger(a, n, k);
}

// The first sprite in drawing order that the script named `id`.
Sprite* SpriteById(GraphicLayer& layer, int32_t id) {
    for (int32_t i = 0; i < layer.spriteCount && i < kSpriteTableSize; ++i) {
        Sprite* s = layer.sprites[static_cast<size_t>(i)].get();
        // Empty entries are normal: TextClear and SpriteDeleteByTag take sprites out without
        // compacting the table. Testing idSet keeps a sprite that was given no script id from
        // matching through whatever its id field holds.
        if (s && s->idSet == 1 && s->id == id) return s;
    }
    return nullptr;
}

// True when the image still names its file but has no colour plane of the right size; an image
// without a file name does not count.
bool PictureDropped(const GraphicLayer& layer) {
    return !layer.image->fileName.empty() && !SurfaceHasColor(*layer.image);
}

// Arguments are target layer, id, x, y, source layer and cell. A sprite already using the id is
// removed before the new one is built, so a missing source or cell still costs the script its old
// sprite.
Result Create(ScriptEngine& e, int n, Args& a, bool hidden) {
    if (n < 6) return nullptr;
    const int32_t id = Int(a, n, 1), x = Int(a, n, 2), y = Int(a, n, 3), cell = Int(a, n, 5);
    GraphicLayer* source = GraphicCommandLayer(e, Int(a, n, 4));
    // Comes before the target lookup, so it takes effect even if the target layer does not exist.
    if (!hidden && source && PictureDropped(*source)) GraphicLayerColorEffectApply(*source);
    GraphicLayer* layer = GraphicCommandLayer(e, Int(a, n, 0));
    if (!layer) return nullptr;
    auto sprite = std::make_unique<Sprite>();
    {
        FrameLockGuard hold;
        if (Sprite* old = SpriteById(*layer, id)) {
            old->visible = 0;
            // This destroys the sprite and compacts the table, so `old` must not be used
            // afterwards.
            layer->SpriteDelete(old);
        }
        // Needed even if no new sprite follows, because the old one may just have left the
        // picture.
        layer->Invalidate();
        if (!source) return nullptr;
        // A picture without that cell leaves no sprite behind.
        if (!SpriteSet(*sprite, source->image, cell, x, y, hidden ? 0 : 2, hidden ? 0 : 1))
            return nullptr;
        sprite->kind = kSpriteImage;
        sprite->id = id;
        sprite->idSet = 1;
    }
    // Outside the lock, so a full table's box can be shown here.
    if (layer->SpriteAdd(std::move(sprite))) layer->Invalidate();
    return nullptr;
}

Result SpriteCreateCommand(ScriptEngine& e, int n, Args& a) {
    return Create(e, n, a, false);
}
Result SpriteCreateHideCommand(ScriptEngine& e, int n, Args& a) {
    return Create(e, n, a, true);
}

// Shared frame of the show, hide, move and delete commands: argument 0 is the layer, argument 1
// the id, and `needed` the least argument count. One hold of the lock covers lookup, change and
// invalidation; an unknown id changes nothing.
template <class Change>
Result SpriteChange(ScriptEngine& e, int n, Args& a, int needed, Change change) {
    if (n < needed) return nullptr;
    GraphicLayer* layer = GraphicCommandLayer(e, Int(a, n, 0));
    if (!layer) return nullptr;
    FrameLockGuard hold;
    if (Sprite* s = SpriteById(*layer, Int(a, n, 1))) {
        // The change may destroy the sprite, as SpriteDelete does, so only the layer is touched
        // after it.
        change(*layer, *s);
        layer->Invalidate();
    }
    return nullptr;
}

Result SpriteShowCommand(ScriptEngine& e, int n, Args& a) {
    return SpriteChange(e, n, a, 2, [](GraphicLayer&, Sprite& s) { s.visible = 1; });
}
// The sprite keeps its table entry and id, so SpriteShow can bring it back.
Result SpriteHideCommand(ScriptEngine& e, int n, Args& a) {
    return SpriteChange(e, n, a, 2, [](GraphicLayer&, Sprite& s) { s.visible = 0; });
}
Result SpriteMoveCommand(ScriptEngine& e, int n, Args& a) {
    // Fetched before SpriteChange checks the count; with fewer than four arguments the values go
    // unused.
    const int32_t x = Int(a, n, 2), y = Int(a, n, 3);
    return SpriteChange(e, n, a, 4, [x, y](GraphicLayer&, Sprite& s) {
        s.x = x;
        s.y = y;
    });
}
Result SpriteDeleteCommand(ScriptEngine& e, int n, Args& a) {
    return SpriteChange(e, n, a, 2, [](GraphicLayer& layer, Sprite& s) {
        s.visible = 0;
        // Takes the frame lock a second time inside SpriteChange's hold, which works because the
        // lock is re-entrant.
        layer.SpriteDelete(&s);
    });
}

// Answers 0, not an empty result, for too few arguments or a missing layer, so the script gets an
// integer either way.
Result SpriteIsCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = n >= 2 ? GraphicCommandLayer(e, Int(a, n, 0)) : nullptr;
    if (!layer) return ValueInteger(0);
    // The frame thread deletes fallen particles from the same tables.
    FrameLockGuard hold;
    return ValueInteger(SpriteById(*layer, Int(a, n, 1)) ? 1 : 0);
}

// Whether a play-once animation has reached its last frame; also true for a
// sprite that has no picture (it never animates).
bool MotionDone(const Sprite& s) {
    if (!s.surface) return true;
    // The sprite's own copy of its frames: a frame list of its own or a
    // character the picture no longer has cannot send the count astray.
    const int32_t frames = s.FrameCount();
    // Modes 4 and 104 finish at the highest index, 5 and 105 at index 0: with 6 frames that is
    // index 5 or index 0. Other modes never count as done, so a wait on one lasts until the sprite
    // goes, loses its picture, or a script request arrives.
    switch (s.animationMode) {
        case 4:
        case 104:
            return s.frameIndex >= frames - 1;
        case 5:
        case 105:
            return s.frameIndex <= 0;
        default:
            return false;
    }
}

Result SpriteMotionWaitCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 2) return nullptr;
    const int32_t number = Int(a, n, 0), id = Int(a, n, 1);
    for (;;) {
        {
            // The frame index moves on the frame thread: looked at under the lock.
            FrameLockGuard hold;
            // Looked up again on each pass, since the layer or sprite may have been deleted during
            // the sleep.
            GraphicLayer* layer = GraphicCommandLayer(e, number);
            Sprite* s = layer ? SpriteById(*layer, id) : nullptr;
            if (!s || MotionDone(*s)) break;
        }
        if (ScriptRequestPending(e)) break;
        // The lock is released by now; sleeping with it held would keep the frame index from
        // moving.
        GraphicWaitSleep(e, kSpriteWaitSlice);
    }
    GraphicInputFlush(e);
    return nullptr;
}

// ---- the screen ----

constexpr SurfaceRect kUnbounded{kLayerNumberMin, kLayerNumberMin, kLayerNumberMax,
                                 kLayerNumberMax};

// Prepares the frozen picture in one of three ways (GPU read-back, masks for falling particles, or
// no masks at all), then presents the window and holds it.
Result DrawStopCommand(ScriptEngine& e, int, Args&) {
    GraphicLayerList* list = EngineLayerList(e);
    classWindow* window = EngineGameWindow(e);
    if (list) {
        const SystemData& system = ScriptEngineSystem(e);
        const int32_t speed = system.screenEffectSpeed.load();
        if (GpuInUse()) {
            // The result is ignored: the window is held below even if the wait was cut short.
            DrawStopReadBackWait(e, *list, window);
        } else if (ParticleSettingsGlobal().effect != kParticleOff && (speed == 1 || speed == 2)) {
            // The particle layers keep falling behind the frozen foreground:
            // each gets a mask of what lies above it, and the rest of the
            // picture goes into the window's spare picture.
            FrameLockGuard hold;
            for (int32_t number : ParticleLayerTable()) {
                if (number == -1) continue;
                GraphicLayer* layer = list->Find(number);
                // The table stores numbers, not pointers, so a layer deleted in the meantime is
                // simply passed over.
                if (!layer) continue;
                if (!layer->drawThroughMask)
                    layer->MaskPrepare(list->ScreenWidth(), list->ScreenHeight());
                // A hidden particle layer, or one at the highest number, keeps this plain white
                // mask.
                SurfaceFill(layer->mask, 0xFFFFFF);
                // Layers are drawn from the highest number down to the one just above: for layer
                // 10 that ends at 11. The limit test keeps number + 1 inside the range.
                if (layer->visible && number < kLayerNumberMax)
                    GraphicLayerListDraw(hold.token(), *list, layer->mask, kUnbounded,
                                         kLayerNumberMax, number + 1,
                                         kDrawMaskMode | kDrawSkipParticleLayers);
            }
            if (LayerPicture* picture = window ? WindowLayerPicture(*window) : nullptr)
                GraphicLayerListDraw(hold.token(), *list, picture->spare, kUnbounded,
                                     kLayerNumberMax, kLayerNumberMin, kDrawSkipParticleLayers);
        } else {
            // Masks from an earlier freeze would otherwise stay on their layers.
            GraphicLayerListMaskReleaseAll(*list);
        }
    }
    if (window) {
        window->PresentLocked();
        window->PresentHeldSet(true);
    }
    return nullptr;
}

// ---- particles ----

// Loads the particle picture outside the frame lock (a broken file asks the
// player); the caller puts it in under the lock.
std::shared_ptr<Surface> ParticlePictureLoad(const char* file) {
    auto picture = std::make_shared<Surface>();
    // The outcome is not checked; the caller gets a non-null Surface either way.
    SurfaceLoad(*picture, file);
    return picture;
}

// Fills the particle table from argument `first` on, creating missing
// layers.  The table has ten entries; further layers are left out.
void ParticleLayersFill(GraphicLayerList& list, int n, const Args& a, int first,
                        const char* command) {
    auto& table = ParticleLayerTable();
    // Clearing first keeps a shorter list from leaving earlier numbers behind. Callers hold the
    // frame lock, and the layers named before are not deleted here.
    table.fill(-1);
    int used = 0;
    for (int k = first; k < n; ++k) {
        // With `first` 6 and 18 arguments, the loop stops at k = 16 and reports 18 - 16 = 2 layers
        // left out.
        if (used == kParticleLayerCount) {
            std::fprintf(stderr, "vexa: %s: at most %d particle layers; %d more left out\n",
                         command, kParticleLayerCount, n - k);
            break;
        }
        const int32_t number = Int(a, n, k);
        if (!list.Find(number)) list.Create(number);
        table[static_cast<size_t>(used++)] = number;
    }
}

// Arguments are file, interval, the area's left, top, right and bottom, then layer numbers. With
// no arguments the effect stops but its layers and table entries stay, unlike in
// SakuraEffectCommand.
Result SnowEffectCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayerList* list = EngineLayerList(e);
    if (!list) return nullptr;
    GraphicLayerListMaskReleaseAll(*list);
    ParticleSettings& p = ParticleSettingsGlobal();
    if (n == 0) {
        FrameLockGuard hold;
        p.effect = kParticleOff;
        return nullptr;
    }
    if (n < 7) return nullptr;
    // Loaded before the lock is taken, so the previous effect's settings stay in force until the
    // new picture is ready.
    std::shared_ptr<Surface> picture = ParticlePictureLoad(ArgumentText(a, n, 0));
    FrameLockGuard hold;
    p.picture = std::move(picture);
    p.area = SurfaceRect{Int(a, n, 2), Int(a, n, 3), Int(a, n, 4), Int(a, n, 5)};
    ParticleLayersFill(*list, n, a, 6, "SnowEffect");
    p.interval = Int(a, n, 1);
    // Keeps a countdown left by the previous effect from carrying over.
    p.countdown = 0;
    p.effect = kParticleSnow;
    return nullptr;
}

// Arguments are file, interval, then layer numbers; the area is the whole screen. With no
// arguments it also deletes the layers in the table, whichever effect listed them.
Result SakuraEffectCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayerList* list = EngineLayerList(e);
    if (!list) return nullptr;
    GraphicLayerListMaskReleaseAll(*list);
    ParticleSettings& p = ParticleSettingsGlobal();
    if (n == 0) {
        FrameLockGuard hold;
        p.effect = kParticleOff;
        for (int32_t& number : ParticleLayerTable()) {
            if (number < 0) continue;
            // Text windows are kept by number: nothing points at a layer
            // deleted here.
            if (GraphicLayer* layer = list->Find(number)) {
                layer->VisibleSet(0);
                list->Delete(number);
            }
            number = -1;
        }
        return nullptr;
    }
    if (n < 3) return nullptr;
    std::shared_ptr<Surface> picture = ParticlePictureLoad(ArgumentText(a, n, 0));
    FrameLockGuard hold;
    p.picture = std::move(picture);
    p.area = SurfaceRect{0, 0, list->ScreenWidth(), list->ScreenHeight()};
    ParticleLayersFill(*list, n, a, 2, "SakuraEffect");
    p.interval = Int(a, n, 1);
    p.countdown = 0;
    p.effect = kParticleBlossom;
    return nullptr;
}

// "Snow" is a second name for SnowEffect.
constexpr CommandBinding kSpriteScreenCommands[] = {
    {"SpriteCreate", SpriteCreateCommand}, {"SpriteCreateHide", SpriteCreateHideCommand},
    {"SpriteShow", SpriteShowCommand},     {"SpriteHide", SpriteHideCommand},
    {"SpriteMove", SpriteMoveCommand},     {"SpriteDelete", SpriteDeleteCommand},
    {"SpriteIs", SpriteIsCommand},         {"SpriteMotionWait", SpriteMotionWaitCommand},
    {"DrawStop", DrawStopCommand},         {"SnowEffect", SnowEffectCommand},
    {"Snow", SnowEffectCommand},           {"SakuraEffect", SakuraEffectCommand},
};

}  // namespace

bool DrawStopReadBackWait(ScriptEngine& e, GraphicLayerList& list, classWindow* window) {
    {
        FrameLockGuard hold;
        list.readBackRequest = 1;
    }
    for (;;) {
        {
            FrameLockGuard hold;
            // Tested before the hold and the script requests, so a read-back already served counts
            // as success even when one of those also applies.
            if (list.readBackRequest == 0) return true;
        }
        // On this and the next early return the request stays set, so it may still be served
        // later.
        if (window && window->PresentHeld()) return false;
        if (ScriptRequestPending(e)) return false;
        // Sleeps without the lock, which the frame thread needs to serve the request.
        GraphicWaitSleep(e, kReadBackPollSlice);
    }
}

std::span<const CommandBinding> SpriteScreenCommands() {
    // The table has static storage, so the returned span stays valid for the whole run.
    return kSpriteScreenCommands;
}

}  // namespace vexa

/*
 * Implements the script commands that load, move, copy, order, fade, zoom, turn and wave graphic
 * layers, and lists them by name in one table. A command reads its arguments by position, often
 * choosing its form by their count, finds the layer by number and changes its fields under the
 * frame lock. Timed effects only store a target and a rate per millisecond here; the frame tick
 * carries them on, and the wait commands poll those fields until the effect is over. Waiting must
 * happen with the lock released, or the frame thread could not advance. Wrong counts and absent
 * layers mostly do nothing.
 */
#include "graphics/graphic_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/blit.h"
#include "graphics/color_effect.h"
#include "graphics/compositor.h"
#include "graphics/graphic_command_support.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "script/script_engine.h"
#include "script/value.h"

namespace vexa {

namespace {

using Args = ScriptArguments;
using Result = std::unique_ptr<Value>;

constexpr uint32_t kScrollWaitSlice = 100;  // ms

int32_t Int(const Args& a, int n, int k) {
    return ArgumentInteger(a, n, k);
}

// A call without arguments gives null just as an absent layer does, so callers need one test for
// both.
GraphicLayer* Layer(ScriptEngine& e, const Args& a, int n) {
    return n >= 1 ? GraphicCommandLayer(e, Int(a, n, 0)) : nullptr;
}

Result Empty() {
    return std::make_unique<Value>();
}

// A layer coordinate as a script reads it back and a motion bound takes it:
// truncated toward zero, over the whole i32 range (a layer may stand far
// off the screen), held at its ends beyond it.
int32_t CoordinateWhole(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    // Otherwise 12.9 gives 12, -12.9 gives -12 and 3e9 gives 2147483647.
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// ---- loading ----

enum class LoadBlend { kPlain, kAdditive, kSubtractive };

// Which forms only record the names while SkipNoDraw is on.
enum class SkipNoDrawRule { kEveryForm, kTwoArgumentForm, kNever };

// Shared body of the six load commands. After the layer number come the file; the file and mask;
// the file, x and y; or the file, mask, x and y.
Result Load(ScriptEngine& e, int n, Args& a, bool hide, LoadBlend blend, SkipNoDrawRule rule) {
    GraphicLayerList* list = EngineLayerList(e);
    if (n < 1 || !list) return nullptr;
    const int32_t number = Int(a, n, 0);
    GraphicLayer* layer = list->Find(number);
    // The layer is made before the count is looked at, so a call with the number alone creates an
    // empty layer.
    if (!layer) layer = list->Create(number);
    if (n >= 2 && n <= 5) {
        const char* file = ArgumentText(a, n, 1);
        const bool withMask = n == 3 || n == 5;
        const char* mask = withMask ? ArgumentText(a, n, 2) : nullptr;
        const bool emptyMask = withMask && mask[0] == '\0';
        // An empty mask text is not a file name: it asks for colour keying, and the picture is
        // loaded without a mask.
        if (emptyMask) mask = nullptr;
        // Hidden before the picture changes, so the new one is not shown for a frame.
        if (hide) layer->VisibleSet(0);
        // The rule is the command's own: with kTwoArgumentForm, a layer and file only record the
        // name, while a call that also gives a mask or a place loads at once.
        const bool namesOnly = ScriptEngineSystem(e).skipNoDraw.load() &&
                               (rule == SkipNoDrawRule::kEveryForm ||
                                (rule == SkipNoDrawRule::kTwoArgumentForm && n == 2));
        if (namesOnly) {
            // The tick loads only a picture that has a name but no pixels:
            // a picture already there would stay on under the new name.
            FrameLockGuard hold;
            SurfaceRelease(*layer->image);
            layer->ImageNamesSet(file, mask);
            layer->Invalidate();
        } else if (layer->ImageLoad(file, mask)) {
            // Taken after the load has returned; the frame thread must not draw while the kind
            // changes.
            FrameLockGuard hold;
            Surface& image = *layer->image;
            if (emptyMask) {
                image.kind = kSurfaceColorKey;
            } else if (image.kind == kSurfaceAlpha && blend == LoadBlend::kAdditive) {
                // Only a picture that loaded with the alpha kind takes the command's blend; other
                // kinds stay as loaded.
                image.kind = kSurfaceAdditive;
            } else if (image.kind == kSurfaceAlpha && blend == LoadBlend::kSubtractive) {
                image.kind = kSurfaceSubtractive;
            }
            // Marks the surface as changed once its kind is final.
            SurfaceTouch(image);
        }
        // The place is the last two arguments: indexes 2 and 3 of four, 3 and 4 of five.
        if (n >= 4) layer->MoveTo(Int(a, n, n - 2), Int(a, n, n - 1));
        layer->VisibleSet(hide ? 0 : 1);
    }
    // This list holds the layer numbers whose sprites ignore the layer's transparency. It is
    // consulted in every form, also when no picture was named.
    const std::vector<int32_t>& plain = ScriptEngineSystem(e).SpriteWithoutGraphicAttribute;
    if (std::find(plain.begin(), plain.end(), number) != plain.end()) {
        FrameLockGuard hold;
        layer->SpriteWithoutGraphicAttribute = 1;
    }
    GraphicPresentNow(e);
    return nullptr;
}

Result GraphicLoadCommand(ScriptEngine& e, int n, Args& a) {
    return Load(e, n, a, false, LoadBlend::kPlain, SkipNoDrawRule::kEveryForm);
}
Result GraphicLoadHideCommand(ScriptEngine& e, int n, Args& a) {
    return Load(e, n, a, true, LoadBlend::kPlain, SkipNoDrawRule::kEveryForm);
}
Result GraphicLoadADDCommand(ScriptEngine& e, int n, Args& a) {
    return Load(e, n, a, false, LoadBlend::kAdditive, SkipNoDrawRule::kNever);
}
Result GraphicLoadHideADDCommand(ScriptEngine& e, int n, Args& a) {
    return Load(e, n, a, true, LoadBlend::kAdditive, SkipNoDrawRule::kNever);
}
// The two-argument form may record the name only; the longer forms load even while SkipNoDraw is
// on.
Result GraphicLoadSUBCommand(ScriptEngine& e, int n, Args& a) {
    return Load(e, n, a, false, LoadBlend::kSubtractive, SkipNoDrawRule::kTwoArgumentForm);
}
Result GraphicLoadHideSUBCommand(ScriptEngine& e, int n, Args& a) {
    return Load(e, n, a, true, LoadBlend::kSubtractive, SkipNoDrawRule::kNever);
}

// ---- position, motion, copy ----

Result GraphicMoveCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (n < 3 || !layer) return nullptr;
    layer->MoveTo(Int(a, n, 1), Int(a, n, 2));
    // Waits for a frame showing the new place, so moves in a script loop appear one by one.
    GraphicFrameWaitUnlessFast(e);
    return nullptr;
}

// The bounds of a straight move along one axis from `current` to `target`.
void AxisBounds(double current, int32_t target, int32_t& low, int32_t& high) {
    // Going from 40 to 100 gives the bounds 40 and 100; going back from 100 to 40 gives 40 and
    // 101, one past the start. The saturated add keeps a start at INT32_MAX from overflowing.
    const int32_t c = CoordinateWhole(current);
    if (c < target) {
        low = c;
        high = target;
    } else {
        low = target;
        high = AddSaturated(c, 1);
    }
}

// A straight move to (x, y) at the given velocity, stopping at the target.
// A move of no duration arrives at once.
void StraightMove(GraphicLayer& layer, int32_t x, int32_t y, double vx, double vy, bool atOnce) {
    // Bounds, velocity and mode are set under one hold, so the tick cannot move the layer with
    // half of them.
    FrameLockGuard hold;
    SurfaceRect& b = layer.motionBounds;
    AxisBounds(layer.x, x, b.left, b.right);
    AxisBounds(layer.y, y, b.top, b.bottom);
    if (atOnce) {
        // Clears what an earlier motion left, which would otherwise carry the layer away from the
        // target.
        layer.velocityX = layer.velocityY = 0.0;
        layer.motionMode = kMotionNone;
        layer.MoveTo(x, y);
        return;
    }
    layer.velocityX = vx;
    layer.velocityY = vy;
    layer.motionMode = kMotionOnce;
}

// The two forms with bounds given: (layer, vx, vy, l, t, r, b) in px per
// 1000 ms, and (layer, ms, dx, dy, l, t, r, b).
bool BoundedMove(GraphicLayer& layer, int n, const Args& a, int32_t mode) {
    double vx = 0.0, vy = 0.0;
    int first = 0;
    if (n == 7) {
        // Scripts give pixels per second and the layer keeps pixels per millisecond: 250 becomes
        // 0.25.
        vx = Int(a, n, 1) / 1000.0;
        vy = Int(a, n, 2) / 1000.0;
        first = 3;
    } else if (n == 8) {
        const int32_t ms = Int(a, n, 1);
        first = 4;
        if (ms == 0) {
            // A motion of no duration has nowhere to go: the layer stays.
            FrameLockGuard hold;
            layer.motionBounds =
                SurfaceRect{Int(a, n, 4), Int(a, n, 5), Int(a, n, 6), Int(a, n, 7)};
            layer.velocityX = layer.velocityY = 0.0;
            layer.motionMode = kMotionNone;
            return true;
        }
        // The distance is spread over the time: 300 pixels in 2000 ms is 0.15 per millisecond.
        vx = static_cast<double>(Int(a, n, 2)) / ms;
        vy = static_cast<double>(Int(a, n, 3)) / ms;
    } else {
        // With any other count the layer keeps its present motion.
        return false;
    }
    FrameLockGuard hold;
    layer.motionBounds = SurfaceRect{Int(a, n, first), Int(a, n, first + 1), Int(a, n, first + 2),
                                     Int(a, n, first + 3)};
    layer.velocityX = vx;
    layer.velocityY = vy;
    layer.motionMode = mode;
    return true;
}

Result GraphicScrollCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (!layer) return nullptr;
    if (n == 1) {
        FrameLockGuard hold;
        // Ending a loop does not stop the layer on the spot: the motion becomes a single run to
        // its bounds.
        if (layer->motionMode == kMotionLoop) layer->motionMode = kMotionOnce;
        return nullptr;
    }
    if (n == 4) {
        const int32_t ms = Int(a, n, 1), x = Int(a, n, 2), y = Int(a, n, 3);
        // A layer already standing at the target is left untouched.
        if (layer->x == x && layer->y == y) return nullptr;
        // From 100 to 400 in 1500 ms is 0.2 pixels per millisecond. A duration of 0 is passed on
        // as an immediate arrival instead of being divided by.
        const double vx = ms != 0 ? (x - layer->x) / ms : 0.0;
        const double vy = ms != 0 ? (y - layer->y) / ms : 0.0;
        StraightMove(*layer, x, y, vx, vy, ms == 0);
        return nullptr;
    }
    if (n == 5) {
        const int32_t ms = Int(a, n, 1), x = Int(a, n, 3), y = Int(a, n, 4);
        // This argument is a distance covered in `ms`. Its sign is dropped, because the direction
        // comes from the target.
        const double speed = std::fabs(static_cast<double>(Int(a, n, 2)));
        const double dx = x - layer->x, dy = y - layer->y;
        // Also keeps the distance `d` below from being 0 when it divides.
        if (dx == 0.0 && dy == 0.0) return nullptr;
        const double d = std::sqrt(dx * dx + dy * dy);
        // Splits the speed along the direction: with dx 300, dy 400 and d 500, 100 pixels in 1000
        // ms give vx 0.06 and vy 0.08, together 0.1 pixels per millisecond.
        const double vx = ms != 0 ? dx * speed / d / ms : 0.0;
        const double vy = ms != 0 ? dy * speed / d / ms : 0.0;
        StraightMove(*layer, x, y, vx, vy, ms == 0);
        return nullptr;
    }
    BoundedMove(*layer, n, a, kMotionOnce);
    return nullptr;
}

Result GraphicScrollLoopCommand(ScriptEngine& e, int n, Args& a) {
    if (GraphicLayer* layer = Layer(e, a, n)) BoundedMove(*layer, n, a, kMotionLoop);
    return nullptr;
}

// Waits while `busy` holds for any listed layer, as both wait commands do.
template <class Busy>
Result LayersWait(ScriptEngine& e, int n, Args& a, Busy busy) {
    if (n < 1) return nullptr;
    // Read once, so the whole wait follows the setting it began with.
    const int32_t skipSetting = GraphicFrameSkipSetting(e);
    for (;;) {
        bool waiting = false;
        {
            // Held for the check only and released before the sleep, since the layers have to go
            // on moving for the wait to end.
            FrameLockGuard hold;
            for (int k = 0; k < n && !waiting; ++k) {
                // Looked up afresh in each round, because a pointer kept over the sleep could
                // outlive its layer. An absent layer counts as finished.
                const GraphicLayer* layer = GraphicCommandLayer(e, Int(a, n, k));
                waiting = layer && busy(*layer);
            }
        }
        // A pending script request ends the wait even though a layer is still busy.
        if (!waiting || ScriptRequestPending(e)) break;
        // Only under setting 2 does skipping cut the wait short.
        if (skipSetting == 2 && GraphicCommandSkipping(e)) break;
        // The check comes once per slice, so the wait can outlast the motion by about 100 ms.
        GraphicWaitSleep(e, kScrollWaitSlice);
    }
    // Under setting 2 the clicks made meanwhile stay unseen and can still end the next key wait.
    if (skipSetting != 2) GraphicInputFlush(e);
    return nullptr;
}

Result GraphicScrollWaitCommand(ScriptEngine& e, int n, Args& a) {
    // A hidden layer does not move, so waiting on one would never end.
    return LayersWait(e, n, a, [](const GraphicLayer& layer) {
        return layer.motionMode == kMotionOnce && layer.visible;
    });
}

Result GraphicTransmittanceScrollWaitCommand(ScriptEngine& e, int n, Args& a) {
    // A rate of 0 means no fade is running, so this wait depends on the rate returning to 0 when a
    // fade ends.
    return LayersWait(e, n, a, [](const GraphicLayer& layer) { return layer.fadeRate != 0.0; });
}

// Arguments 0 to 2 are the target layer and place, and argument 3 is the source layer, in both
// copy commands. `width` and `height` give the size of the area to redraw.
void Copy(ScriptEngine& e, int n, Args& a, const SurfaceRect& from, int32_t width, int32_t height) {
    GraphicLayerList* list = EngineLayerList(e);
    if (!list) return;
    const int32_t x = Int(a, n, 1), y = Int(a, n, 2);
    {
        FrameLockGuard hold;
        GraphicLayer* to = list->Find(Int(a, n, 0));
        GraphicLayer* source = list->Find(Int(a, n, 3));
        // If either layer is absent no pixels are copied, but the area is still redrawn and the
        // frame wait still happens.
        if (to && source) {
            SurfaceBlit(*to->image, x, y, *source->image, from.left, from.top, from.right,
                        from.bottom, 0);
            SurfaceTouch(*to->image);
        }
        // Saturated edges keep a place near the end of the range from wrapping round to a negative
        // one.
        list->Invalidate(hold.token(), x, y, AddSaturated(x, width), AddSaturated(y, height));
    }
    GraphicFrameWaitUnlessFast(e);
}

Result GraphicCopyCommand(ScriptEngine& e, int n, Args& a) {
    if (n != 8) return nullptr;
    const int32_t l = Int(a, n, 4), t = Int(a, n, 5), r = Int(a, n, 6), b = Int(a, n, 7);
    // This form gives edges, so the size is their difference: left 10 and right 110 make 100. The
    // negation is done in 64 bits because -INT32_MIN does not fit in 32.
    Copy(e, n, a, SurfaceRect{l, t, r, b}, AddSaturated(r, -int64_t{l}),
         AddSaturated(b, -int64_t{t}));
    return nullptr;
}

Result GraphicCopy2Command(ScriptEngine& e, int n, Args& a) {
    if (n != 8) return nullptr;
    const int32_t sx = Int(a, n, 4), sy = Int(a, n, 5), w = Int(a, n, 6), h = Int(a, n, 7);
    // This form gives a size, so the edges are sums: sx 10 and w 100 end at 110.
    Copy(e, n, a, SurfaceRect{sx, sy, AddSaturated(sx, w), AddSaturated(sy, h)}, w, h);
    return nullptr;
}

// ---- layers as a whole ----

Result GraphicShowCommand(ScriptEngine& e, int n, Args& a) {
    if (GraphicLayer* layer = Layer(e, a, n)) {
        layer->VisibleSet(1);
        GraphicPresentNow(e);
    }
    return nullptr;
}

Result GraphicHideCommand(ScriptEngine& e, int n, Args& a) {
    if (GraphicLayer* layer = Layer(e, a, n)) {
        layer->VisibleSet(0);
        GraphicPresentNow(e);
    }
    return nullptr;
}

Result GraphicVisibleCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    // -1 tells a script that the layer does not exist, apart from 0 for hidden and 1 for shown.
    if (!layer) return ValueInteger(-1);
    // With the number alone this is a pure query and presents nothing.
    if (n >= 2) {
        layer->VisibleSet(Int(a, n, 1) != 0 ? 1 : 0);
        GraphicPresentNow(e);
    }
    return ValueInteger(layer->visible ? 1 : 0);
}

Result GraphicDeleteCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayerList* list = EngineLayerList(e);
    if (n < 1 || !list) return nullptr;
    // Held from the lookup to the deletion, so the frame thread cannot draw the layer while it is
    // being freed.
    FrameLockGuard hold;
    GraphicLayer* layer = list->Find(Int(a, n, 0));
    if (!layer) return nullptr;
    // Hidden and presented first, so the layer is gone from the screen before it is freed.
    layer->VisibleSet(0);
    GraphicPresentNow(e);
    // Text windows are kept by number, so deleting one leaves nothing that
    // points at the freed layer.
    list->Delete(layer->number);
    return nullptr;
}

// Takes the layer out of the list without freeing it, moving the list's ends when it was the first
// or last.
void Unlink(GraphicLayerList& list, GraphicLayer* layer) {
    if (layer->previous)
        layer->previous->next = layer->next;
    else
        list.first = layer->next;
    if (layer->next)
        layer->next->previous = layer->previous;
    else
        list.last = layer->previous;
    // Link relies on these nulls: when it appends at the end it does not set `next` itself.
    layer->previous = layer->next = nullptr;
}

// Back into the list after every layer whose number is not greater, as
// GraphicLayerList::Create places a new one.
void Link(GraphicLayerList& list, GraphicLayer* layer) {
    // Among layers 1, 3, 3 and 5, another 3 lands after the second 3 and before 5.
    GraphicLayer* after = list.first;
    while (after && after->number <= layer->number) after = after->next;
    // No greater number was found, or the list is empty; in the empty case the layer becomes both
    // first and last.
    if (!after) {
        layer->previous = list.last;
        if (list.last)
            list.last->next = layer;
        else
            list.first = layer;
        list.last = layer;
        return;
    }
    layer->next = after;
    layer->previous = after->previous;
    if (after->previous)
        after->previous->next = layer;
    else
        list.first = layer;
    after->previous = layer;
}

Result GraphicSwapCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayerList* list = EngineLayerList(e);
    if (n < 2 || !list) return nullptr;
    const int32_t na = Int(a, n, 0), nb = Int(a, n, 1);
    {
        FrameLockGuard hold;
        GraphicLayer* la = list->Find(na);
        GraphicLayer* lb = list->Find(nb);
        // With neither layer there, nothing is created and nothing is presented.
        if (!la && !lb) return nullptr;
        // A layer swapped with its own number stays as it is: exchanging a
        // list node with itself would break the links.
        if (na != nb) {
            // An absent partner is stood in for by an empty layer. Swapping 3 with an absent 8
            // makes 8, renumbers the old 3 to 8 and the empty one to 3, then removes the empty
            // one. At most one is made, since two absent layers have already returned.
            GraphicLayer* made = nullptr;
            if (!la) la = made = list->Create(na);
            if (!lb) lb = made = list->Create(nb);
            // Invalidated before and after the exchange, as both the old and the new stacking
            // order affect what is shown.
            la->Invalidate();
            lb->Invalidate();
            // Both leave the list before their numbers change, because Link searches a list
            // ordered by number.
            Unlink(*list, la);
            Unlink(*list, lb);
            la->number = nb;
            lb->number = na;
            Link(*list, la);
            Link(*list, lb);
            la->Invalidate();
            lb->Invalidate();
            if (made) {
                Unlink(*list, made);
                std::unique_ptr<GraphicLayer> owned(made);
            }
        }
    }
    GraphicPresentNow(e);
    return nullptr;
}

Result GraphicFilterCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayerList* list = EngineLayerList(e);
    if (n != 2 || !list) return nullptr;
    const int32_t number = Int(a, n, 0), kind = Int(a, n, 1);
    {
        FrameLockGuard hold;
        // An existing layer of that number is dropped whole, so none of its picture or motion
        // carries over to the filter.
        if (list->Find(number)) list->Delete(number);
        GraphicLayer* layer = list->Create(number);
        // The four filter kinds are consecutive: 1 gives kSurfaceFilterSepia and 2 the kind after
        // it. Other values leave an ordinary empty layer.
        if (kind >= 1 && kind <= 4) layer->image->kind = kSurfaceFilterSepia + (kind - 1);
        layer->VisibleSet(1);
    }
    // Outside the block that holds the lock, since the frame thread needs the lock to show the
    // frame waited for.
    GraphicFrameWait(e);
    return nullptr;
}

Result GraphicRefreshCommand(ScriptEngine& e, int, Args&) {
    if (GraphicLayerList* list = EngineLayerList(e)) {
        list->TextRedrawAll();
        GraphicPresentNow(e);
    }
    return nullptr;
}

Result GraphicCacheCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayerList* list = EngineLayerList(e);
    if (n < 1 || !list) return nullptr;
    // The cache is made at the size of the screen.
    GraphicLayerListCacheCreate(*list, Int(a, n, 0), list->ScreenWidth(), list->ScreenHeight());
    return nullptr;
}

Result GraphicCacheDeleteCommand(ScriptEngine& e, int, Args&) {
    if (GraphicLayerList* list = EngineLayerList(e)) list->CacheRelease();
    return nullptr;
}

Result GraphicTextRectCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (n < 5 || !layer) return nullptr;
    FrameLockGuard hold;
    layer->textRect = SurfaceRect{Int(a, n, 1), Int(a, n, 2), Int(a, n, 3), Int(a, n, 4)};
    // The cursor belonged to the old rectangle, so it is reset once the new one is in place.
    layer->TextCursorReset();
    return nullptr;
}

Result GraphicPositionXCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    // An empty value rather than a number, so an absent layer is not mistaken for one standing at
    // 0.
    if (n != 1 || !layer) return Empty();
    return ValueInteger(CoordinateWhole(layer->x));
}

Result GraphicPositionYCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (n != 1 || !layer) return Empty();
    return ValueInteger(CoordinateWhole(layer->y));
}

// ---- transparency and colour ----

Result GraphicTransmittanceCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (n < 2 || !layer) return nullptr;
    {
        FrameLockGuard hold;
        // Stored as given; values outside 0 to 1000 are held to that range when the GPU renderer
        // works out the alpha.
        layer->transparency = Int(a, n, 1);
        layer->Invalidate();
    }
    GraphicFrameWait(e);
    return nullptr;
}

Result GraphicTransmittanceScrollCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (n < 3 || !layer) return nullptr;
    const int32_t target = Int(a, n, 1), ms = Int(a, n, 2);
    FrameLockGuard hold;
    layer->fadeTarget = target;
    if (ms == 0) {
        // No duration: the fade is over as it starts.
        layer->transparency = target;
        layer->fadeRate = 0.0;
        layer->Invalidate();
        return nullptr;
    }
    // Signed change per millisecond: from 0 to 1000 in 500 ms is 2.0, and a lower target gives a
    // negative rate. A target equal to the present value gives 0, which the fade wait takes as
    // finished.
    layer->fadeRate = (target - layer->transparency) / ms;
    return nullptr;
}

// The setter is a template argument, so one body serves the add and subtract colour commands, each
// instance being a plain function the table can hold.
template <bool (*Set)(GraphicLayer&, uint32_t)>
Result ColourCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (n == 2 && layer) Set(*layer, static_cast<uint32_t>(Int(a, n, 1)));
    return nullptr;
}

template <bool (*Set)(GraphicLayer&, uint8_t)>
Result FilterFlagCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    // Any value but 0 switches the filter on as exactly 1.
    if (n == 2 && layer) Set(*layer, Int(a, n, 1) != 0 ? 1 : 0);
    return nullptr;
}

// ---- zoom, rotation, wave ----

Result GraphicScaleCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (n < 3 || !layer) return nullptr;
    FrameLockGuard hold;
    // Scripts give thousandths: 1500 is a factor of 1.5.
    layer->zoomX = Int(a, n, 1) / 1000.0;
    layer->zoomY = Int(a, n, 2) / 1000.0;
    // Switched off when both factors are 1.0, so normal size is drawn as an unzoomed picture.
    layer->zoomOn = (layer->zoomX == 1.0 && layer->zoomY == 1.0) ? 0 : 1;
    layer->Invalidate();
    return nullptr;
}

Result GraphicScaleCenterCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (n < 3 || !layer) return nullptr;
    FrameLockGuard hold;
    layer->zoomCenterX = Int(a, n, 1);
    layer->zoomCenterY = Int(a, n, 2);
    // The centre has no effect on an unzoomed picture, so only a zoomed one is redrawn.
    if (layer->zoomOn) layer->Invalidate();
    return nullptr;
}

Result GraphicScaleScrollCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (n < 4 || !layer) return nullptr;
    const int32_t ms = Int(a, n, 3);
    FrameLockGuard hold;
    // With zoom off, the stored factors may be left over from earlier; the animation starts from
    // normal size instead.
    if (!layer->zoomOn) layer->zoomX = layer->zoomY = 1.0;
    layer->zoomTargetX = Int(a, n, 1) / 1000.0;
    layer->zoomTargetY = Int(a, n, 2) / 1000.0;
    if (ms == 0) {
        // No duration: the zoom stands at its targets at once.
        layer->zoomX = layer->zoomTargetX;
        layer->zoomY = layer->zoomTargetY;
        layer->zoomRateX = layer->zoomRateY = 0.0;
        layer->zoomAnimating = 0;
        layer->zoomOn = (layer->zoomX == 1.0 && layer->zoomY == 1.0) ? 0 : 1;
        // The whole list is redrawn, since the jump can change the area the picture covers.
        layer->owner->InvalidateAll(hold.token());
        return nullptr;
    }
    // From 1.0 to 2.0 in 1000 ms is 0.001 per millisecond; the two axes have rates of their own
    // and arrive together.
    layer->zoomRateX = (layer->zoomTargetX - layer->zoomX) / ms;
    layer->zoomRateY = (layer->zoomTargetY - layer->zoomY) / ms;
    layer->zoomAnimating = 1;
    return nullptr;
}

Result GraphicRotateCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (n < 2 || !layer) return nullptr;
    FrameLockGuard hold;
    // A turn still running is ended first, or the tick would move the layer on from the new angle.
    layer->rotationMode = 0;
    layer->rotationRate = 0.0;
    layer->rotationTarget = 0;
    layer->angle = Int(a, n, 1);
    layer->Invalidate();
    return nullptr;
}

Result GraphicRotateCenterCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (n < 3 || !layer) return nullptr;
    FrameLockGuard hold;
    layer->rotationCenterX = Int(a, n, 1);
    layer->rotationCenterY = Int(a, n, 2);
    layer->Invalidate();
    return nullptr;
}

// A timed turn to `target`: mode 1 stops there, mode 2 keeps turning at the
// same rate.  With no duration the turn ends where mode 1 would end it, and
// an endless one does not start.
void Turn(GraphicLayer& layer, int32_t target, int32_t ms, int32_t mode) {
    FrameLockGuard hold;
    layer.rotationTarget = target;
    if (ms == 0) {
        if (mode == 1) layer.angle = target;
        layer.rotationRate = 0.0;
        layer.rotationMode = 0;
        layer.Invalidate();
        return;
    }
    // The angle counts 1000 per half turn: from 0 to 2000 in 4000 ms is 0.5 per millisecond, one
    // full turn in four seconds.
    layer.rotationRate = (target - layer.angle) / ms;
    layer.rotationMode = mode;
}

Result GraphicRotateScrollCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (n < 3 || !layer) return nullptr;
    Turn(*layer, Int(a, n, 1), Int(a, n, 2), 1);
    return nullptr;
}

Result GraphicRotateScrollLoopCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (!layer) return nullptr;
    if (n == 1) {
        FrameLockGuard hold;
        // The turning stops where it is; the angle reached is kept.
        layer->rotationMode = 0;
        layer->rotationTarget = 0;
        layer->rotationRate = 0.0;
        layer->Invalidate();
    } else if (n == 3) {
        Turn(*layer, Int(a, n, 1), Int(a, n, 2), 2);
    }
    return nullptr;
}

Result GraphicRasterScrollCommand(ScriptEngine& e, int n, Args& a) {
    GraphicLayer* layer = Layer(e, a, n);
    if (!layer) return nullptr;
    if (n == 1) {
        FrameLockGuard hold;  // the tick reads the flag under the lock
        layer->waveOn = 0;
        return nullptr;
    }
    if (n != 4 && n != 5) return nullptr;
    const int32_t amplitude = Int(a, n, 1);
    // Only the five-argument form has a ramp time.
    const int32_t ms = n == 5 ? Int(a, n, 4) : 0;
    FrameLockGuard hold;
    // With no ramp (ms 0, as the four-argument form always is) the new
    // amplitude stands at once, and no rate is divided by 0.
    if (!layer->waveOn) {
        // A new wave rises from nothing: amplitude 40 over 2000 ms gives a ramp rate of 0.02 per
        // millisecond, and the phase starts at 0.
        layer->waveAmplitude = amplitude;
        layer->waveCycles = Int(a, n, 2);
        layer->wavePeriod = Int(a, n, 3);
        layer->waveOn = 1;
        layer->waveRampRate = ms != 0 ? static_cast<double>(amplitude) / ms : 0.0;
        layer->waveRampLeft = ms;
        layer->wavePhase = 0.0;
    } else {
        // A running wave changes only its amplitude and ramp, keeping cycles, period and phase so
        // that it does not jump. From 10 to 40 over 1000 ms the rate is 0.03. The difference is
        // taken in 64 bits because it can exceed 32.
        layer->waveRampRate =
            ms != 0 ? static_cast<double>(amplitude - int64_t{layer->waveAmplitude}) / ms : 0.0;
        // Replaced only after the rate is worked out, which needs the old amplitude.
        layer->waveAmplitude = amplitude;
        layer->waveRampLeft = ms;
    }
    return nullptr;
}

// Pairs the names scripts use with their functions; a command missing from this table cannot be
// reached through GraphicLayerCommands.
constexpr CommandBinding kGraphicLayerCommands[] = {
    {"GraphicLoad", GraphicLoadCommand},
    {"GraphicLoadHide", GraphicLoadHideCommand},
    {"GraphicLoadADD", GraphicLoadADDCommand},
    {"GraphicLoadHideADD", GraphicLoadHideADDCommand},
    {"GraphicLoadSUB", GraphicLoadSUBCommand},
    {"GraphicLoadHideSUB", GraphicLoadHideSUBCommand},
    {"GraphicMove", GraphicMoveCommand},
    {"GraphicScroll", GraphicScrollCommand},
    {"GraphicScrollLoop", GraphicScrollLoopCommand},
    {"GraphicScrollWait", GraphicScrollWaitCommand},
    {"GraphicCopy", GraphicCopyCommand},
    {"GraphicCopy2", GraphicCopy2Command},
    {"GraphicShow", GraphicShowCommand},
    {"GraphicHide", GraphicHideCommand},
    {"GraphicVisible", GraphicVisibleCommand},
    {"GraphicDelete", GraphicDeleteCommand},
    {"GraphicSwap", GraphicSwapCommand},
    {"GraphicFilter", GraphicFilterCommand},
    {"GraphicRefresh", GraphicRefreshCommand},
    {"GraphicCache", GraphicCacheCommand},
    {"GraphicCacheDelete", GraphicCacheDeleteCommand},
    {"GraphicTextRect", GraphicTextRectCommand},
    {"GraphicPositionX", GraphicPositionXCommand},
    {"GraphicPositionY", GraphicPositionYCommand},
    {"GraphicTransmittance", GraphicTransmittanceCommand},
    {"GraphicTransmittanceScroll", GraphicTransmittanceScrollCommand},
    {"GraphicTransmittanceScrollWait", GraphicTransmittanceScrollWaitCommand},
    {"GraphicAddColor", ColourCommand<GraphicLayerAddColorSet>},
    {"GraphicSubColor", ColourCommand<GraphicLayerSubColorSet>},
    {"GraphicSepia", FilterFlagCommand<GraphicLayerSepiaSet>},
    {"GraphicMonochrome", FilterFlagCommand<GraphicLayerMonochromeSet>},
    {"GraphicNegaposi", FilterFlagCommand<GraphicLayerNegaposiSet>},
    {"GraphicScale", GraphicScaleCommand},
    {"GraphicScaleCenter", GraphicScaleCenterCommand},
    {"GraphicScaleScroll", GraphicScaleScrollCommand},
    {"GraphicRotate", GraphicRotateCommand},
    {"GraphicRotateCenter", GraphicRotateCenterCommand},
    {"GraphicRotateScroll", GraphicRotateScrollCommand},
    {"GraphicRotateScrollLoop", GraphicRotateScrollLoopCommand},
    {"GraphicRasterScroll", GraphicRasterScrollCommand},
};

}  // namespace

std::span<const CommandBinding> GraphicLayerCommands() {
    // The span points into a table that lasts for the whole run, so callers may keep it.
    return kGraphicLayerCommands;
}

}  // namespace vexa

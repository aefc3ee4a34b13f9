// The sprite table of a layer and the text pen: adding, compacting,
// reordering, removing and detaching sprites, and placing characters and
// glyphs at the pen with wrapping inside the text rectangle.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "core/frame_thread.h"
#include "graphics/font_slot.h"
#include "graphics/graphic_layer.h"
#include "platform/messagebox.h"
#include "platform/sjis.h"

namespace vexa {

namespace {

bool TextKind(int32_t kind) {
    return kind == kSpriteText || kind == kSpriteOriginalFont || kind == kSpriteGraphicFont ||
           kind == kSpriteLineBreak;
}

// ---- the sprite limit box ----
//
// The box waits for the player, and the window thread paints under the
// frame lock.  SpriteAdd has let go of its own hold when it reports, but its
// caller may hold the lock too (it is re-entrant), so the box is shown here
// and now only when no thread, this one included, holds the lock.
// Otherwise a thread of its own waits until the lock has been let go and
// shows it; placement goes on meanwhile, as it does after the box anyway.

struct LimitReports {
    std::mutex lock;
    std::condition_variable changed;
    int32_t pending = 0;  // boxes handed to a thread and not yet answered
};

// Never destroyed: a box may still be up while the process exits.
LimitReports& Reports() {
    static LimitReports* reports = [] {
        alignas(LimitReports) static unsigned char storage[sizeof(LimitReports)];
        return ::new (static_cast<void*>(storage)) LimitReports();
    }();
    return *reports;
}

// Asked from another thread, since the lock lets the thread that holds it in
// again.  False also when no thread can be started.
bool FrameLockFreeOfEveryThread() {
    bool free = false;
    try {
        std::thread probe([&free] {
            if (!FrameLock().TryEnter()) return;
            FrameLock().Leave();
            free = true;
        });
        probe.join();
    } catch (const std::system_error&) {
        return false;
    }
    return free;
}

void LimitBoxShow(const std::string& text) {
    platform::MessageBoxShow(text, "Sprite Error", platform::MbButtons::Ok, platform::MbIcon::Stop);
}

void SpriteLimitReport(int32_t layerNumber) {
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "Sprite Out of Limit\n\nGraphicLayerNumber[%d]",
                  layerNumber);
    const std::string text = buffer;
    if (FrameLockFreeOfEveryThread()) {
        LimitBoxShow(text);
        return;
    }
    LimitReports& reports = Reports();
    {
        std::lock_guard<std::mutex> hold(reports.lock);
        ++reports.pending;
    }
    try {
        std::thread([text] {
            { FrameLockGuard untilLetGo; }
            LimitBoxShow(text);
            LimitReports& done = Reports();
            std::lock_guard<std::mutex> hold(done.lock);
            --done.pending;
            done.changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> hold(reports.lock);
            --reports.pending;
        }
        std::fprintf(stderr, "Sprite Error: %s (no thread to show the box)\n", text.c_str());
    }
}

}  // namespace

void SpriteLimitReportsWait() {
    LimitReports& reports = Reports();
    std::unique_lock<std::mutex> hold(reports.lock);
    reports.changed.wait(hold, [&reports] { return reports.pending == 0; });
}

void SpriteInvalidate(const FrameLocked& lock, const Sprite& sprite) {
    const GraphicLayer* layer = sprite.owner;
    if (!layer || !layer->owner) return;
    const int32_t lx = LayerCoordinateTruncate(layer->x);
    const int32_t ly = LayerCoordinateTruncate(layer->y);
    // Sprites sit where the pen or a script put them, which may be anywhere
    // in the i32 range; the sums are held to it.
    SurfaceRect r{AddSaturated(sprite.x, lx), AddSaturated(sprite.y, ly),
                  AddSaturated(int64_t{sprite.x} + sprite.width, lx),
                  AddSaturated(int64_t{sprite.y} + sprite.height, ly)};
    // The compositor places sprites at the truncated single-precision sum
    // of the layer position, less its origin, and the sprite position; for
    // fractional or negative positions and a non-zero origin that is not the
    // rectangle above, so both are dirtied.
    int32_t dx = 0, dy = 0;
    LayerSpriteDrawPosition(*layer, sprite, dx, dy);
    r.left = std::min(r.left, dx);
    r.top = std::min(r.top, dy);
    r.right = std::max(r.right, AddSaturated(dx, sprite.width));
    r.bottom = std::max(r.bottom, AddSaturated(dy, sprite.height));
    layer->owner->DirtyUnion(lock, r);
}

void GraphicLayer::SpriteCompact() {
    int32_t out = 0;
    const int32_t n = std::clamp(spriteCount, 0, kSpriteTableSize);
    for (int32_t i = 0; i < n; ++i) {
        if (!sprites[i]) continue;
        if (i != out) sprites[out] = std::move(sprites[i]);
        ++out;
    }
    for (int32_t i = out; i < kSpriteTableSize; ++i) sprites[i].reset();
    spriteCount = out;
}

Sprite* GraphicLayer::SpriteAdd(std::unique_ptr<Sprite> sprite) {
    if (!sprite) return nullptr;
    Sprite* raw = sprite.get();
    bool showBox = false;
    {
        FrameLockGuard lock;
        SpriteCompact();
        raw->owner = this;
        if (spriteCount < kSpriteTableSize) {
            sprites[spriteCount++] = std::move(sprite);
            spriteLimitReported = 0;
            // Keep-on-top sprites go behind all others, each once, both
            // groups keeping their order.
            std::stable_partition(
                sprites.begin(), sprites.begin() + spriteCount,
                [](const std::unique_ptr<Sprite>& s) { return s->keepOnTop < 1; });
            if (raw->visible == 1) SpriteInvalidate(lock.token(), *raw);
        } else {
            showBox = !spriteLimitReported;
            spriteLimitReported = 1;
        }
    }
    if (sprite) {
        // Refused: nothing refers to it, so it goes now with its picture.
        sprite.reset();
        if (showBox) SpriteLimitReport(number);
        return nullptr;
    }
    return raw;
}

bool GraphicLayer::SpriteContains(const Sprite* sprite) {
    FrameLockGuard lock;
    if (!sprite) return false;
    for (int32_t i = 0; i < spriteCount && i < kSpriteTableSize; ++i)
        if (sprites[i].get() == sprite) return true;
    return false;
}

bool GraphicLayer::SpriteDelete(Sprite* sprite) {
    FrameLockGuard lock;
    for (int32_t i = 0; sprite && i < spriteCount && i < kSpriteTableSize; ++i) {
        if (sprites[i].get() != sprite) continue;
        std::unique_ptr<Sprite> taken = std::move(sprites[i]);
        SpriteInvalidate(lock.token(), *taken);
        SpriteRelease(*taken);
        break;
    }
    SpriteCompact();
    return true;
}

std::unique_ptr<Sprite> GraphicLayer::SpriteDetach(Sprite* sprite) {
    FrameLockGuard lock;
    std::unique_ptr<Sprite> taken;
    for (int32_t i = 0; sprite && i < spriteCount && i < kSpriteTableSize; ++i) {
        if (sprites[i].get() != sprite) continue;
        taken = std::move(sprites[i]);
        SpriteInvalidate(lock.token(), *taken);
        // Out of every table it belongs to no layer: a later invalidation
        // must not reach a layer that may be gone by then.
        taken->owner = nullptr;
        break;
    }
    SpriteCompact();
    return taken;
}

bool GraphicLayer::SpriteClearAll() {
    FrameLockGuard lock;
    const int32_t n = std::clamp(spriteCount, 0, kSpriteTableSize);
    spriteCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        std::unique_ptr<Sprite> taken = std::move(sprites[i]);
        if (!taken) continue;
        SpriteInvalidate(lock.token(), *taken);
        SpriteRelease(*taken);
    }
    for (auto& entry : sprites) entry.reset();
    return true;
}

bool GraphicLayer::TextClear() {
    TextCursorReset();
    pageFull = 0;
    {
        FrameLockGuard lock;
        for (int32_t i = 0; i < spriteCount && i < kSpriteTableSize; ++i) {
            if (!sprites[i] || !TextKind(sprites[i]->kind)) continue;
            std::unique_ptr<Sprite> taken = std::move(sprites[i]);
            SpriteInvalidate(lock.token(), *taken);
            SpriteRelease(*taken);
        }
    }
    recorded = 0;
    return true;
}

bool GraphicLayerList::SpriteDeleteByTag(int32_t value) {
    FrameLockGuard lock;
    for (GraphicLayer* l = first; l; l = l->next) {
        for (int32_t i = 0; i < l->spriteCount && i < kSpriteTableSize; ++i) {
            Sprite* s = l->sprites[i].get();
            if (!s || s->tag < value) continue;
            std::unique_ptr<Sprite> taken = std::move(l->sprites[i]);
            SpriteInvalidate(lock.token(), *taken);
            SpriteRelease(*taken);
        }
    }
    return true;
}

// ---- the text pen ----

namespace {

// Pen arithmetic: the pen, the margins, the pitch and the line height all
// come from scripts, so sums are taken in 64 bits and the pen is held to the
// i32 range instead of wrapping around.

// Moves the pen down one line to the left margin; page full when the line
// after it would reach the bottom margin.
void NewLine(GraphicLayer& layer, int32_t lineHeight) {
    layer.penY = AddSaturated(layer.penY, lineHeight);
    layer.penX = layer.textRect.left;
    if (int64_t{layer.penY} + lineHeight >= layer.textRect.bottom) layer.pageFull = 1;
}

// Moves the pen to the next line when the next item of `lookAhead` pixels
// would not fit before the right margin.
void WrapPen(GraphicLayer& layer, int32_t lookAhead, int32_t lineHeight) {
    const SurfaceRect& r = layer.textRect;
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) return;
    if (int64_t{layer.penX} + lookAhead < r.right) return;
    NewLine(layer, lineHeight);
}

}  // namespace

Sprite* GraphicLayer::CharacterAdd(const char* character, int32_t slot, uint32_t color,
                                   int32_t effect, uint32_t shadow, uint32_t border) {
    if (!character) return nullptr;
    slot = FontSlotIndexOrFirst(slot);
    const FontSlot& font = *FontSlotGet(slot);
    const int32_t pitch = font.fixedWidth;
    const int32_t lineHeight = font.characterHeight;

    auto sprite = std::make_unique<Sprite>();
    // False only for a null text; a picture that could not be made leaves
    // a sprite that draws nothing but still takes its place on the line.
    if (!SpriteCharSet(*sprite, character, penX, penY, slot, color, effect, shadow, border,
                       &GraphicLayerListSettings(owner)))
        return nullptr;
    sprite->visible = 1;
    const int32_t width = sprite->width;
    const bool twoByte = sprite->character[1] != '\0';
    Sprite* placed = SpriteAdd(std::move(sprite));
    // The frame thread reads the dirty rectangle under the lock.
    if (placed) SpriteInvalidate(FrameLockGuard().token(), *placed);

    penX = AddSaturated(penX, pitch <= 0 ? width : twoByte ? pitch : pitch / 2);
    lastX = penX;
    lastY = penY;
    // The look-ahead is the full pitch, also after a one-byte character and
    // for a proportional slot (pitch 0 or less), whose lines therefore run
    // up to the right margin; games' line breaks are laid out for that.
    WrapPen(*this, pitch, lineHeight);
    return placed;
}

Sprite* GraphicLayer::CharacterAddDefault(const char* character) {
    return CharacterAdd(character, fontSlot, textColor, textEffect, shadowColor, borderColor);
}

Sprite* GraphicLayer::CharacterAddWithFont(const char* character, int32_t slot) {
    return CharacterAdd(character, slot, textColor, textEffect, shadowColor, borderColor);
}

namespace {

Sprite* GlyphPlace(GraphicLayer& layer, std::unique_ptr<Sprite> sprite) {
    const FontSlot& font = *FontSlotGet(FontSlotGet(layer.fontSlot) ? layer.fontSlot : 0);
    sprite->visible = 1;
    const int32_t advance = std::max(sprite->width, font.fixedWidth);
    const int32_t lineAdvance = std::max(sprite->height, font.characterHeight);
    Sprite* placed = layer.SpriteAdd(std::move(sprite));
    // The frame thread reads the dirty rectangle under the lock.
    if (placed) SpriteInvalidate(FrameLockGuard().token(), *placed);
    layer.penX = AddSaturated(layer.penX, advance);
    layer.lastX = layer.penX;
    layer.lastY = layer.penY;
    WrapPen(layer, advance, lineAdvance);
    return placed;
}

}  // namespace

Sprite* GraphicLayer::GraphicFontAdd(int32_t glyph) {
    auto sprite = std::make_unique<Sprite>();
    SpriteGraphicFontSet(*sprite, glyph, penX, penY);
    // A glyph missing from the font picture still takes its place on the
    // line (at least the slot's pitch), so the text after it does not close up.
    if (!sprite->surface) std::fprintf(stderr, "Graphic font has no glyph %d\n", glyph);
    return GlyphPlace(*this, std::move(sprite));
}

Sprite* GraphicLayer::OriginalFontAdd(int32_t glyph, uint32_t color, int32_t effect,
                                      uint32_t shadow, uint32_t border) {
    auto sprite = std::make_unique<Sprite>();
    SpriteOriginalFontSet(*sprite, glyph, penX, penY, color, effect, shadow, border);
    if (!sprite->surface) std::fprintf(stderr, "Original font has no glyph %d\n", glyph);
    return GlyphPlace(*this, std::move(sprite));
}

Sprite* GraphicLayer::OriginalFontAddDefault(int32_t glyph) {
    return OriginalFontAdd(glyph, textColor, textEffect, shadowColor, borderColor);
}

Sprite* GraphicLayer::LineBreakAdd() {
    auto sprite = std::make_unique<Sprite>();
    sprite->kind = kSpriteLineBreak;
    sprite->x = penX;
    sprite->y = penY;
    sprite->visible = 0;
    return SpriteAdd(std::move(sprite));
}

bool GraphicLayer::LineFeed() {
    const FontSlot& font = *FontSlotGet(FontSlotGet(fontSlot) ? fontSlot : 0);
    const int32_t lineHeight = font.characterHeight;
    if (penX == lastX) {
        NewLine(*this, lineHeight);
        LineBreakAdd();
    }
    lastX = penX;
    lastY = penY;
    return true;
}

Sprite* GraphicLayer::StringAdd(const char* text, int32_t slot, uint32_t color, int32_t atX,
                                int32_t atY, int32_t effect, uint32_t shadow, uint32_t border) {
    slot = FontSlotIndexOrFirst(slot);
    if (effect < 0) effect = textEffect;
    if (shadow == kColorUseDefault) shadow = shadowColor;
    if (border == kColorUseDefault) border = borderColor;
    auto sprite = std::make_unique<Sprite>();
    SpriteStringSet(*sprite, text, atX, atY, slot, color, effect, shadow, border,
                    &GraphicLayerListSettings(owner));
    sprite->visible = 0;
    Sprite* placed = SpriteAdd(std::move(sprite));
    if (placed) {
        // Hidden, so SpriteAdd left it out; the caller shows it.
        SpriteInvalidate(FrameLockGuard().token(), *placed);
    }
    return placed;
}

}  // namespace vexa

// The layer list: ordering, lookup, creation and deletion of layers, and the
// dirty rectangle.

#include "graphics/graphic_layer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/blit.h"
#include "graphics/image_load.h"

namespace vexa {

namespace {

bool RectEmpty(const SurfaceRect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// A box in doubles that grows to hold points; turned into whole pixels by
// rounding outward.
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    void Add(double px, double py) {
        if (!any) {
            left = right = px;
            top = bottom = py;
            any = true;
            return;
        }
        left = std::min(left, px);
        right = std::max(right, px);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
    }
};

// Positions far outside any screen are held to this, so the integer
// conversion stays defined.
constexpr double kCoordinateLimit = 1 << 30;

// The four corners of an axis-aligned picture scaled about (cx, cy).
void AddScaled(Box& box, double left, double top, double w, double h, double cx, double cy,
               double fx, double fy) {
    const double xs[2] = {left, left + w};
    const double ys[2] = {top, top + h};
    for (double px : xs)
        for (double py : ys) box.Add(cx + (px - cx) * fx, cy + (py - cy) * fy);
}

// Every angle about (cx, cy) keeps the corners of `rect` inside the circle
// through the farthest one; the box of that circle holds the picture at any
// angle the rotation cache may be showing (it can lag behind the angle).
void AddRotated(Box& out, const Box& rect, double cx, double cy) {
    double r2 = 0;
    const double xs[2] = {rect.left, rect.right};
    const double ys[2] = {rect.top, rect.bottom};
    for (double px : xs)
        for (double py : ys) r2 = std::max(r2, (px - cx) * (px - cx) + (py - cy) * (py - cy));
    const double r = std::sqrt(r2) + 1.0;
    out.Add(cx - r, cy - r);
    out.Add(cx + r, cy + r);
}

}  // namespace

int32_t LayerCoordinateTruncate(double v) {
    if (!(v > -kCoordinateLimit)) return static_cast<int32_t>(-kCoordinateLimit);
    if (!(v < kCoordinateLimit)) return static_cast<int32_t>(kCoordinateLimit);
    return static_cast<int32_t>(v);
}

void LayerSpriteDrawPosition(const GraphicLayer& layer, const Sprite& sprite, int32_t& x,
                             int32_t& y) {
    x = LayerCoordinateTruncate(static_cast<float>(layer.x - layer.originX + sprite.x));
    y = LayerCoordinateTruncate(static_cast<float>(layer.y - layer.originY + sprite.y));
}

bool GraphicLayerTransformed(const GraphicLayer& layer) {
    return (layer.zoomOn && (layer.zoomX != 1.0 || layer.zoomY != 1.0)) || layer.angle != 0.0;
}

SurfaceRect GraphicLayerPictureExtent(const GraphicLayer& layer) {
    const double w = layer.image ? layer.image->width : 0;
    const double h = layer.image ? layer.image->height : 0;
    const bool zoomed = layer.zoomOn && (layer.zoomX != 1.0 || layer.zoomY != 1.0);
    const bool rotated = layer.angle != 0.0;
    const double fx = zoomed ? layer.zoomX : 1.0;
    const double fy = zoomed ? layer.zoomY : 1.0;
    const double x = layer.x;
    const double y = layer.y;

    Box box;
    // The rectangle this layer has always dirtied: its corner and diagonal.
    const double d = std::sqrt(w * w + h * h) + 1.0;
    box.Add(x, y);
    box.Add(x + d, y + d);

    // Software renderer: the zoom centre is a point of the picture, the
    // rotation centre one of the zoomed picture; the origin is not used.
    {
        Box zoomedRect;
        AddScaled(zoomedRect, x, y, w, h, x + layer.zoomCenterX, y + layer.zoomCenterY, fx, fy);
        if (rotated) {
            const double cx = zoomedRect.left + layer.rotationCenterX * std::fabs(fx);
            const double cy = zoomedRect.top + layer.rotationCenterY * std::fabs(fy);
            AddRotated(box, zoomedRect, cx, cy);
        } else {
            box.Add(zoomedRect.left, zoomedRect.top);
            box.Add(zoomedRect.right, zoomedRect.bottom);
        }
    }
    // GPU renderer (only while it is in use): drawn at the position less
    // the origin, zoomed and rotated about screen points.
    if (SurfaceFiltersGpuMode()) {
        const double gx = x - layer.originX;
        const double gy = y - layer.originY;
        Box zoomedRect;
        AddScaled(zoomedRect, gx, gy, w, h, layer.zoomCenterX, layer.zoomCenterY, fx, fy);
        if (rotated) {
            AddRotated(box, zoomedRect, layer.rotationCenterX, layer.rotationCenterY);
        } else {
            box.Add(zoomedRect.left, zoomedRect.top);
            box.Add(zoomedRect.right, zoomedRect.bottom);
        }
    }
    // The raster wave shifts rows sideways by up to its drawn amplitude,
    // which the ramp moves between the target and its starting value.
    if (layer.waveOn) {
        const double target = std::fabs(static_cast<double>(layer.waveAmplitude));
        const double start =
            std::fabs(layer.waveAmplitude - layer.waveRampRate * layer.waveRampLeft);
        const double a = std::max(target, start) + 1.0;
        const double l = box.left, r = box.right;
        box.Add(l - a, box.top);
        box.Add(r + a, box.top);
    }
    // One pixel more on every side for the truncations of the renderers.
    SurfaceRect out;
    if (!std::isfinite(box.left) || !std::isfinite(box.right) || !std::isfinite(box.top) ||
        !std::isfinite(box.bottom)) {
        out.left = out.top = static_cast<int32_t>(-kCoordinateLimit);
        out.right = out.bottom = static_cast<int32_t>(kCoordinateLimit);
        return out;
    }
    out.left = LayerCoordinateTruncate(std::floor(box.left) - 1);
    out.top = LayerCoordinateTruncate(std::floor(box.top) - 1);
    out.right = LayerCoordinateTruncate(std::ceil(box.right) + 1);
    out.bottom = LayerCoordinateTruncate(std::ceil(box.bottom) + 1);
    return out;
}

std::array<int32_t, kParticleLayerCount>& ParticleLayerTable() {
    static std::array<int32_t, kParticleLayerCount> table = [] {
        std::array<int32_t, kParticleLayerCount> t{};
        t.fill(-1);
        return t;
    }();
    return table;
}

bool ParticleLayerListed(int32_t number) {
    for (int32_t n : ParticleLayerTable())
        if (n != -1 && n == number) return true;
    return false;
}

// ---- GraphicLayer ----

GraphicLayer::GraphicLayer() : image(std::make_shared<Surface>()) {}

GraphicLayer::~GraphicLayer() {
    SpriteClearAll();
    // The caches and the mask go with their members.  A sprite kept outside
    // every table (the history viewer detaches some) may still share the
    // picture: it is emptied, so such a sprite draws nothing, but its memory
    // stays valid until the last share goes.
    if (image && image.use_count() > 1) SurfaceRelease(*image);
    image.reset();
}

bool GraphicLayer::Invalidate() {
    FrameLockGuard lock;
    if (!owner) return true;
    if (!waveOn && !GraphicLayerTransformed(*this)) {
        owner->InvalidateAll(lock.token());
    } else {
        owner->DirtyUnion(lock.token(), GraphicLayerPictureExtent(*this));
    }
    for (int32_t i = 0; i < spriteCount && i < kSpriteTableSize; ++i) {
        const Sprite* s = sprites[i].get();
        if (s && s->visible && s->surface) SpriteInvalidate(lock.token(), *s);
    }
    return true;
}

uint8_t GraphicLayer::VisibleSet(uint8_t value) {
    // The compositor reads the flag under the frame lock.
    FrameLockGuard lock;
    visible = value;
    Invalidate();
    return visible;
}

bool GraphicLayer::MoveTo(int32_t newX, int32_t newY) {
    FrameLockGuard lock;
    Invalidate();
    x = newX;
    y = newY;
    Invalidate();
    return true;
}

bool GraphicLayer::ImageLoad(const char* fileName, const char* maskFileName) {
    if (!fileName) return false;
    return SurfaceLoadShown(*image, fileName, maskFileName);
}

bool GraphicLayer::ImageNamesSet(const char* fileName, const char* maskFileName) {
    SurfaceFileNameSet(*image, fileName);
    if (maskFileName) SurfaceAlphaFileNameSet(*image, maskFileName);
    return true;
}

bool GraphicLayer::MaskPrepare(int32_t width, int32_t height) {
    drawThroughMask = 0;
    if (mask.kind != kSurfaceEmpty && (mask.width != width || mask.height != height))
        SurfaceRelease(mask);
    if (mask.kind != kSurfaceEmpty) return true;
    return SurfaceCreate(mask, width, height, 32);
}

bool GraphicLayer::TextCursorReset() {
    penX = lastX = textRect.left;
    penY = lastY = textRect.top;
    return true;
}

int32_t GraphicLayer::SpriteLiveCount() const {
    int32_t n = 0;
    for (int32_t i = 0; i < spriteCount && i < kSpriteTableSize; ++i)
        if (sprites[i]) ++n;
    return n;
}

bool GraphicLayer::SpriteTableFull() const {
    return spriteCount < 0 || spriteCount > kSpriteTableSize - 1;
}

// ---- GraphicLayerList ----

const SystemData& GraphicLayerListSettings(const GraphicLayerList* list) {
    static const SystemData defaults;
    return list && list->system ? *list->system : defaults;
}

GraphicLayerList::GraphicLayerList() = default;

GraphicLayerList::~GraphicLayerList() {
    DeleteAll();
}

int32_t GraphicLayerList::ScreenWidth() const {
    return screenWidth > 0 ? screenWidth : GraphicLayerListSettings(this).gameWidth.load();
}

int32_t GraphicLayerList::ScreenHeight() const {
    return screenHeight > 0 ? screenHeight : GraphicLayerListSettings(this).gameHeight.load();
}

GraphicLayer* GraphicLayerList::Create(int32_t number) {
    FrameLockGuard lock;
    auto owned = std::make_unique<GraphicLayer>();
    GraphicLayer* layer = owned.release();  // the list owns its layers through the links
    layer->number = number;
    layer->owner = this;
    GraphicLayer* after = first;
    while (after && after->number <= number) after = after->next;
    if (!after) {
        layer->previous = last;
        if (last)
            last->next = layer;
        else
            first = layer;
        last = layer;
    } else {
        layer->next = after;
        layer->previous = after->previous;
        if (after->previous)
            after->previous->next = layer;
        else
            first = layer;
        after->previous = layer;
    }
    return layer;
}

GraphicLayer* GraphicLayerList::Find(int32_t number) const {
    for (GraphicLayer* l = first; l; l = l->next)
        if (l->number == number) return l;
    return nullptr;
}

bool GraphicLayerList::Delete(int32_t number) {
    FrameLockGuard lock;
    GraphicLayer* layer = Find(number);
    if (!layer) return true;
    const Surface* picture = layer->image.get();
    for (GraphicLayer* l = first; l; l = l->next) {
        for (int32_t i = 0; i < l->spriteCount && i < kSpriteTableSize; ++i) {
            Sprite* s = l->sprites[i].get();
            if (s && s->surface == picture) {
                s->surface = nullptr;
                s->surfaceOwner.reset();
            }
        }
    }
    if (layer->previous)
        layer->previous->next = layer->next;
    else
        first = layer->next;
    if (layer->next)
        layer->next->previous = layer->previous;
    else
        last = layer->previous;
    std::unique_ptr<GraphicLayer> owned(layer);
    owned.reset();
    return true;
}

bool GraphicLayerList::DeleteAll() {
    FrameLockGuard lock;
    GraphicLayer* chain = first;
    first = last = nullptr;
    while (chain) {
        std::unique_ptr<GraphicLayer> owned(chain);
        chain = chain->next;
    }
    return true;
}

bool GraphicLayerList::TextRedrawAll() {
    FrameLockGuard lock;
    for (GraphicLayer* l = first; l; l = l->next)
        for (int32_t i = 0; i < l->spriteCount && i < kSpriteTableSize; ++i)
            if (Sprite* s = l->sprites[i].get())
                SpriteTextRedraw(*s, &GraphicLayerListSettings(this));
    return true;
}

bool GraphicLayerList::AnyMasked() {
    FrameLockGuard lock;
    for (GraphicLayer* l = first; l; l = l->next)
        if (l->drawThroughMask) return true;
    return false;
}

void GraphicLayerList::DirtyUnion(const FrameLocked&, const SurfaceRect& rect) {
    if (RectEmpty(rect)) return;
    if (RectEmpty(dirty)) {
        dirty = rect;
        return;
    }
    dirty.left = std::min(dirty.left, rect.left);
    dirty.top = std::min(dirty.top, rect.top);
    dirty.right = std::max(dirty.right, rect.right);
    dirty.bottom = std::max(dirty.bottom, rect.bottom);
}

void GraphicLayerList::Invalidate(const FrameLocked& lock, int32_t left, int32_t top, int32_t right,
                                  int32_t bottom) {
    DirtyUnion(lock, SurfaceRect{left, top, right, bottom});
}

void GraphicLayerList::InvalidateAll(const FrameLocked& lock) {
    Invalidate(lock, 0, 0, ScreenWidth(), ScreenHeight());
}

bool GraphicLayerList::CacheRelease() {
    FrameLockGuard lock;
    cache.reset();
    cacheNumber = 0;
    return true;
}

}  // namespace vexa

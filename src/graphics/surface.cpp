#include "graphics/surface.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/lock_order.h"

namespace vexa {

namespace {

std::atomic<SurfaceTilesFreeHook> g_tilesFreeHook{nullptr};

// Number of words a plane of this size needs, or 0 when the size is not one
// we make (non-positive, beyond the limits).
size_t PlaneWords(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > kSurfaceMaxSide || height > kSurfaceMaxSide) return 0;
    const int64_t pixels = int64_t{width} * height;
    if (pixels > kSurfaceMaxPixels) return 0;
    return static_cast<size_t>(pixels);
}

bool MakePlane(std::vector<uint32_t>& plane, int32_t width, int32_t height) {
    plane.clear();
    plane.shrink_to_fit();
    const size_t words = PlaneWords(width, height);
    if (words == 0) return false;
    try {
        plane.assign(words, 0u);
    } catch (const std::bad_alloc&) {
        plane.clear();
        return false;
    }
    return true;
}

void FreePlane(std::vector<uint32_t>& plane) {
    std::vector<uint32_t>().swap(plane);
}

}  // namespace

SurfaceTilesFreeHook SurfaceTilesSetFreeHook(SurfaceTilesFreeHook hook) {
    return g_tilesFreeHook.exchange(hook);
}

void SurfaceTilesDeleter::operator()(SurfaceTiles* tiles) const {
    if (tiles == nullptr) return;
    SurfaceTilesFreeHook hook = g_tilesFreeHook.load();
    // Tiles are only ever made by the renderer after it installed its hook;
    // without one there is nothing that could free them.
    if (hook != nullptr) hook(tiles);
}

bool FrameRecordIsZero(const FrameRecord& r) {
    return r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0 && r.duration == 0 &&
           r.mode == 0 && r.reserved == 0 && r.command == 0;
}

Surface::Surface() {
    SurfaceConstruct(*this);
}

Surface::~Surface() {
    SurfaceDestroy(*this);
}

SurfaceList& SurfaceListGet() {
    // Built on first use: process-wide Surfaces are constructed during static
    // initialisation, in no particular order with this file.
    static SurfaceList list;
    return list;
}

void SurfaceListForEach(const std::function<void(Surface&)>& fn) {
    SurfaceList& list = SurfaceListGet();
    RankedGuard guard(list.lock, LockRank::SurfaceList);
    for (Surface* s : list.items) fn(*s);
}

size_t SurfaceListCount(const Surface* surface) {
    SurfaceList& list = SurfaceListGet();
    RankedGuard guard(list.lock, LockRank::SurfaceList);
    return static_cast<size_t>(std::count(list.items.begin(), list.items.end(), surface));
}

void SurfaceConstruct(Surface& s) {
    s.kind = kSurfaceEmpty;
    FreePlane(s.color);
    FreePlane(s.alpha);
    s.drawMode = kSurfaceDrawNormal;
    s.depth = 0;
    s.height = 0;
    s.width = 0;
    s.fileName.clear();
    s.alphaFileName.clear();
    SurfaceCharacterTableClear(s.cells);
    s.tiles.reset();
    s.changeCount = 0;
    // The count starts again: a copy made at an old count must not match.
    s.greyAlpha = SurfaceGreyAlpha{};
    SurfaceList& list = SurfaceListGet();
    RankedGuard guard(list.lock, LockRank::SurfaceList);
    list.items.push_back(&s);
}

void SurfaceDestroy(Surface& s) {
    {
        SurfaceList& list = SurfaceListGet();
        RankedGuard guard(list.lock, LockRank::SurfaceList);
        list.items.erase(std::remove(list.items.begin(), list.items.end(), &s), list.items.end());
    }
    SurfaceRelease(s);
    s.tiles.reset();
    SurfaceCharacterTableClear(s.cells);
}

bool SurfaceRelease(Surface& s) {
    s.kind = kSurfaceEmpty;
    FreePlane(s.color);
    FreePlane(s.alpha);
    s.fileName.clear();
    s.alphaFileName.clear();
    s.tiles.reset();
    s.greyAlpha = SurfaceGreyAlpha{};
    ++s.changeCount;
    return true;
}

bool SurfaceCreate(Surface& s, int32_t width, int32_t height, int32_t depth) {
    SurfaceRelease(s);
    s.width = width;
    s.height = height;
    s.depth = depth;
    // Every pixel loop works on 32-bit words; another depth would be read
    // wrongly by all of them.
    if (depth != 32) return false;
    if (!MakePlane(s.color, width, height)) return false;
    s.kind = kSurfaceColor;
    return true;
}

bool SurfaceBufferCreate(Surface& s, int32_t width, int32_t height, int32_t depth) {
    return SurfaceCreate(s, width, height, depth);
}

bool SurfaceAlphaCreate(Surface& s) {
    // The old plane goes whatever its form, so a second call never leaks.
    FreePlane(s.alpha);
    ++s.changeCount;
    if (s.depth != 32) return false;
    return MakePlane(s.alpha, s.width, s.height);
}

bool SurfaceAlphaClear(Surface& s) {
    if (s.kind != kSurfaceAlpha && s.kind != kSurfaceAdditive && s.kind != kSurfaceSubtractive) {
        return true;
    }
    if (!SurfaceHasAlpha(s)) return true;
    std::fill(s.alpha.begin(), s.alpha.end(), 0xFFFFFFFFu);
    ++s.changeCount;
    return true;
}

bool SurfaceFill(Surface& s, uint32_t colorRgb) {
    if (!SurfaceHasColor(s)) return false;
    std::fill(s.color.begin(), s.color.end(), SurfaceColorFromRgb(colorRgb) & 0x00FFFFFFu);
    ++s.changeCount;
    return true;
}

bool SurfaceFillRect(Surface& s, const SurfaceRect& rect, uint32_t colorRgb) {
    if (s.kind != kSurfaceColor && s.kind != kSurfaceAlpha && s.kind != kSurfaceAdditive &&
        s.kind != kSurfaceSubtractive) {
        return true;
    }
    if (!SurfaceHasColor(s)) return false;
    const int32_t left = std::max(rect.left, 0);
    const int32_t top = std::max(rect.top, 0);
    const int32_t right = std::min(rect.right, s.width);
    const int32_t bottom = std::min(rect.bottom, s.height);
    if (left >= right || top >= bottom) return true;
    const uint32_t pixel = SurfaceColorFromRgb(colorRgb) & 0x00FFFFFFu;
    for (int32_t y = top; y < bottom; ++y) {
        uint32_t* row = s.color.data() + static_cast<size_t>(s.height - 1 - y) * s.width;
        std::fill(row + left, row + right, pixel);
    }
    ++s.changeCount;
    return true;
}

bool SurfacePlaneSwap(Surface& s) {
    // Also without an alpha plane: drawing meant for the alpha plane then
    // finds no plane instead of landing in the colour, and the swap back
    // restores the colour.
    s.color.swap(s.alpha);
    ++s.changeCount;
    return true;
}

void SurfaceFileNameSet(Surface& s, const char* name) {
    s.fileName = name != nullptr ? name : "";
}

void SurfaceAlphaFileNameSet(Surface& s, const char* name) {
    s.alphaFileName = name != nullptr ? name : "";
}

void SurfaceTouch(Surface& s) {
    ++s.changeCount;
}

bool SurfaceHasColor(const Surface& s) {
    return !s.color.empty() && s.width > 0 && s.height > 0 &&
           s.color.size() == static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
}

bool SurfaceHasAlpha(const Surface& s) {
    return !s.alpha.empty() && s.width > 0 && s.height > 0 &&
           s.alpha.size() == static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
}

bool SurfaceDCBegin(SurfaceDC& dc, Surface& s, std::vector<uint32_t>& plane) {
    dc = SurfaceDC{};
    if (plane.empty() || s.width <= 0 || s.height <= 0 ||
        plane.size() != static_cast<size_t>(s.width) * static_cast<size_t>(s.height)) {
        return false;
    }
    dc.pixels = plane.data();
    dc.width = s.width;
    dc.height = s.height;
    dc.stride = s.width;
    return true;
}

void SurfaceDCEnd(SurfaceDC& dc, Surface& s) {
    if (dc.pixels != nullptr) ++s.changeCount;
    dc = SurfaceDC{};
}

void SurfaceLockBegin(SurfaceLockDesc& desc, uint32_t* pixels) {
    desc = SurfaceLockDesc{};
    desc.pixels = pixels;
}

void SurfaceCharacterTableClear(CharacterTable& table) {
    std::vector<FrameRecord>().swap(table.records);
    std::vector<int32_t>().swap(table.firstRecord);
    std::vector<int32_t>().swap(table.recordCount);
}

bool SurfaceCharacterTableSet(CharacterTable& table, const uint8_t* records, size_t size) {
    SurfaceCharacterTableClear(table);
    const size_t count = records != nullptr ? size / sizeof(FrameRecord) : 0;
    // Record indexes are 32-bit in sprites and save files.
    const size_t limit = static_cast<size_t>(INT32_MAX) / sizeof(FrameRecord);
    table.records.resize(std::min(count, limit));
    for (size_t i = 0; i < table.records.size(); ++i) {
        int32_t fields[8];
        std::memcpy(fields, records + i * sizeof(FrameRecord), sizeof(fields));
        FrameRecord& r = table.records[i];
        r.x = fields[0];
        r.y = fields[1];
        r.width = fields[2];
        r.height = fields[3];
        r.duration = fields[4];
        r.mode = fields[5];
        r.reserved = fields[6];
        r.command = fields[7];
    }
    // Each character is a run of non-zero records; zero records end runs and
    // are otherwise passed over, so no character is empty and every index
    // stays inside the table.
    const int32_t n = table.RecordCount();
    int32_t i = 0;
    while (i < n) {
        if (FrameRecordIsZero(table.records[i])) {
            ++i;
            continue;
        }
        const int32_t first = i;
        while (i < n && !FrameRecordIsZero(table.records[i])) ++i;
        table.firstRecord.push_back(first);
        table.recordCount.push_back(i - first);
    }
    return true;
}

}  // namespace vexa

// Whole image loads: the bytes from the archives or the disk, the error log,
// the silent second attempt and the player's Abort/Retry/Ignore box.

#include "graphics/image_load.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/file_reader.h"
#include "core/frame_thread.h"
#include "graphics/image_decode.h"
#include "platform/files.h"
#include "platform/messagebox.h"

namespace vexa {

namespace {

// No picture a Surface can hold needs a bigger file; larger files are not
// read into memory at all.
constexpr int64_t kImageFileMax = int64_t{512} << 20;

constexpr uint32_t kColorDecodeCode = 1001;
constexpr uint32_t kAlphaDecodeCode = 1002;

// Start-up installs the program's orderly stop; until then Abort gives the
// load up as Ignore does.
std::atomic<ImageAbortHandler> g_abortHandler{nullptr};

enum class Fetch { Ok, NotFound, Unreadable };

Fetch FetchFile(const char* name, std::vector<uint8_t>& out) {
    out.clear();
    if (ArchiveReadFileVector(name, out)) return Fetch::Ok;
    out.clear();
    FileReader reader;
    if (!reader.OpenLimited(name, true)) return Fetch::NotFound;
    const int64_t size = reader.GetSize();
    if (size < 0) return Fetch::Unreadable;
    if (size > kImageFileMax) {
        ImageFail("file too large for a picture");
        return Fetch::Unreadable;
    }
    try {
        out.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ImageFail("not enough memory to read the file");
        return Fetch::Unreadable;
    }
    if (size > 0 && reader.Read(out.data(), static_cast<uint32_t>(size)) != size) {
        ImageFail("file read error");
        return Fetch::Unreadable;
    }
    return Fetch::Ok;
}

void AppendErrorLog(const char* format, const char* name) {
    const std::string path = platform::PathForCreate("error.log").string();
    FILE* f = std::fopen(path.c_str(), "a+");
    if (f == nullptr) return;  // no log: the line is dropped
    std::fprintf(f, format, name);
    std::fclose(f);
}

// The box after the second failed attempt; true when the player wants the
// load tried again.
bool AskAfterDecodeFailure(const char* name, uint32_t code) {
    char text[2048];
    std::snprintf(text, sizeof(text), "filename:%s\nerrorcode:%x\n\nerrorcomment:%s", name, code,
                  " graphic format decode error(data broken or file read error)");
    const platform::MbResult answer = platform::MessageBoxShow(
        text, "File Access Error", platform::MbButtons::AbortRetryIgnore, platform::MbIcon::Stop);
    if (answer == platform::MbResult::Retry) return true;
    if (answer == platform::MbResult::Abort) {
        ImageAbortHandler handler = g_abortHandler.load();
        if (handler != nullptr) handler();
    }
    return false;
}

bool DecodeAlpha(Surface& s, const char* name, const std::vector<uint8_t>& bytes) {
    ImageClearError();
    const uint8_t* p = bytes.data();
    const size_t n = bytes.size();
    switch (ImageFormOf(p, n)) {
        case ImageForm::Bmp:
            SurfaceAlphaFileNameSet(s, name);
            return SurfaceAlphaLoadBmp(s, p, n);
        case ImageForm::Vxg: {
            // The container replaces the whole Surface; the colour file's name
            // stays, so a reload by the two names gives this picture again.
            std::string colourName = s.fileName;
            const bool ok = SurfaceLoadVxg(s, p, n);
            s.fileName = std::move(colourName);
            SurfaceAlphaFileNameSet(s, name);
            return ok;
        }
        case ImageForm::Png:
            SurfaceAlphaFileNameSet(s, name);
            return SurfaceAlphaLoadPng(s, p, n);
        default:  // "GNP" only inside a container
            return ImageFail("unknown alpha picture format");
    }
}

}  // namespace

ImageAbortHandler ImageSetAbortHandler(ImageAbortHandler handler) {
    return g_abortHandler.exchange(handler);
}

namespace {

// One whole load: `begin`, fetch, `decode`, and on a decode failure one
// silent second attempt, then the player's box as often as Retry is chosen.
// A file found nowhere is logged with `logFormat` and asks nothing.
template <class Begin, class Decode>
bool LoadWithRetries(const char* name, const char* logFormat, uint32_t code, Begin begin,
                     Decode decode) {
    bool secondAttempt = false;
    std::vector<uint8_t> bytes;
    for (;;) {
        begin();
        const Fetch fetched = FetchFile(name, bytes);
        if (fetched == Fetch::NotFound) {
            AppendErrorLog(logFormat, name);
            return false;
        }
        const bool ok = decode(fetched == Fetch::Ok, bytes);
        std::vector<uint8_t>().swap(bytes);
        if (ok) return true;
        if (!secondAttempt) {
            secondAttempt = true;
            continue;
        }
        if (!AskAfterDecodeFailure(name, code)) return false;
    }
}

}  // namespace

bool SurfaceLoad(Surface& s, const char* name) {
    if (name == nullptr) name = "";
    return LoadWithRetries(
        name, "Graphic Access Error[%s]\n", kColorDecodeCode, [&] { SurfaceRelease(s); },
        [&](bool fetched, const std::vector<uint8_t>& bytes) {
            const bool ok = fetched && SurfaceLoadFromMemory(s, bytes.data(), bytes.size());
            SurfaceFileNameSet(s, name);
            return ok;
        });
}

bool SurfaceAlphaLoad(Surface& s, const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    return LoadWithRetries(
        name, "AlphaGraphic Access Error[%s]\n", kAlphaDecodeCode, [] {},
        [&](bool fetched, const std::vector<uint8_t>& bytes) {
            return fetched && DecodeAlpha(s, name, bytes);
        });
}

Surface& SystemGraphicSurface() {
    static Surface surface;
    return surface;
}

bool SystemGraphicLoad() {
    return SurfaceLoad(SystemGraphicSurface(), "system.vxg");
}

Surface& GraphicFontSurface() {
    static Surface surface;
    return surface;
}

Surface& OriginalFontSurface() {
    static Surface surface;
    return surface;
}

void SurfaceLoadKept(const Surface& shown, Surface& fresh) {
    fresh.width = shown.width;
    fresh.height = shown.height;
    fresh.depth = shown.depth;
    fresh.drawMode = shown.drawMode;
    fresh.cells = shown.cells;
}

bool SurfaceLoadShown(Surface& shown, const char* name, const char* maskName) {
    Surface fresh;
    {
        FrameLockGuard lock;
        SurfaceLoadKept(shown, fresh);
    }
    const bool loaded = SurfaceLoad(fresh, name);
    if (loaded && maskName) SurfaceAlphaLoad(fresh, maskName);
    FrameLockGuard lock;
    SurfaceSwap(shown, fresh);
    // The old picture's planes and GPU tiles go while the lock is held, as
    // they did when a load replaced them in place.
    SurfaceRelease(fresh);
    return loaded;
}

bool GraphicFontSurfaceLoad(const char* name) {
    return SurfaceLoadShown(GraphicFontSurface(), name, nullptr);
}

bool OriginalFontSurfaceLoad(const char* name) {
    return SurfaceLoadShown(OriginalFontSurface(), name, nullptr);
}

}  // namespace vexa

/*
 * Turns the running engine into a save file and back. The slot, comment and named writers all end
 * in SaveDataWriteFile, which hides the mode icons, has SaveDataBuild lay out the bytes in memory,
 * and puts them on disk with SaveFileReplace. SaveDataLoadFile goes the other way: it reads the
 * whole file, checks its ranges, restores the state image, and only then sets the texts, the
 * history and slot 0. The header's offsets and sizes are the link between the two sides. Slot 0 is
 * shared by all saves: with select points enabled, other saves carry a copy of it and loading
 * writes that copy back.
 */
#include "save/save_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/frame_thread.h"
#include "core/not_built.h"
#include "core/system_data.h"
#include "graphics/blit.h"
#include "graphics/compositor.h"
#include "graphics/display_device.h"
#include "graphics/gpu_device.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_load.h"
#include "graphics/layer_list_state.h"
#include "graphics/surface.h"
#include "message/message_state.h"
#include "message/modes.h"
#include "platform/files.h"
#include "platform/window.h"
#include "save/save_history.h"
#include "save/save_slots.h"
#include "save/state_image.h"
#include "script/script_frame.h"

namespace vexa {

namespace {

// The offset the next appended block will get, so it must be taken before the append. Header words
// hold 32 bits, hence the narrowing.
uint32_t Position(const std::vector<uint8_t>& b) {
    return static_cast<uint32_t>(b.size());
}

// Appends the text, cut to `max` bytes, with its NUL; its length (NUL
// counted).
uint32_t AppendText(std::vector<uint8_t>& b, std::string_view text, size_t max) {
    text = text.substr(0, std::min(text.size(), max));
    // A NUL inside the text ends it, because SaveTextAt stops at the first one: "ab", NUL, "cd" is
    // stored as three bytes and returns 3. Without a NUL, find gives npos and min keeps the full
    // length. Empty text still stores one byte and returns 1.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return static_cast<uint32_t>(text.size() + 1);
}

void ModeIconsHideAll(ScriptEngine& engine) {
    MessageHooks& hooks = MessageHooksGlobal();
    if (hooks.modeIconsSync)
        hooks.modeIconsSync(engine, false, false, false);
    else
        MessageNotBuilt("the mode icons");
    if (hooks.alreadyIconShow) hooks.alreadyIconShow(engine, false);
}

// The thumbnail: the shown picture (in GPU mode the composed one, which the
// renderer reads back into it) stretched to the thumbnail size, as a BMP.
std::vector<uint8_t> ThumbnailBmp(ScriptEngine& engine) {
    const SaveSlotState& settings = SaveSlotStateOf(engine);
    Surface thumb;
    std::vector<uint8_t> bmp;
    // A zero or negative setting becomes one pixel. If the surface cannot be made, the empty
    // result gives a thumbnail of size 0 and the save goes on without a picture.
    if (!SurfaceCreate(thumb, std::max(1, settings.thumbnailWidth),
                       std::max(1, settings.thumbnailHeight), 32))
        return bmp;
    {
        // The frame lock covers only the copy from the shown picture; the BMP is encoded after it
        // is released. With no window, picture or colour data the copy is skipped and the
        // thumbnail is still encoded.
        FrameLockGuard hold;
        if (classWindow* window = EngineGameWindow(engine)) {
            if (LayerPicture* picture = WindowLayerPicture(*window)) {
                const Surface& shown = GpuInUse() ? picture->composed : picture->shown;
                if (SurfaceHasColor(shown))
                    SurfaceStretchBlit(thumb, 0, 0, thumb.width, thumb.height, shown, 0, 0,
                                       shown.width, shown.height);
            }
        }
    }
    SurfaceSaveBmp(thumb, bmp);
    return bmp;
}

// SaveDataLoadFile calls this on each way out, failures included, because the icons and layer
// masks have changed by then.
void ScreenRedraw(ScriptEngine& engine) {
    if (classWindow* window = EngineGameWindow(engine)) {
        window->InvalidateAllLocked();
        window->PresentLocked();
    }
}

void CaptionSet(ScriptEngine& engine, const std::string& caption) {
    classWindow* window = EngineGameWindow(engine);
    if (!window) return;
    // SaveDataBuild takes the caption from this field, so it is set even when there is no native
    // window yet. The lambda holds its own copy of the caption.
    window->title = caption;
    if (platform::NativeWindow* handle = window->handle.load()) {
        platform::WindowThreadCall([handle, caption]() -> intptr_t {
            platform::WindowTitleSet(handle, caption);
            return 0;
        });
    }
}

// A size of 0 passes with whatever offset it has, so a file without the block is still accepted.
bool InsideOrEmpty(std::span<const uint8_t> file, const SaveDataHeader& h, size_t offsetField,
                   size_t sizeField) {
    return SaveRangeInside(file, h.At(offsetField), h.At(sizeField));
}

}  // namespace

SaveDataHeader SaveHeaderParse(std::span<const uint8_t> file) {
    SaveDataHeader h;
    if (file.size() < kSaveHeaderSize) return h;
    uint32_t stored = 0;
    std::memcpy(&stored, file.data() + kSaveFieldHeaderSize, 4);
    // Whole words only, and at most 18, which keeps both the array and the file reads in range. A
    // stored size of 72 gives 18 words; 64 gives 16, leaving the caption fields at 64 and 68 zero;
    // 70 gives 17.
    const size_t take = std::min<size_t>(stored, kSaveHeaderSize) / 4;
    for (size_t i = 0; i < take; ++i) {
        const uint8_t* p = file.data() + 4 * i;
        h.words[i] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    return h;
}

// Writes the lowest byte first whatever the machine's byte order: 72 becomes 48 00 00 00 in hex. A
// buffer shorter than the header is left unchanged.
void SaveHeaderStore(const SaveDataHeader& header, std::span<uint8_t> file) {
    if (file.size() < kSaveHeaderSize) return;
    for (size_t i = 0; i < header.words.size(); ++i)
        for (size_t k = 0; k < 4; ++k)
            file[4 * i + k] = static_cast<uint8_t>(header.words[i] >> (8 * k));
}

bool SaveMagicMatches(std::span<const uint8_t> file) {
    // The length test comes first so that memcmp cannot read past a short file.
    return file.size() >= 7 && std::memcmp(file.data(), kSaveMagic, 7) == 0;
}

bool SaveRangeInside(std::span<const uint8_t> file, uint32_t offset, uint32_t size) {
    if (size == 0) return true;
    // Subtracting avoids the 32-bit wrap of offset + size: 0xFFFFFFF0 + 0x20 would come out as
    // 0x10 and look valid. The first test keeps the subtraction from going below zero. In a
    // 100-byte file, offset 90 with size 10 passes and size 11 fails.
    return offset <= file.size() && size <= file.size() - offset;
}

std::string SaveTextAt(std::span<const uint8_t> file, uint32_t offset, uint32_t length) {
    if (offset >= file.size()) return {};
    // The read is bounded by both the stated length and the file's end, so text without a NUL
    // cannot run past the buffer.
    const size_t take = std::min<size_t>(length, file.size() - offset);
    const char* p = reinterpret_cast<const char*>(file.data() + offset);
    return std::string(p, strnlen(p, take));
}

std::string SaveDataFileName(const SystemData& system, int32_t n) {
    char name[32];
    // Pads to at least three digits: 7 gives savedata.007 and 1234 gives savedata.1234. The
    // longest int32_t value needs 21 bytes with its NUL, so the buffer is large enough.
    std::snprintf(name, sizeof name, "savedata.%.3d", n);
    return system.SaveDataDirectory + name;
}

std::string SaveFolderFileName(const SystemData& system, const std::string& name) {
    // No separator is added, so a non-empty directory string must end with its own.
    return system.SaveDataDirectory + name;
}

std::vector<uint8_t> SaveDataBuild(ScriptEngine& engine, const std::string& path,
                                   const char* comment) {
    SystemData& system = ScriptEngineSystem(engine);
    SaveDataHeader h;
    std::memcpy(h.words.data(), kSaveMagic, sizeof kSaveMagic);
    h.Set(kSaveFieldHeaderSize, kSaveHeaderSize);

    // Reserves the header's space, so the first block starts at 72 and an offset of 0 can mean
    // "not present". From here the vector only grows, which keeps each recorded offset valid.
    std::vector<uint8_t> file(kSaveHeaderSize, 0);
    h.Set(kSaveFieldCommentOffset, Position(file));
    h.Set(kSaveFieldCommentLength, AppendText(file, comment ? comment : "", kSaveCommentMax));
    // Without an index text both fields stay 0, which the loader reads as none. An empty text is
    // stored as a lone NUL and so comes back as empty, not as missing.
    if (engine.indexText) {
        h.Set(kSaveFieldIndexOffset, Position(file));
        h.Set(kSaveFieldIndexLength, AppendText(file, *engine.indexText, std::string::npos));
    }
    classWindow* window = EngineGameWindow(engine);
    h.Set(kSaveFieldCaptionOffset, Position(file));
    h.Set(kSaveFieldCaptionLength,
          AppendText(file, window ? window->title : std::string(), kSaveCaptionMax));

    const std::vector<uint8_t> thumb = ThumbnailBmp(engine);
    h.Set(kSaveFieldThumbnailOffset, Position(file));
    file.insert(file.end(), thumb.begin(), thumb.end());
    h.Set(kSaveFieldThumbnailSize, static_cast<uint32_t>(thumb.size()));

    const uint32_t stateAt = Position(file);
    // The image is appended to the file itself, not built apart and copied in, because its inner
    // positions count from the start of the file. Inserting bytes ahead of it afterwards would
    // break them.
    StateImageWrite(engine, &file);
    h.Set(kSaveFieldStateOffset, stateAt);
    h.Set(kSaveFieldStateSize, Position(file) - stateAt);

    const uint32_t historyAt = Position(file);
    // The offset and size are set even when nothing is appended; the size is then 0 and the loader
    // skips the block.
    if (system.SaveDataIntoHistoryData.load()) {
        if (auto entries = SaveHistoryLinkGlobal().entries)
            SaveHistoryBlockAppend(entries(engine), &file);
        else
            NotBuiltSkipped("saving the history ring into a save file");
    }
    h.Set(kSaveFieldHistoryOffset, historyAt);
    h.Set(kSaveFieldHistorySize, Position(file) - historyAt);

    if (system.SelectPointSaveDataEnable.load()) {
        const uint32_t extraAt = Position(file);
        const std::string slot0 = SaveDataFileName(system, 0);
        std::vector<uint8_t> select;
        // Slot 0 is not embedded in itself. If it cannot be read, the size stays 0 and loading
        // this save writes no select point.
        if (path != slot0 && SaveFileReadWhole(slot0, &select))
            file.insert(file.end(), select.begin(), select.end());
        h.Set(kSaveFieldExtraOffset, extraAt);
        h.Set(kSaveFieldExtraSize, Position(file) - extraAt);
    }
    // Comes last, when all offsets and sizes are known, and fills the 72 bytes reserved at the
    // start.
    SaveHeaderStore(h, file);
    return file;
}

bool SaveFileReplace(const std::string& path, std::span<const uint8_t> bytes) {
    platform::FileReplacer out;
    if (!out.Begin(path)) return false;
    if (!out.Write(bytes.data(), bytes.size())) return false;
    return out.Commit();
}

bool SaveFileReadWhole(const std::string& path, std::vector<uint8_t>* out) {
    platform::NativeFile f;
    if (!f.OpenRead(path, platform::Share::Read)) return false;
    const int64_t size = f.Size();
    if (size < 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A short read counts as a failure, while an empty file succeeds with no bytes. `out` is
    // assigned only after a full read, so a failure leaves the caller's vector as it was.
    if (size > 0 && f.Read(bytes.data(), bytes.size()) != size) return false;
    *out = std::move(bytes);
    return true;
}

bool SaveDataWriteFile(const std::string& path, ScriptEngine& engine, const char* comment) {
    // Must come before the build, since the thumbnail is copied from the shown picture.
    ModeIconsHideAll(engine);
    const std::vector<uint8_t> file = SaveDataBuild(engine, path, comment);
    const bool written = SaveFileReplace(path, file);
    if (!written)
        std::fprintf(stderr, "vexa: the save file %s could not be written; the old one stays\n",
                     path.c_str());
    // Runs after a failed write too, so the icons do not stay hidden.
    ModeIconsSyncNow(engine);
    return written;
}

bool SaveDataWriteSlot(int32_t n, ScriptEngine& engine) {
    return SaveDataWriteFile(SaveDataFileName(ScriptEngineSystem(engine), n), engine, nullptr);
}

bool SaveDataWriteSlotComment(int32_t n, ScriptEngine& engine, const char* comment) {
    return SaveDataWriteFile(SaveDataFileName(ScriptEngineSystem(engine), n), engine, comment);
}

bool SaveDataWriteNamed(const std::string& name, ScriptEngine& engine, const char* comment) {
    return SaveDataWriteFile(SaveFolderFileName(ScriptEngineSystem(engine), name), engine, comment);
}

bool SaveDataLoadFile(const std::string& path, ScriptEngine& engine) {
    SystemData& system = ScriptEngineSystem(engine);
    system.autoMode = false;
    system.alreadySkipMode = false;
    ModeIconsHideAll(engine);
    if (GraphicLayerList* list = EngineLayerList(engine)) {
        FrameLockGuard hold;
        GraphicLayerListMaskReleaseAll(*list);
    }

    std::vector<uint8_t> bytes;
    // A file of exactly 72 bytes has a header but no state, so it is refused as well. After a
    // failed read `bytes` is still empty, and the "too short" line is not printed.
    if (!SaveFileReadWhole(path, &bytes) || bytes.size() <= kSaveHeaderSize) {
        if (!bytes.empty())
            std::fprintf(stderr, "vexa: the save file %s is too short; not loaded\n", path.c_str());
        ScreenRedraw(engine);
        return false;
    }
    const std::span<const uint8_t> file(bytes);
    const SaveDataHeader h = SaveHeaderParse(file);

    // Everything is checked before anything changes, so a damaged file
    // leaves the game as it was.
    std::vector<SaveHistoryRecord> history;
    const bool intoHistory = system.SaveDataIntoHistoryData.load();
    const bool selectPoint = system.SelectPointSaveDataEnable.load();
    // The extra test on the state offset is needed because a size of 0 passes with any offset; it
    // keeps the slice taken below inside the file. The index and caption are not checked here,
    // since SaveTextAt limits its own reads.
    bool sound = InsideOrEmpty(file, h, kSaveFieldHistoryOffset, kSaveFieldHistorySize) &&
                 InsideOrEmpty(file, h, kSaveFieldExtraOffset, kSaveFieldExtraSize) &&
                 InsideOrEmpty(file, h, kSaveFieldStateOffset, kSaveFieldStateSize) &&
                 h.At(kSaveFieldStateOffset) < file.size();
    // The records are parsed into a local list before the state is restored, so a bad history
    // block stops the load while the engine still has its old state.
    if (sound && intoHistory && h.At(kSaveFieldHistorySize) > 0)
        sound = SaveHistoryBlockParse(
            file.subspan(h.At(kSaveFieldHistoryOffset), h.At(kSaveFieldHistorySize)), &history);
    if (sound) {
        // The image's own positions are absolute in the file; the image may
        // use no bytes beyond its stated size.
        const size_t imageEnd =
            static_cast<size_t>(h.At(kSaveFieldStateOffset)) + h.At(kSaveFieldStateSize);
        // The slice starts at byte 0 to keep the image's absolute positions valid: a state at 5000
        // with size 2000 passes the first 7000 bytes and the start 5000. This is the last step
        // that can refuse the load.
        sound = StateImageRestore(engine, file.first(imageEnd), h.At(kSaveFieldStateOffset));
    }
    if (!sound) {
        std::fprintf(stderr, "vexa: the save file %s is damaged; not loaded\n", path.c_str());
        ScreenRedraw(engine);
        return false;
    }

    if (h.At(kSaveFieldIndexOffset) != 0)
        engine.indexText = std::make_unique<std::string>(
            SaveTextAt(file, h.At(kSaveFieldIndexOffset), h.At(kSaveFieldIndexLength)));
    else
        engine.indexText.reset();
    CaptionSet(engine,
               SaveTextAt(file, h.At(kSaveFieldCaptionOffset), h.At(kSaveFieldCaptionLength)));

    // Clearing comes before the appends and also runs when history is not kept in saves, so
    // entries from before the load do not mix with the restored ones.
    if (ScriptHooksGlobal().historyClear) ScriptHooksGlobal().historyClear(engine);
    if (intoHistory) {
        if (auto append = SaveHistoryLinkGlobal().append) {
            for (SaveHistoryRecord& r : history) append(engine, std::move(r));
        } else if (!history.empty()) {
            NotBuiltSkipped("restoring the history ring from a save file");
        }
    }

    const std::string slot0 = SaveDataFileName(system, 0);
    // Done on each successful load, so a select point from the earlier play does not outlive it.
    // The embedded copy is unaffected because `file` views the bytes in memory.
    platform::FileDelete(slot0);
    // Offset or size 0 means the save carries no select point. A failed write here is only
    // reported; the state is already restored, so the load still counts as done.
    if (selectPoint && h.At(kSaveFieldExtraOffset) >= 1 && h.At(kSaveFieldExtraSize) >= 1 &&
        path != slot0) {
        if (!SaveFileReplace(slot0,
                             file.subspan(h.At(kSaveFieldExtraOffset), h.At(kSaveFieldExtraSize))))
            std::fprintf(stderr, "vexa: the select point %s could not be written\n", slot0.c_str());
    }
    ScreenRedraw(engine);
    return true;
}

bool SaveDataLoadSlot(int32_t n, ScriptEngine& engine) {
    return SaveDataLoadFile(SaveDataFileName(ScriptEngineSystem(engine), n), engine);
}

namespace {

using Args = ScriptArguments;

// Modes 1 and 2 are enough by themselves; otherwise the top script frame decides, and without a
// frame the answer is false.
bool DuringChoiceOrSystemScript(ScriptEngine& engine) {
    if (engine.selectionMode == 1 || engine.selectionMode == 2) return true;
    const ScriptFrame* top = ScriptEngineTop(engine);
    return top && top->systemScript;
}

std::unique_ptr<Value> SaveDataSaveCommand(ScriptEngine& e, int n, Args& a) {
    // A missing slot number means slot 0, the select point's slot. A missing or null comment
    // becomes empty text.
    const int32_t slot = n >= 1 ? ArgumentInteger(a, n, 0) : 0;
    const char* given = n >= 2 ? ArgumentText(a, n, 1) : nullptr;
    const std::string comment = given ? given : "";
    if (DuringChoiceOrSystemScript(e)) {
        // The state now is a choice's or a menu's; the one to keep is the
        // state before it, which "savedata.---" holds.
        const SystemData& system = ScriptEngineSystem(e);
        // The comment is changed only after the copy succeeded; otherwise it would be put on
        // whatever save the slot held before.
        if (SaveDataSlotCopyFromFile(system, kSaveTemporaryName, slot))
            SaveDataSlotCommentChange(system, slot, comment.c_str());
    } else {
        SaveDataWriteSlotComment(slot, e, comment.c_str());
    }
    return nullptr;
}

std::unique_ptr<Value> IndexCommand(ScriptEngine& e, int n, Args& a) {
    // Clearing first means that `Index` without an argument, or with null text, removes the index
    // text, and later saves then leave its fields 0.
    e.indexText.reset();
    if (n >= 1) {
        if (const char* text = ArgumentText(a, n, 0))
            e.indexText = std::make_unique<std::string>(text);
    }
    return nullptr;
}

// The table has static storage, so the span returned by SaveFileCommands stays valid for the whole
// run.
constexpr CommandBinding kSaveFileCommands[] = {
    {"SaveDataSave", SaveDataSaveCommand},
    {"Index", IndexCommand},
};

}  // namespace

std::span<const CommandBinding> SaveFileCommands() {
    return kSaveFileCommands;
}

}  // namespace vexa

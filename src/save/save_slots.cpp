/*
 * Works on save files as wholes and offers this to scripts as commands. Reading pulls the display
 * texts and thumbnail out through the header's offset and length fields; changing appends a new
 * block and repoints two of those fields. Loading takes two steps: SaveDataLoad only records a
 * request and ends the window's waits, and SaveDataLoadServe does the work when the run loop calls
 * it. The command functions at the end check their arguments and pass on to the public functions
 * above them.
 */
#include "save/save_slots.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/class_window.h"
#include "core/clock.h"
#include "core/not_built.h"
#include "core/system_data.h"
#include "graphics/blit.h"
#include "graphics/gpu_device.h"
#include "graphics/image_load.h"
#include "graphics/layer_list_state.h"
#include "graphics/sprite_commands.h"
#include "graphics/surface.h"
#include "graphics/transition.h"
#include "message/message_state.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "save/save_file.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "sound/midi_player.h"

namespace vexa {

namespace {

// The size counts a terminating NUL: size 5 turns "abcdefg" into "abcd". Size 0 is handled first
// because size - 1 would wrap.
std::string CutTo(std::string text, size_t size) {
    if (size == 0) return {};
    if (text.size() > size - 1) text.resize(size - 1);
    return text;
}

// Reads the file to change, giving way to another writer: a file that is
// there but held is tried again 10 ms apart; a missing file fails at once,
// since waiting cannot make it appear.
bool ReadForChange(const std::string& path, std::vector<uint8_t>* bytes,
                   platform::FileReplacer* out) {
    // With 1001 tries and 10 ms after each failed one, a held file blocks the caller for about 10
    // seconds before the change is dropped. Abandon ends the failed attempt so that the next Begin
    // starts afresh. On success the replacer is still open, and the caller has to write and commit
    // it.
    for (int tries = 0; tries < kSlotChangeTries; ++tries) {
        if (!platform::PathIsFile(path)) return false;
        if (out->Begin(path) && SaveFileReadWhole(path, bytes)) return true;
        out->Abandon();
        ClockSleep(kSlotChangePauseMs);
    }
    return false;
}

bool AppendAndRepoint(const std::string& path, const std::vector<uint8_t>& block,
                      size_t offsetField, size_t sizeField, uint32_t sizeValue, bool needMagic) {
    platform::FileReplacer out;
    std::vector<uint8_t> bytes;
    if (!ReadForChange(path, &bytes, &out)) return false;
    if (bytes.size() < kSaveHeaderSize || (needMagic && !SaveMagicMatches(bytes))) return false;
    // The header is taken as it stands, all 72 bytes: only the two fields
    // change.
    SaveDataHeader h;
    for (size_t i = 0; i < h.words.size(); ++i) std::memcpy(&h.words[i], &bytes[4 * i], 4);
    // The offset is the file's size before the block is added, so this must come before the
    // insert. For a 5000-byte file and a 20-byte block the field becomes 5000 and the file 5020
    // bytes.
    h.Set(offsetField, static_cast<uint32_t>(bytes.size()));
    h.Set(sizeField, sizeValue);
    bytes.insert(bytes.end(), block.begin(), block.end());
    SaveHeaderStore(h, bytes);
    return out.Write(bytes.data(), bytes.size()) && out.Commit();
}

// The source is read completely before the target is touched, so a missing or unreadable source
// leaves the target as it was.
bool CopyOver(const std::string& from, const std::string& to) {
    std::vector<uint8_t> bytes;
    if (!SaveFileReadWhole(from, &bytes)) return false;
    return SaveFileReplace(to, bytes);
}

}  // namespace

bool SaveDataFileExists(const std::string& path, uint64_t* lastWrite) {
    uint64_t creation = 0, access = 0, write = 0;
    // Cleared first, so the caller gets 0 rather than an old value on either failure below.
    if (lastWrite) *lastWrite = 0;
    if (!platform::PathIsFile(path)) return false;
    if (!platform::FileTimesGet(path, &creation, &access, &write)) return false;
    if (lastWrite) *lastWrite = write;
    return true;
}

bool SaveDataExists(const SystemData& system, int32_t n, uint64_t* lastWrite) {
    return SaveDataFileExists(SaveDataFileName(system, n), lastWrite);
}

// The result tells only whether the file could be read. A file no longer than its header still
// returns true, with its write time set and the texts and thumbnail empty. A size of 0 skips that
// text, which lets the wrappers below ask for just the part they need.
bool SaveDataFileInfoRead(const std::string& path, size_t commentSize, size_t textSize,
                          SaveDataInfo* info) {
    SaveDataInfo result;
    std::vector<uint8_t> bytes;
    if (!SaveFileReadWhole(path, &bytes)) {
        if (info) *info = SaveDataInfo{};
        return false;
    }
    SaveDataFileExists(path, &result.lastWrite);
    if (bytes.size() > kSaveHeaderSize) {
        const std::span<const uint8_t> file(bytes);
        const SaveDataHeader h = SaveHeaderParse(file);
        if (h.At(kSaveFieldCommentLength) > 0 && commentSize > 0)
            result.comment = CutTo(
                SaveTextAt(file, h.At(kSaveFieldCommentOffset), h.At(kSaveFieldCommentLength)),
                commentSize);
        if (textSize >= 1) {
            if (h.At(kSaveFieldCaptionLength) > 0)
                result.text = CutTo(
                    SaveTextAt(file, h.At(kSaveFieldCaptionOffset), h.At(kSaveFieldCaptionLength)),
                    textSize);
            // Runs after the caption on purpose: when both lengths are set, the index text
            // replaces the caption.
            if (h.At(kSaveFieldIndexLength) > 0)
                result.text = CutTo(
                    SaveTextAt(file, h.At(kSaveFieldIndexOffset), h.At(kSaveFieldIndexLength)),
                    textSize);
        }
        const uint32_t at = h.At(kSaveFieldThumbnailOffset);
        const uint32_t size = h.At(kSaveFieldThumbnailSize);
        // A thumbnail that reaches past the file is not offered at all.
        if (size > 0 && SaveRangeInside(file, at, size))
            result.thumbnail.assign(bytes.begin() + at, bytes.begin() + at + size);
    }
    if (info) *info = std::move(result);
    return true;
}

bool SaveDataCommentGet(const SystemData& system, int32_t n, size_t size, std::string* comment) {
    SaveDataInfo info;
    const bool ok = SaveDataFileInfoRead(SaveDataFileName(system, n), size, 0, &info);
    // After a failed read info has been reset, so the caller's string becomes empty instead of
    // keeping its old content.
    if (comment) *comment = info.comment;
    return ok;
}

bool SaveDataInfoGet(const SystemData& system, int32_t n, size_t commentSize, std::string* comment,
                     size_t textSize, std::string* text) {
    SaveDataInfo info;
    const bool ok = SaveDataFileInfoRead(SaveDataFileName(system, n), commentSize, textSize, &info);
    if (comment) *comment = info.comment;
    if (text) *text = info.text;
    return ok;
}

bool SaveDataThumbnailGet(const SystemData& system, int32_t n, std::vector<uint8_t>* bmp) {
    SaveDataInfo info;
    const bool ok = SaveDataFileInfoRead(SaveDataFileName(system, n), 0, 0, &info);
    if (bmp) *bmp = std::move(info.thumbnail);
    return ok;
}

bool SaveDataFileCommentChange(const std::string& path, const char* comment) {
    // A null comment is stored like an empty one: the block is a single NUL and the length field
    // becomes 1, not 0.
    const std::string text = comment ? comment : "";
    std::vector<uint8_t> block(text.begin(), text.end());
    block.push_back(0);
    return AppendAndRepoint(path, block, kSaveFieldCommentOffset, kSaveFieldCommentLength,
                            static_cast<uint32_t>(block.size()), true);
}

bool SaveDataSlotCommentChange(const SystemData& system, int32_t n, const char* comment) {
    return SaveDataFileCommentChange(SaveDataFileName(system, n), comment);
}

bool SaveDataFileThumbnailChange(ScriptEngine& engine, const std::string& path,
                                 const char* graphic) {
    // The picture is loaded, scaled and encoded before the save file is opened for change, so a
    // graphic that fails at any of these steps leaves the file untouched.
    if (!graphic || !platform::PathIsFile(path)) return false;
    Surface picture;
    if (!SurfaceLoad(picture, graphic) || !SurfaceHasColor(picture)) return false;
    const SaveSlotState& settings = SaveSlotStateOf(engine);
    Surface thumb;
    // A width or height setting of 0 or less becomes 1, so the surface always has an area. The
    // blit below stretches the whole picture over it without keeping its proportions.
    if (!SurfaceCreate(thumb, std::max(1, settings.thumbnailWidth),
                       std::max(1, settings.thumbnailHeight), 32))
        return false;
    SurfaceStretchBlit(thumb, 0, 0, thumb.width, thumb.height, picture, 0, 0, picture.width,
                       picture.height);
    std::vector<uint8_t> bmp;
    if (!SurfaceSaveBmp(thumb, bmp)) return false;
    // Unlike the comment change, this one passes false for needMagic and so accepts any file at
    // least as long as the header.
    return AppendAndRepoint(path, bmp, kSaveFieldThumbnailOffset, kSaveFieldThumbnailSize,
                            static_cast<uint32_t>(bmp.size()), false);
}

bool SaveDataSlotCopy(const SystemData& system, int32_t from, int32_t to) {
    return CopyOver(SaveDataFileName(system, from), SaveDataFileName(system, to));
}

bool SaveDataSlotCopyFromFile(const SystemData& system, const std::string& name, int32_t n) {
    return CopyOver(SaveFolderFileName(system, name), SaveDataFileName(system, n));
}

bool SaveDataSlotDelete(const SystemData& system, int32_t n) {
    return platform::FileDelete(SaveDataFileName(system, n));
}

bool SaveFolderFileDelete(const SystemData& system, const std::string& name) {
    return platform::FileDelete(SaveFolderFileName(system, name));
}

// Only asks for the load and returns; the slot is read later, in SaveDataLoadServe. The icons are
// hidden before the slot is looked up, so they go even when it does not exist.
void SaveDataLoad(ScriptEngine& engine, int32_t n) {
    if (n < 0) return;
    MessageHooks& hooks = MessageHooksGlobal();
    if (hooks.modeIconsSync)
        hooks.modeIconsSync(engine, false, false, false);
    else
        MessageNotBuilt("the mode icons");
    if (hooks.alreadyIconShow) hooks.alreadyIconShow(engine, false);

    classWindow* window = EngineGameWindow(engine);
    // On the GPU the shown picture lives only on the card: it is read back
    // first, so that it can stay on the screen while the load runs.
    if (GpuInUse() && window && !window->PresentHeld()) {
        if (GraphicLayerList* list = EngineLayerList(engine))
            DrawStopReadBackWait(engine, *list, window);
    }
    SystemData& system = ScriptEngineSystem(engine);
    if (!SaveDataExists(system, n, nullptr)) return;
    // The slot number is set before the flag, so the flag is never raised over an old number. Both
    // come before the window hooks are called, so that code woken by them finds the request in
    // place.
    system.loadSlot = n;
    system.loadRequest = true;
    // WM_DESTROY ends every wait on the window (an input wait, a movie).
    if (window) window->HooksCall(2, 0, 0);
}

void SaveDataLoadServe(ScriptEngine& engine, int32_t n) {
    SystemData& system = ScriptEngineSystem(engine);
    classWindow* window = EngineGameWindow(engine);
    // Held before the load starts, so the old picture stays up while the layers behind it are
    // replaced.
    if (window) window->PresentHeldSet(true);
    SaveDataLoadSlot(n, engine);
    // Cleared before the transition, which ends early while a load is asked.
    system.loadRequest = false;
    // Must follow the load: noRedrawAfterLoad and the CD fields below are among those
    // StateImageRestore refills. Read earlier, they would describe the state being left. A track
    // of 0 means no CD music and stops the player.
    if (window && !engine.noRedrawAfterLoad) TransitionRun(*window, 1, -1, nullptr);
    if (engine.cdTrack != 0)
        CDPlayerPlayRequest(engine.cdTrack, static_cast<uint32_t>(engine.cdPlayMode));
    else
        CDPlayerStopRequest();
}

bool SaveDataSaveFromMenu(ScriptEngine& engine, int32_t slot, const std::string& comment) {
    const SystemData& system = ScriptEngineSystem(engine);
    // Cut by bytes: a 300-byte comment keeps its first 255.
    const std::string cut = comment.substr(0, std::min(comment.size(), kSaveCommentMax));
    const ScriptFrame* top = ScriptEngineTop(engine);
    if (engine.selectionMode == 1 || engine.selectionMode == 2 || (top && top->systemScript)) {
        // The comment is changed only once the copy has succeeded. When the copy works and the
        // comment change fails, the result is false although the slot already holds slot 0's state
        // and comment.
        return SaveDataSlotCopy(system, 0, slot) &&
               SaveDataSlotCommentChange(system, slot, cut.c_str());
    }
    return SaveDataWriteSlotComment(slot, engine, cut.c_str());
}

namespace {

using Args = ScriptArguments;

// n is the number of arguments given, so a command called without any works on slot 0.
int32_t SlotOr0(const Args& a, int n) {
    return n >= 1 ? ArgumentInteger(a, n, 0) : 0;
}

std::unique_ptr<Value> SaveDataCheckCommand(ScriptEngine& e, int n, Args& a) {
    return ValueInteger(SaveDataExists(ScriptEngineSystem(e), SlotOr0(a, n), nullptr) ? 1 : 0);
}

std::unique_ptr<Value> SaveDataDeleteCommand(ScriptEngine& e, int n, Args& a) {
    const SystemData& system = ScriptEngineSystem(e);
    const int32_t slot = SlotOr0(a, n);
    if (SaveDataExists(system, slot, nullptr)) SaveDataSlotDelete(system, slot);
    return nullptr;
}

std::unique_ptr<Value> SaveDataCopyCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 2) return nullptr;
    const SystemData& system = ScriptEngineSystem(e);
    const int32_t from = ArgumentInteger(a, n, 0);
    // A missing source is passed over silently, and the target slot keeps its content.
    if (SaveDataExists(system, from, nullptr))
        SaveDataSlotCopy(system, from, ArgumentInteger(a, n, 1));
    return nullptr;
}

std::unique_ptr<Value> SaveDataThumbnailChangeCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 2) return nullptr;
    const char* graphic = ArgumentText(a, n, 1);
    if (!graphic) return nullptr;
    SaveDataFileThumbnailChange(
        e, SaveDataFileName(ScriptEngineSystem(e), ArgumentInteger(a, n, 0)), graphic);
    return nullptr;
}

std::unique_ptr<Value> SaveDataCommentChangeCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 2) return nullptr;
    const char* text = ArgumentText(a, n, 1);
    if (!text) return nullptr;
    SaveDataSlotCommentChange(ScriptEngineSystem(e), ArgumentInteger(a, n, 0), text);
    return nullptr;
}

// Without an argument this asks for slot 0. The command returns before the load happens; the run
// loop carries it out through the loadSlot hook.
std::unique_ptr<Value> SaveDataLoadCommand(ScriptEngine& e, int n, Args& a) {
    SaveDataLoad(e, SlotOr0(a, n));
    return nullptr;
}

constexpr CommandBinding kSaveSlotCommands[] = {
    {"SaveDataCheck", SaveDataCheckCommand},
    {"SaveDataDelete", SaveDataDeleteCommand},
    {"SaveDataCopy", SaveDataCopyCommand},
    {"SaveDataThumbnailChange", SaveDataThumbnailChangeCommand},
    {"SaveDataCommentChange", SaveDataCommentChangeCommand},
    {"SaveDataLoad", SaveDataLoadCommand},
};

}  // namespace

// The span refers to a constexpr array with static storage, so it stays valid for as long as the
// program runs.
std::span<const CommandBinding> SaveSlotCommands() {
    return kSaveSlotCommands;
}

}  // namespace vexa

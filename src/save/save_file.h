// Save files: the slot file format, the writer that builds one from the
// running engine and the reader that restores the engine from one.
//
// A save is built whole in memory and then written to a new file beside the
// old one, flushed and renamed over it, so a failed write leaves the old
// save as it was.  The reader takes the whole file into memory and checks
// every offset and size against it before it changes anything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/command_table.h"
#include "script/script_engine.h"

namespace vexa {

struct SystemData;

inline constexpr size_t kSaveHeaderSize = 72;
// The magic's first seven bytes: the word, two spaces and a NUL.
inline constexpr char kSaveMagic[8] = {'V', 'e', 'x', 'a', ' ', ' ', 0, 0};
inline constexpr size_t kSaveCommentMax = 255;
inline constexpr size_t kSaveCaptionMax = 255;
inline constexpr const char kSaveTemporaryName[] = "savedata.---";

// The 18 little-endian words of a save file's header, by byte offset.
struct SaveDataHeader {
    std::array<uint32_t, kSaveHeaderSize / 4> words{};
    uint32_t At(size_t byteOffset) const { return words[byteOffset / 4]; }
    void Set(size_t byteOffset, uint32_t value) { words[byteOffset / 4] = value; }
};

enum SaveHeaderField : size_t {
    kSaveFieldHeaderSize = 8,
    kSaveFieldCommentOffset = 16,
    kSaveFieldCommentLength = 20,
    kSaveFieldIndexOffset = 24,
    kSaveFieldIndexLength = 28,
    kSaveFieldStateOffset = 32,
    kSaveFieldStateSize = 36,
    kSaveFieldHistoryOffset = 40,
    kSaveFieldHistorySize = 44,
    kSaveFieldThumbnailOffset = 48,
    kSaveFieldThumbnailSize = 52,
    kSaveFieldExtraOffset = 56,
    kSaveFieldExtraSize = 60,
    kSaveFieldCaptionOffset = 64,
    kSaveFieldCaptionLength = 68,
};

// The header of a file in memory: the first min(stored header size, 72)
// bytes, the rest zero.  The file must hold at least 72 bytes.
SaveDataHeader SaveHeaderParse(std::span<const uint8_t> file);
void SaveHeaderStore(const SaveDataHeader& header, std::span<uint8_t> file);
// Whether the first seven bytes are the magic's.
bool SaveMagicMatches(std::span<const uint8_t> file);

// Whether [offset, offset + size) lies inside the file (size 0 always does).
bool SaveRangeInside(std::span<const uint8_t> file, uint32_t offset, uint32_t size);
// The text stored at offset with the given length (NUL counted), up to its
// NUL, cut at the file's end; empty when the offset lies outside.
std::string SaveTextAt(std::span<const uint8_t> file, uint32_t offset, uint32_t length);

// Per-engine settings of the slot files.
struct SaveSlotState : SubsystemState {
    // The thumbnail's size (the slot display's graphic setting).
    int32_t thumbnailWidth = 80;
    int32_t thumbnailHeight = 60;
};
inline SaveSlotState& SaveSlotStateOf(ScriptEngine& engine) {
    return engine.State<SaveSlotState>();
}

// "%ssavedata.%03.3d" with the configured save folder, or without one.
std::string SaveDataFileName(const SystemData& system, int32_t n);
// A named file of the save folder ("savedata.---").
std::string SaveFolderFileName(const SystemData& system, const std::string& name);

// Builds the bytes of a save file from the engine (the comment may be null).
// Hides the mode icons while the thumbnail is taken and shows them again.
std::vector<uint8_t> SaveDataBuild(ScriptEngine& engine, const std::string& path,
                                   const char* comment);
// Builds and writes a save file.  False, with one line on standard error,
// when it could not be written; the old file is then as it was.
bool SaveDataWriteFile(const std::string& path, ScriptEngine& engine, const char* comment);
bool SaveDataWriteSlot(int32_t n, ScriptEngine& engine);
bool SaveDataWriteSlotComment(int32_t n, ScriptEngine& engine, const char* comment);
bool SaveDataWriteNamed(const std::string& name, ScriptEngine& engine, const char* comment);

// Restores the engine from a save file.  False when the file could not be
// read, is too short or is damaged (a line on standard error says which);
// then only the modes, the icons and the layer masks have changed.
bool SaveDataLoadFile(const std::string& path, ScriptEngine& engine);
bool SaveDataLoadSlot(int32_t n, ScriptEngine& engine);

// Writes `bytes` as the whole file at `path` through a new file beside it,
// flushed and renamed over it.  False leaves the old file untouched.
bool SaveFileReplace(const std::string& path, std::span<const uint8_t> bytes);
// The whole file, or false when it cannot be opened or read.
bool SaveFileReadWhole(const std::string& path, std::vector<uint8_t>* out);

// `SaveDataSave` and `Index`.
std::span<const CommandBinding> SaveFileCommands();

}  // namespace vexa

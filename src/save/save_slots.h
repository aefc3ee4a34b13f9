// Operations on whole slot files (existence and date, the display
// information, changing the comment or the thumbnail in place, copying,
// deleting), loading a slot through the run loop, and the slot commands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/command_table.h"

namespace vexa {

struct ScriptEngine;
struct SystemData;

// Opening a slot file that another writer holds is tried this often, 10 ms
// apart, before a change is dropped.
inline constexpr int kSlotChangeTries = 1001;
inline constexpr uint32_t kSlotChangePauseMs = 10;

// True when the file's times can be read; `lastWrite` (optional) is its
// last-write time in local time (100 ns units since 1601).
bool SaveDataFileExists(const std::string& path, uint64_t* lastWrite);
bool SaveDataExists(const SystemData& system, int32_t n, uint64_t* lastWrite);

// The display information of a save file; every output is optional.  The
// comment and the Comment1 text (the index text when there is one, else the
// window caption) are cut to size - 1 bytes as the fixed buffers of the slot
// display hold them.  True when the file could be opened.
struct SaveDataInfo {
    std::string comment;
    std::string text;
    uint64_t lastWrite = 0;
    std::vector<uint8_t> thumbnail;
};
bool SaveDataFileInfoRead(const std::string& path, size_t commentSize, size_t textSize,
                          SaveDataInfo* info);
bool SaveDataCommentGet(const SystemData& system, int32_t n, size_t size, std::string* comment);
bool SaveDataInfoGet(const SystemData& system, int32_t n, size_t commentSize, std::string* comment,
                     size_t textSize, std::string* text);
bool SaveDataThumbnailGet(const SystemData& system, int32_t n, std::vector<uint8_t>* bmp);

// In-place changes: the new comment, or the graphic's thumbnail, is added at
// the end of the file and the header points at it (the old one stays in the
// file, unreferenced).  The file is replaced whole, so a failed change leaves
// it as it was.  False when nothing changed.
bool SaveDataFileCommentChange(const std::string& path, const char* comment);
bool SaveDataSlotCommentChange(const SystemData& system, int32_t n, const char* comment);
bool SaveDataFileThumbnailChange(ScriptEngine& engine, const std::string& path,
                                 const char* graphic);

// Copies (overwriting) and deletions.
bool SaveDataSlotCopy(const SystemData& system, int32_t from, int32_t to);
bool SaveDataSlotCopyFromFile(const SystemData& system, const std::string& name, int32_t n);
bool SaveDataSlotDelete(const SystemData& system, int32_t n);
bool SaveFolderFileDelete(const SystemData& system, const std::string& name);

// `SaveDataLoad`: hides the mode icons and, when slot n exists, sets the load
// request for it and ends every wait on the game window's hooks.  A negative
// n does nothing.
void SaveDataLoad(ScriptEngine& engine, int32_t n);
// The run loop's service of a load request: the shown picture is held, the
// slot is loaded, and the loaded picture is shown through transition 1
// unless the save was taken while the picture was held.
void SaveDataLoadServe(ScriptEngine& engine, int32_t n);

// The popup menu's save, once the game thread is held and the player has
// confirmed: during a choice or a system script, slot 0 (the state before
// the choice) is copied over the slot and takes the comment; otherwise the
// current state is written with it.  The comment is cut to 255 bytes.
bool SaveDataSaveFromMenu(ScriptEngine& engine, int32_t slot, const std::string& comment);

// The slot commands.
std::span<const CommandBinding> SaveSlotCommands();

}  // namespace vexa

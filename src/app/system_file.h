// "System.dat": what outlives a run and belongs to no save slot (global
// variables, protagonist name, font faces, the player's settings, play time).
//
// Writers run on the window thread (the start-up test, the application
// window's private message for SystemDataWrite, its WM_DESTROY, shutdown);
// the game thread reaches the file only by asking the window thread, which
// calls SystemDataFileSave.  One lock keeps the reader and every writer apart.
//
// Layout (little-endian, absolute offsets): a 116-byte header, the GlobalFlag
// block, the GlobalString texts, the GlobalString table, the font block, the
// protagonist name.
//
// Safety beyond the plain layout:
// - a write goes to a new file that is flushed and renamed over the old one;
//   any failed write returns false and leaves the old file and its "%s.bak";
// - the "%s.bak" copy is made only of a current file that reads back whole, so
//   a damaged file never replaces a good backup;
// - a main file that exists but is not whole is kept as "%s.damaged" (or the
//   next free "%s.damagedN", never over an earlier one) before
//   anything overwrites it; a whole backup is taken next, else every block of
//   the main file that reads whole, defaults last, and the player is told
//   once which one was used;
// - every offset, length and count is checked against the bytes read: each
//   block is read on its own, so a damaged one alone takes its defaults, and
//   loaded settings outside their ranges fall back to their defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

struct SystemData;

inline constexpr const char* kSystemFileName = "System.dat";
inline constexpr uint32_t kSystemFileHeaderSize = 116;
inline constexpr uint32_t kSystemFileFontRecordSize = 76;
inline constexpr uint32_t kSystemFileFontBlockSize = 4 + 16 * kSystemFileFontRecordSize;  // 1220
inline constexpr uint32_t kSystemFileOldFontBlockSize = 600;  // 10 bare LOGFONTs

// The save folder followed by "System.dat" ("System.dat" alone without one).
std::string SystemFilePath(const SystemData& data);

// Reads the system file into `data`.  True when a file (the main one or its
// backup) was read, whole or in part.  Sets the loaded flag whatever the
// outcome.
bool SystemDataFileLoad(SystemData& data);

// Writes the system file.  True when written (and true without writing before
// the first load); false when the write failed, with the old file left.
bool SystemDataFileSave(SystemData& data);

// The file's bytes for the current state of `data` (what a save writes).
std::vector<uint8_t> SystemFileEncode(const SystemData& data);

// Checks the bytes and, only when every block is whole, applies them to
// `data`.  False with the reason in `error` (nothing of `data` changed).
bool SystemFileDecode(SystemData& data, const uint8_t* bytes, size_t size, std::string* error);

}  // namespace vexa

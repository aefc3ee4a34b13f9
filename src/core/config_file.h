// "default.ini": the game's configuration, read once at start-up into
// SystemData.  Lines are "Key = values"; blanks, commas and TABs separate the
// words; "//" starts a comment; keys match exactly, with case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexa {

struct SystemData;

inline constexpr const char* kConfigFileName = "default.ini";
// A line longer than this is cut here (on a character boundary).
inline constexpr size_t kConfigLineCapacity = 1023;
// Values taken from one line; further words are ignored.
inline constexpr int kConfigMaxValues = 16;
// WindowSize is taken only within these bounds.
inline constexpr int32_t kGameSizeMax = 16384;

// Reads "default.ini" (the archives first, then the disk) into `data`.
// False when the file was found nowhere: every default stays.
bool SystemDataLoadConfig(SystemData& data);

// Applies configuration text (the file's bytes; a NUL ends it).
void SystemDataApplyConfig(SystemData& data, std::string_view text);

}  // namespace vexa

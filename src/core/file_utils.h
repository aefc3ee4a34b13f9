// Small helpers that several subsystems share: file and directory existence,
// file times, directory creation, a Shift-JIS-aware character search and field
// splitter, a random number in a range and the local time.  Paths are CP932
// with '\' (or '/') separators, as everywhere in the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa {

// True when any match of `name` (wildcards '*' and '?' work) is not a directory.
bool FileExists(std::string_view name);

// True when the last character of `path` is a separator ('\' or '/')
// standing on its own, not the trail byte 0x5C of a two-byte character.
bool EndsWithSeparator(std::string_view path);

// True when any match of `path` is a directory.  One trailing separator is
// removed first, as a character: the trail byte 0x5C of a two-byte character
// is not a separator.
bool DirectoryExists(std::string_view path);

// Creates every folder of `path` that is followed by a separator, then the
// last one when the path does not end in a separator.  Relative paths work;
// a leading separator (the root) is passed over.  True when the whole path
// exists as a directory afterwards.
bool DirectoryCreatePath(std::string_view path);

// The three times of a file as local FILETIME values (100 ns units since
// 1601).  Each output is optional and zeroed first; the file must be openable
// for reading (a directory is not).  True when the times were read.
bool FileGetTimes(std::string_view name, uint64_t* creation, uint64_t* lastAccess,
                  uint64_t* lastWrite);

// The first `c` that stands as a single-byte character (never the trail byte
// of a two-byte one), or null.  A lead byte just before the NUL counts as one
// byte, so the search never passes the end.  The NUL itself is never found.
const char* StrChrDbcs(const char* text, char c);
char* StrChrDbcs(char* text, char c);

// Field `n` (from 0) of `text` split at `separator`, two-byte characters
// stepped over as a unit.  Returns the field's length + 1 (1 for an empty
// field between two separators), or 0 when there is no such field (or no
// text).  With `buffer`, which must hold the field and its NUL, the field is
// copied there; callers ask with a null buffer first to learn the size.
size_t StrFieldGet(const char* text, char* buffer, char separator, int n);
// The same into a string; false when there is no such field.
bool StrFieldGetString(const char* text, std::string* field, char separator, int n);

// A number uniform over [min, max] from the C runtime's rand() (seeded with
// srand by the game thread); max <= min returns max without drawing.
int32_t RandomRange(int32_t min, int32_t max);

// The current local time: full year, month 1-12, day 1-31, hour 0-23,
// minute, second, millisecond 0-999, weekday 0 = Sunday.  Each output is
// optional.  False when the local time cannot be computed.
bool LocalTimeGet(int* year, int* month, int* day, int* hour, int* minute, int* second,
                  int* millisecond, int* weekday);

}  // namespace vexa

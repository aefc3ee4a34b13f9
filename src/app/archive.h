// The game's archives ("data01.vxc" to "data05.vxc"), searched in that order
// before the disk.  Names are looked up without regard to ASCII case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

// Looks `name` up in the archives.  With `buffer`, it receives the data and one
// NUL after it (size + 1 bytes) and `size` the data size; with a null
// `buffer`, only presence is reported.  False when no archive holds the name.
bool ArchiveReadFile(const char* name, std::vector<char>* buffer, uint32_t* size);

// The same search; `out` holds exactly the data.
bool ArchiveReadFileVector(const char* name, std::vector<uint8_t>& out);

}  // namespace vexa

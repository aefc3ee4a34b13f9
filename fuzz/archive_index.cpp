// Archive index reader: the input is written as an archive, its index is
// read, and every entry it kept is read back both ways.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/archive.h"
#include "fuzz_support.h"
#include "platform/sjis.h"

namespace {

// The folder is made on the first call and reused for every later input in the process.
const std::string& ScratchDir() {
    static const std::string dir = vexa::fuzz::ScratchDirMake("archive").string();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = ScratchDir() + "/data01.vxc";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    // Closing flushes the buffered bytes, so the reader below sees the whole input.
    std::fclose(f);

    using namespace vexa;
    ArchiveListReset();
    ArchiveNamesInit();
    auto& list = ArchiveList();
    // Slot 0 stays the only named slot with a file, so lookups are not answered from another one.
    for (size_t i = 1; i < kArchiveNamedCount; ++i) list[i].fileName.clear();
    list[0].fileName = path;

    Archive& archive = list[0];
    archive.Find("");  // loads the index
    if (archive.entryCount != static_cast<int32_t>(archive.entries.size())) __builtin_trap();
    if (archive.entries.size() > size / kArchiveIndexEntrySize) __builtin_trap();

    std::vector<char> buffer;
    std::vector<uint8_t> vec;
    size_t checked = 0;
    for (const ArchiveEntry& entry : archive.entries) {
        // Bounds the work per input: the 65th entry raises the count to 65 and ends the loop.
        if (++checked > 64) break;
        // Every kept entry lies inside the file.
        if (uint64_t{entry.dataOffset} + entry.dataSize > size) __builtin_trap();
        // Names may repeat or differ only in case, so the lookup can give another entry than this
        // one; the checks below therefore use `first`.
        const ArchiveEntry* first = archive.Find(entry.name.c_str());
        if (!first || !platform::EqualsNoCase(first->name, entry.name)) __builtin_trap();
        uint32_t got = 0;
        if (!ArchiveReadFile(entry.name.c_str(), &buffer, &got)) __builtin_trap();
        // The buffer carries a closing NUL that `got` leaves out: 5 bytes of data make a buffer of
        // 6.
        if (got != first->dataSize || buffer.size() != size_t{got} + 1 || buffer.back() != '\0')
            __builtin_trap();
        if (!ArchiveReadFileVector(entry.name.c_str(), vec) || vec.size() != got) __builtin_trap();
        for (uint32_t i = 0; i < got; ++i) {
            if (static_cast<uint8_t>(buffer[i]) != vec[i] || vec[i] != data[first->dataOffset + i])
                __builtin_trap();
        }
    }
    // In Shift-JIS the second byte of this character equals an ASCII backslash. The result is
    // ignored; the call only has to return.
    ArchiveReadFile("no such entry \x83\x5C", &buffer, nullptr);
    return 0;
}

// "Already.dat" reader: the input is written as the file and loaded; what was
// loaded is saved and loaded again, and must come back the same.
#include "core/already_data.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.h"

namespace {

const std::string& ScratchDir() {
    static const std::string dir = vexa::fuzz::ScratchDirMake("already").string() + "/";
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa;
    const std::string& folder = ScratchDir();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::filesystem::remove(entry.path(), ec);  // backups of the last run
    }
    const std::string path = folder + kAlreadyFileName;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    AlreadyData store;
    AlreadyDataSetFolder(store, &folder);
    AlreadyDataSetQuiet(store, true);
    bool clean = AlreadyDataFileLoad(store);
    AlreadyLoadState state = AlreadyDataLoadStateGet(store);
    if (clean != (state == AlreadyLoadState::Loaded)) __builtin_trap();
    // A file that was not read whole is never left where a save would replace it.
    if (!clean && std::filesystem::exists(path) && store.trustedPath == path) __builtin_trap();

    size_t total = 0;
    for (const auto& r : store.records) total += r->name.size() + 1 + r->size;
    if (total > size) __builtin_trap();  // what was loaded is bounded by the file
    if (store.records.empty()) return 0;

    if (!AlreadyDataFileSave(store)) __builtin_trap();
    AlreadyData again;
    AlreadyDataSetFolder(again, &folder);
    AlreadyDataSetQuiet(again, true);
    if (!AlreadyDataFileLoad(again)) __builtin_trap();
    const size_t reloaded = again.records.size();
    size_t written = 0;
    for (const auto& r : store.records) {
        if (r->name.empty() || r->size == 0) continue;
        ++written;
        uint8_t* back = AlreadyDataGet(again, r->name, r->size);
        if (std::memcmp(back, r->data.get(), r->size) != 0) __builtin_trap();
    }
    if (reloaded != written || again.records.size() != written) __builtin_trap();
    return 0;
}

// Arbitrary bytes as "System.dat": the reader must never crash or read outside
// the file, must take only the blocks that hold together, and what it takes
// must write and read back the same.
#include "app/system_file.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/persistent_file.h"
#include "core/system_data.h"
#include "fuzz_support.h"
#include "platform/messagebox.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "system file: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vexa::fuzz::QuietBoxes boxes{
        {vexa::platform::MbButtons::AbortRetryIgnore, vexa::platform::MbResult::Ignore},
        {vexa::platform::MbButtons::RetryCancel, vexa::platform::MbResult::Cancel}};
    static const std::filesystem::path scratch = vexa::fuzz::ScratchDirMake("system");
    static vexa::SystemData* first = nullptr;
    static vexa::SystemData* second = nullptr;
    if (!first) {
        vexa::platform::MessageBoxSetHandler(&boxes);
        vexa::FileOpenRetryPauseSet([](uint32_t) {});
        first = std::make_unique<vexa::SystemData>().release();
        second = std::make_unique<vexa::SystemData>().release();
    }
    // The system file is read from and written to the current directory.
    const vexa::fuzz::InFolder here(scratch);
    vexa::SystemDataInit(*first, nullptr);
    std::error_code ec;
    // Backups and kept files of the last input.
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
        std::filesystem::remove(entry.path(), ec);
    }
    {
        std::ofstream out("System.dat", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const bool read = vexa::SystemDataFileLoad(*first);
    if (!first->systemFileLoaded) Fail("loaded flag not set");
    if (!read) return 0;

    // Whatever was accepted must survive its own encoding.
    vexa::SystemDataInit(*second, nullptr);
    const std::vector<uint8_t> bytes = vexa::SystemFileEncode(*first);
    std::string why;
    if (!vexa::SystemFileDecode(*second, bytes.data(), bytes.size(), &why)) Fail(why.c_str());
    if (first->GlobalFlag != second->GlobalFlag) Fail("GlobalFlag changed on the way");
    for (int32_t i = 0; i < vexa::kGlobalStringCount; ++i) {
        vexa::SharedText a = vexa::GlobalStringGet(*first, i),
                         b = vexa::GlobalStringGet(*second, i);
        if ((a && !a->empty()) != (b && !b->empty()) || (a && b && *a != *b)) {
            Fail("GlobalString changed on the way");
        }
    }
    if (first->textSpeed != second->textSpeed ||
        first->screenEffectSpeed != second->screenEffectSpeed ||
        first->fullScreenSizeMode != second->fullScreenSizeMode) {
        Fail("settings changed on the way");
    }
    if (first->screenEffectSpeed < -1 || first->screenEffectSpeed > 2)
        Fail("screen-effect speed out of range");
    return 0;
}

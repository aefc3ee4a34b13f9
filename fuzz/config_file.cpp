// Arbitrary bytes as "default.ini": the reader must never crash, hang or read
// outside the text, and what it leaves in SystemData must keep to its bounds.
#include "core/config_file.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/file_utils.h"
#include "core/system_data.h"
#include "fuzz_support.h"
#include "platform/messagebox.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "configuration left SystemData out of bounds: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never creates folders: Cancel to the question, OK to the error.
    static vexa::fuzz::QuietBoxes boxes{
        {vexa::platform::MbButtons::OkCancel, vexa::platform::MbResult::Cancel}};
    static const std::filesystem::path scratch = vexa::fuzz::ScratchDirMake("config");
    static auto* systemData = [] {
        vexa::platform::MessageBoxSetHandler(&boxes);
        return std::make_unique<vexa::SystemData>().release();
    }();
    // The reader takes "default.ini" from the current directory.
    const vexa::fuzz::InFolder here(scratch);
    vexa::SystemData& d = *systemData;
    vexa::SystemDataInit(d, nullptr);
    {
        std::ofstream out("default.ini", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (!vexa::SystemDataLoadConfig(d)) std::abort();  // the file is there

    Check(d.gameWidth >= 1 && d.gameWidth <= vexa::kGameSizeMax, "game width");
    Check(d.gameHeight >= 1 && d.gameHeight <= vexa::kGameSizeMax, "game height");
    Check(d.windowClientWidth == d.gameWidth && d.windowClientHeight == d.gameHeight,
          "window size");
    Check(d.SkipScrollSpeed >= 1, "skip scroll speed");
    Check(d.SaveDataDirectory.size() <= vexa::kPathCapacity, "save folder length");
    Check(d.SaveDataDirectory.empty() || vexa::EndsWithSeparator(d.SaveDataDirectory),
          "save folder separator");
    Check(vexa::CursorNameInUse(d, false).size() <= vexa::kPathCapacity, "cursor name length");
    Check(d.SpriteWithoutGraphicAttribute.size() <= size, "list length");
    return 0;
}

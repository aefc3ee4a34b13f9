// The state image reader: the input is a whole save file with its image at
// the offset its first word names.  Nothing may read outside the input, and
// an image that restores must be written and restored again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <vector>

#include "core/system_data.h"
#include "fuzz_support.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "platform/bytes.h"
#include "save/state_image.h"
#include "script/script_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa;
    // A script or picture that is not there asks the player: give up on it.
    static fuzz::QuietBoxes boxes{
        {platform::MbButtons::AbortRetryIgnore, platform::MbResult::Ignore},
        {platform::MbButtons::RetryCancel, platform::MbResult::Cancel}};
    static const std::filesystem::path scratch = fuzz::ScratchDirMake("state-image");
    static const bool installed = [] {
        platform::MessageBoxSetHandler(&boxes);
        return true;
    }();
    (void)installed;
    if (size < 4) return 0;
    // Scripts named by frames and pictures named by layers are looked for in
    // a folder of their own, which holds nothing.
    const fuzz::InFolder here(scratch);

    SystemData system;
    ScriptEngine engine;
    engine.system = &system;
    GraphicLayerList list;
    list.screenWidth = 64;
    list.screenHeight = 48;
    list.system = &system;
    LayerListStateOf(engine).layerList = &list;

    const std::span<const uint8_t> file(data, size);
    const size_t at = platform::LoadU32Le(data) % size;
    if (StateImageRestore(engine, file, at)) {
        std::vector<uint8_t> again;
        StateImageWrite(engine, &again);
        ScriptEngine second;
        second.system = &system;
        GraphicLayerList secondList;
        secondList.system = &system;
        LayerListStateOf(second).layerList = &secondList;
        if (!StateImageRestore(second, again, 0)) std::abort();
        LayerListStateOf(second).layerList = nullptr;
        secondList.DeleteAll();
    }
    LayerListStateOf(engine).layerList = nullptr;
    list.DeleteAll();
    return 0;
}

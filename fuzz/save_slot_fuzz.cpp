// Save slot reader: the input is written as a slot file, its display
// information is read, the slot is drawn as the save screens draw it, and it
// is loaded into a fresh engine.  Whatever
// the bytes, nothing read may come from outside the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/system_data.h"
#include "fuzz_support.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "save/save_display.h"
#include "save/save_file.h"
#include "save/save_history.h"
#include "save/save_slots.h"
#include "script/script_engine.h"

namespace {

const std::string& ScratchDir() {
    static const std::string dir = vexa::fuzz::ScratchDirMake("saveslot").string() + "/";
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa;
    static fuzz::QuietBoxes boxes;
    static const std::unique_ptr<SystemData> settings = [] {
        auto s = std::make_unique<SystemData>();
        SystemDataInit(*s, nullptr);
        return s;
    }();
    SystemData& system = *settings;
    system.SaveDataDirectory = ScratchDir();
    system.SaveDataIntoHistoryData = true;
    system.SelectPointSaveDataEnable = true;
    const std::string path = SaveDataFileName(system, 1);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    SaveDataInfo info;
    if (!SaveDataFileInfoRead(path, 256, 256, &info)) __builtin_trap();
    if (info.comment.size() > 255 || info.text.size() > 255) __builtin_trap();
    if (info.thumbnail.size() > size) __builtin_trap();

    std::vector<SaveHistoryRecord> records;
    if (size > kSaveHeaderSize && SaveHistoryBlockParse({data, size}, &records)) {
        size_t total = 0;
        for (const SaveHistoryRecord& r : records) total += r.items.size() + r.voice.size();
        if (total > size) __builtin_trap();
    }

    ScriptEngine engine;
    engine.system = &system;
    {
        GraphicLayerList list;
        list.system = &system;
        LayerListStateOf(engine).layerList = &list;
        GraphicCreateSaveData(engine, 1, 1, 0, 0);
        if (const GraphicLayer* layer = list.Find(1))
            if (layer->spriteCount > 4) __builtin_trap();
        LayerListStateOf(engine).layerList = nullptr;
    }
    SaveDataLoadFile(path, engine);
    if (engine.indexText && engine.indexText->size() > size) __builtin_trap();
    return 0;
}

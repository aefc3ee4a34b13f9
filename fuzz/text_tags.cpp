// Script text through the inline-tag parser and text placement: every byte
// sequence must be consumed in bounded steps that never pass the text's end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/system_data.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "message/text_output.h"
#include "script/script_engine.h"

namespace {

struct World {
    World() {
        vexa::SystemDataInit(system, nullptr);
        engine.system = &system;
        vexa::LayerListStateOf(engine).layerList = &list;
    }
    vexa::SystemData system;
    vexa::ScriptEngine engine;
    vexa::GraphicLayerList list;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t length = std::strlen(text.c_str());  // script texts end at their NUL

    vexa::GraphicLayer* layer = world->list.Create(10);
    layer->textRect = vexa::SurfaceRect{10, 5, 586, 78};
    layer->TextCursorReset();

    size_t at = 0;
    size_t steps = 0;
    while (at < length) {
        const uint32_t used =
            vexa::StrOutCharacter(layer, text.c_str() + at, world->engine, layer->textColor, false);
        if (used == 0 || at + used > length) std::abort();
        at += used;
        if (++steps > length) std::abort();
        if (layer->pageFull) layer->TextClear();
    }
    vexa::TextTagNumber(text.c_str());
    vexa::TextTagBody(text.c_str(), 3);
    world->list.Delete(10);
    return 0;
}

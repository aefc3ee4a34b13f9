// Script text as it reaches the text renderer and the pen: any bytes, lone
// lead bytes, open markup, over-long texts.  Measuring, rendering and
// placing must stay inside the text and the sprite table.

#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/font_slot.h"
#include "graphics/graphic_layer.h"
#include "platform/sjis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t effect = data[0] % 8;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();  // the engine's texts end at their first NUL

    vexa::FontSlot& slot = vexa::FontSlotTable()[0];
    int32_t w = 0, h = 0;
    slot.fixedWidth = 24;
    vexa::FontTextExtentGet(slot, text.c_str(), w, h);
    slot.fixedWidth = 0;
    if (text.size() < 200) vexa::FontTextExtentGet(slot, text.c_str(), w, h);
    slot.fixedWidth = 24;

    if (text.size() < 64) {
        vexa::Sprite s;
        vexa::SpriteStringSet(s, text.c_str(), 0, 0, data[0] % 20, 0x01000000u | data[0], effect,
                              vexa::kColorUseDefault, 0);
        vexa::GraphicLayerList list;
        list.screenWidth = 640;
        list.screenHeight = 480;
        vexa::GraphicLayer* layer = list.Create(10);
        layer->textRect = vexa::SurfaceRect{10, 5, 200, 78};
        layer->textEffect = effect;
        layer->TextCursorReset();
        for (size_t i = 0; i < text.size();) {
            const size_t n = vexa::platform::CharLength(text, i);
            const std::string ch = text.substr(i, n);
            if (ch == "\n")
                layer->LineFeed();
            else
                layer->CharacterAddDefault(ch.c_str());
            i += n;
        }
    }
    return 0;
}

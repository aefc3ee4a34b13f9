// A one-line edit box over a window of ours, where the player types a line
// of text (a name).  It draws its text straight over the game picture in the
// given colour, and hands the keys it has no use for on to the window below,
// so that the game's own keys keep working while it has the focus; the keys
// of `decideKeys` stay with it.  Text crosses this boundary as CP932.
//
// Made, used and destroyed from any thread: the widget itself lives on the
// window thread, and each call waits there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexa::platform {

struct NativeWindow;

struct EditBoxDesc {
    int32_t x = 0, y = 0, width = 0, height = 0;  // in the window's client pixels
    uint32_t colour = 0;                          // 0x00BBGGRR
    std::string faceCp932;                        // empty: a Japanese face
    std::vector<uint32_t> decideKeys;             // virtual-key codes not handed on
};

class EditBox {
  public:
    virtual ~EditBox() = default;
    virtual std::string Text() = 0;                      // CP932
    virtual void TextSet(const std::string& cp932) = 0;  // CP932
};

// Null when there is no window system or no such window.
std::unique_ptr<EditBox> EditBoxCreate(NativeWindow* parent, const EditBoxDesc& desc);

}  // namespace vexa::platform

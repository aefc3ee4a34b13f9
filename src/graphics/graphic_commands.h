// The graphic layer commands: loading pictures into numbered layers, moving,
// scrolling, copying, showing, hiding, deleting and swapping them, filter
// layers, the composed cache, transparency and fades, colour effects, zoom,
// rotation and the raster wave.  Timed forms set targets and rates; the
// animation tick (graphics/layer_tick.h) moves them.
#pragma once

#include <span>

#include "script/command_table.h"

namespace vexa {

std::span<const CommandBinding> GraphicLayerCommands();

}  // namespace vexa

#include "graphics/graphic_commands_register.h"

#include <span>

#include "graphics/compositor.h"
#include "graphics/display_device.h"
#include "graphics/graphic_commands.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_tick.h"
#include "graphics/sprite_commands.h"
#include "script/command_table.h"
#include "script/script_engine.h"

namespace vexa {

bool GraphicsInstall(std::string* error) {
    // Each group of commands keeps its table beside its handlers and is
    // listed here as it is built; until then its commands stay unbound and
    // say so when a script calls them.
    const std::span<const CommandBinding> tables[] = {GraphicLayerCommands(),
                                                      SpriteScreenCommands()};
    for (const std::span<const CommandBinding> table : tables)
        if (!CommandTableInstall(table, error)) return false;
    DisplayLayerAnimateSet(&GraphicLayerListAnimate);
    CompositorParticleLayerQuerySet(&ParticleLayerListed);
    ScriptHooksGlobal().layerSpeedSet = &GraphicLayerSpeedSet;
    return true;
}

}  // namespace vexa

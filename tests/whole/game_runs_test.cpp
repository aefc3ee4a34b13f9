// Each run of the game starts from a fresh layer list with the two default
// layers, and returning to the title any number of times never grows the
// default text-window group past one entry for layer 10.
#include <gtest/gtest.h>

#include "app/class_window_game.h"
#include "app/game_thread.h"
#include "core/system_data.h"
#include "graphics/display_device.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "message/message_state.h"
#include "script/script_engine.h"

namespace vexa {
namespace {

TEST(GameRuns, EveryRunGetsTheTwoDefaultLayersAndTheGroupStaysBounded) {
    SystemData data;
    SystemDataInit(data, nullptr);
    GameWindow window;
    window.system = &data;
    ASSERT_TRUE(DisplayDeviceCreate(window, 640, 480));
    ScriptEngine engine;
    engine.system = &data;
    GraphicLayerList* previous = nullptr;
    for (int run = 0; run < 20; ++run) {
        GameRunLayersReset(window, engine);
        GraphicLayerList* list = WindowLayerList(window);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(EngineLayerList(engine), list);
        if (previous) {
            EXPECT_NE(list, previous) << "a fresh list for each run";
        }
        previous = list;
        GraphicLayer* text = list->Find(10);
        GraphicLayer* top = list->Find(11);
        ASSERT_NE(text, nullptr);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(list->first, text);
        EXPECT_EQ(text->next, top);
        EXPECT_EQ(top->next, nullptr);
        EXPECT_DOUBLE_EQ(text->x, 24.0);
        EXPECT_DOUBLE_EQ(text->y, 382.0);
        EXPECT_EQ(text->textRect.left, 10);
        EXPECT_EQ(text->textRect.right, 586);
        EXPECT_EQ(text->textRect.bottom, 78);
        EXPECT_EQ(text->visible, 1);
        EXPECT_EQ(top->visible, 1);
        EXPECT_EQ(MessageStateOf(engine).textWindowLayerNumber, 10);
        // Something to throw away with the list on the next run.
        list->Create(50 + run);
    }
    EXPECT_EQ(data.DefaultTextWindowGroupCount.load(), 1);
    EXPECT_EQ(data.DefaultTextWindowGroup[0].load(), 10);
    LayerListStateOf(engine).layerList = nullptr;
}

}  // namespace
}  // namespace vexa

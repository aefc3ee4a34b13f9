// The graphic layer commands as a script calls them: loading, the timed
// forms driven by the animation tick, the waits, swapping and the values a
// script may give that have no sensible rate (0 ms).
#include <cmath>
#include <functional>

#include "graphic_command_fixture.h"
#include "graphics/image_fixtures.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

using GraphicCommands = GraphicCommandTest;

// NaN compares false with everything, so an end test on a NaN position or rate would not fire and
// the layer would stay broken without an obvious sign. The braced list also ties the fields
// together: they must share one type for it to be deduced.
bool AllFinite(const GraphicLayer& l) {
    for (double v : {l.x, l.y, l.velocityX, l.velocityY, l.transparency, l.fadeRate, l.zoomX,
                     l.zoomY, l.zoomRateX, l.zoomRateY, l.angle, l.rotationRate, l.wavePhase,
                     l.waveRampLeft, l.waveRampRate})
        if (!std::isfinite(v)) return false;
    return true;
}

// The durations are 1024 ms, a power of two, so the rates are exact in binary and the targets can
// be compared with == on doubles. The scroll moves 128 / 1024 = 0.125 pixels per ms, and the zoom
// falls from 1.0 to 0.5 at 1 / 2048 per ms.
TEST_F(GraphicCommands, EachTimedFormReachesItsTargetExactlyOnTime) {
    struct Case {
        const char* command;
        std::vector<Arg> args;
        std::function<bool(const GraphicLayer&)> atTarget;
        std::function<bool(const GraphicLayer&)> ended;
    };
    // atTarget looks only at the animated value, while ended looks at the mode or rate that shows
    // the animation has been switched off. The two are apart because some forms arrive one tick
    // before they end.
    const Case cases[] = {
        {"GraphicScroll",
         {20, 1024, 128, 0},
         [](const GraphicLayer& l) { return l.x == 128.0; },
         [](const GraphicLayer& l) { return l.motionMode == kMotionNone && l.x == 128.0; }},
        {"GraphicTransmittanceScroll",
         {20, 512, 1024},
         [](const GraphicLayer& l) { return l.transparency == 512.0; },
         [](const GraphicLayer& l) { return l.fadeRate == 0.0 && l.transparency == 512.0; }},
        {"GraphicScaleScroll",
         {20, 2000, 500, 1024},
         [](const GraphicLayer& l) { return l.zoomX == 2.0 && l.zoomY == 0.5; },
         [](const GraphicLayer& l) { return !l.zoomAnimating && l.zoomOn; }},
        {"GraphicRotateScroll",
         {20, 512, 1024},
         [](const GraphicLayer& l) { return l.angle == 512; },
         [](const GraphicLayer& l) { return l.rotationMode == 0 && l.angle == 512; }},
        {"GraphicRasterScroll",
         {20, 10, 2, 5, 1024},
         [](const GraphicLayer& l) { return l.waveRampLeft == 0.0; },
         [](const GraphicLayer& l) { return l.waveOn && l.waveAmplitude == 10; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        GraphicLayer* layer = Shown(20);
        Call(c.command, c.args);
        // 63 steps of 16 ms. The scroll then stands at 126 of 128, so a form that finishes a frame
        // early fails here.
        Ticks(1008);
        EXPECT_FALSE(c.atTarget(*layer));
        // The 64th step brings the total to exactly 1024 ms.
        Tick(16);
        EXPECT_TRUE(c.atTarget(*layer));
        Tick(16);  // a motion or fade standing on its target ends at the next tick
        EXPECT_TRUE(c.ended(*layer));
        EXPECT_TRUE(c.atTarget(*layer));
        // The next case uses number 20 again and needs a layer with default values, not one that
        // still carries this case's zoom or wave.
        list.Delete(20);
    }
}

// A rate is distance over time, so a duration of 0 gives 0 / 0 = NaN when nothing has to change
// and an infinity when something does. Both kinds of input are in the table, and the commands have
// to take the end state directly instead of dividing.
TEST_F(GraphicCommands, FormsOfNoDurationEndAtOnceAndLeaveNoNaN) {
    struct Case {
        const char* command;
        std::vector<Arg> args;
        std::function<bool(const GraphicLayer&)> state;
    };
    // The forms that name a target land on it at once: the five-argument scroll on 30, 40 and the
    // rotation on 250. The eight-argument scrolls and the rotation loop leave the layer at 0 with
    // their mode off. A scale of 1000 is 1.0, which also leaves zoomOn false, while 1500 keeps it
    // true.
    const Case cases[] = {
        {"GraphicScroll",
         {20, 0, 0, 50},  // x stays, y moves: 0 / 0 on x
         [](const GraphicLayer& l) { return l.x == 0 && l.y == 50 && l.motionMode == 0; }},
        {"GraphicScroll",
         {20, 0, 3, 30, 40},
         [](const GraphicLayer& l) { return l.x == 30 && l.y == 40 && l.motionMode == 0; }},
        {"GraphicScroll",
         {20, 0, 5, 5, 0, 0, 100, 100},
         [](const GraphicLayer& l) { return l.x == 0 && l.motionMode == 0; }},
        {"GraphicScrollLoop",
         {20, 0, 5, 5, 0, 0, 100, 100},
         [](const GraphicLayer& l) { return l.x == 0 && l.motionMode == 0; }},
        {"GraphicTransmittanceScroll",
         {20, 0, 0},  // target = current: 0 / 0
         [](const GraphicLayer& l) { return l.transparency == 0 && l.fadeRate == 0; }},
        {"GraphicTransmittanceScroll",
         {20, 700, 0},
         [](const GraphicLayer& l) { return l.transparency == 700 && l.fadeRate == 0; }},
        {"GraphicScaleScroll",
         {20, 1000, 1000, 0},
         [](const GraphicLayer& l) { return l.zoomX == 1.0 && !l.zoomOn && !l.zoomAnimating; }},
        {"GraphicScaleScroll",
         {20, 1500, 1000, 0},
         [](const GraphicLayer& l) { return l.zoomX == 1.5 && l.zoomOn && !l.zoomAnimating; }},
        {"GraphicRotateScroll",
         {20, 0, 0},
         [](const GraphicLayer& l) { return l.angle == 0 && l.rotationMode == 0; }},
        {"GraphicRotateScroll",
         {20, 250, 0},
         [](const GraphicLayer& l) { return l.angle == 250 && l.rotationMode == 0; }},
        {"GraphicRotateScrollLoop",
         {20, 250, 0},
         [](const GraphicLayer& l) { return l.angle == 0 && l.rotationMode == 0; }},
        {"GraphicRasterScroll",
         {20, 10, 2, 0},  // no ramp, and a period of 0
         [](const GraphicLayer& l) {
             return l.waveOn && l.waveRampRate == 0 && l.waveRampLeft == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.command << " with " << c.args.size());
        GraphicLayer* layer = Shown(20);
        Call(c.command, c.args);
        EXPECT_TRUE(c.state(*layer));
        // The state is checked again after four ticks, because a leftover rate or mode would show
        // only once the animation runs.
        Ticks(64);
        EXPECT_TRUE(c.state(*layer));
        EXPECT_TRUE(AllFinite(*layer));
        list.Delete(20);
    }
}

TEST_F(GraphicCommands, ScrollFormsSetVelocityBoundsAndMode) {
    GraphicLayer* layer = Shown(20);
    Call("GraphicScroll", {20, 1000, 100, 0});
    // 100 pixels in 1000 ms. Unlike the power-of-two durations above, 0.1 has no exact binary
    // form, hence the tolerant comparison.
    EXPECT_DOUBLE_EQ(layer->velocityX, 0.1);
    EXPECT_EQ(layer->velocityY, 0.0);
    // The expected edges fit a rule where the far edge is the larger of start + 1 and target:
    // max(0 + 1, 100) = 100 on x and max(0 + 1, 0) = 1 on y. An axis that does not move thus still
    // has a bound one pixel wide.
    EXPECT_EQ(layer->motionBounds.left, 0);
    EXPECT_EQ(layer->motionBounds.right, 100);
    EXPECT_EQ(layer->motionBounds.top, 0);
    EXPECT_EQ(layer->motionBounds.bottom, 1);
    EXPECT_EQ(layer->motionMode, kMotionOnce);

    GraphicLayer* still = Shown(21);
    // The layer already stands on the target, so no motion is started and a later wait has nothing
    // to wait for.
    Call("GraphicScroll", {21, 1000, 0, 0});
    EXPECT_EQ(still->motionMode, kMotionNone);

    // Alone, the command makes a loop stop at its bounds.
    Call("GraphicScrollLoop", {21, 1000, 0, 0, 0, 640, 0});
    EXPECT_EQ(still->motionMode, kMotionLoop);
    EXPECT_DOUBLE_EQ(still->velocityX, 1.0);
    Call("GraphicScroll", {21});
    EXPECT_EQ(still->motionMode, kMotionOnce);

    // The position read back is truncated toward zero; a second argument
    // gives the empty result.
    layer->x = 12.9;
    layer->y = -3.7;
    // Truncation differs from rounding down for negative positions: -3.7 reads as -3, not -4.
    EXPECT_EQ(CallInt("GraphicPositionX", {20}), 12);
    EXPECT_EQ(CallInt("GraphicPositionY", {20}), -3);
    EXPECT_EQ(CallInt("GraphicPositionX", {20, 1}), -998);
    // A missing layer gives the empty result, not 0, so it cannot be taken for a layer standing at
    // 0.
    EXPECT_EQ(CallInt("GraphicPositionX", {99}), -998);
}

TEST_F(GraphicCommands, PositionsFarFromTheScreenReadBackAndBoundMotionsWhole) {
    GraphicLayer* layer = Shown(20);
    struct Case {
        double at;
        int32_t read;
    };
    // The first two values fit in 32 bits and only lose their fraction. The last two do not, and
    // converting such a double to an integer is undefined in C++, so the command has to limit the
    // value before the cast.
    const Case cases[] = {
        {2000000000.5, 2000000000},
        {-2000000000.5, -2000000000},
        {1e12, INT32_MAX},  // past the i32 range: held at its ends
        {-1e12, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        layer->x = layer->y = c.at;
        EXPECT_EQ(CallInt("GraphicPositionX", {20}), c.read);
        EXPECT_EQ(CallInt("GraphicPositionY", {20}), c.read);
    }

    // A scroll back from far out takes its bounds from where the layer is.
    Call("GraphicMove", {20, 2000000000, 0});
    Call("GraphicScroll", {20, 1000, 0, 0});
    EXPECT_EQ(layer->motionBounds.left, 0);
    // The motion runs down to 0, so the far edge is the start plus one, which still fits below
    // INT32_MAX. Bounds cut to the 640x480 screen would leave the layer outside them from the
    // beginning.
    EXPECT_EQ(layer->motionBounds.right, 2000000001);
    Ticks(16);
    EXPECT_EQ(layer->motionMode, kMotionOnce);
    // The speed is -2000000 pixels per ms, so one 16 ms tick takes off 32000000 and leaves
    // 1968000000.
    EXPECT_DOUBLE_EQ(layer->x, 2000000000.0 - 2000000 * 16);
}

TEST_F(GraphicCommands, ScrollWaitEndsWhenTheMotionEndsAndFlushesTheInput) {
    GraphicLayer* layer = Shown(20);
    // The clock must be in place before the wait is called. Its sleep is what runs the animation
    // here, since the frame thread is not started and nothing else would move the layer.
    FrameClock clock([this](uint32_t ms) { Ticks(ms); });
    Call("GraphicScroll", {20, 1024, 128, 0});
    // The presses are put in before the wait, so that finding them seen afterwards shows the wait
    // consumed them.
    window.presses[static_cast<size_t>(InputCounter::Decide)] = 3;
    window.presses[static_cast<size_t>(InputCounter::Right)] = 2;
    Call("GraphicScrollWait", {20});
    EXPECT_EQ(layer->motionMode, kMotionNone);
    EXPECT_EQ(layer->x, 128.0);
    // The clock starts at 1000. After ten sleeps the motion has run 1000 of its 1024 ms, so it
    // ends inside the eleventh and the wait returns at 1100.
    EXPECT_EQ(clock.now - 1000u, 1100u);  // polled every 100 ms
    EXPECT_FALSE(window.Unseen(InputCounter::Decide));
    EXPECT_FALSE(window.Unseen(InputCounter::Right));
}

TEST_F(GraphicCommands, WaitsEndOnRequestsAndNeverWaitForAHiddenLayer) {
    GraphicLayer* layer = Shown(20);
    // A one-shot motion of speed 0 and a fade too slow to end: only a
    // request ends the wait.
    layer->motionMode = kMotionOnce;
    layer->motionBounds = SurfaceRect{0, 0, 10, 10};
    // At this rate the fade would need 1000 / 1e-9 = 1e12 ms. Together with the motionless
    // one-shot it keeps both kinds of wait busy through the whole table, so one layer serves all
    // four cases.
    layer->fadeRate = 1e-9;
    layer->fadeTarget = 1000;
    struct Case {
        const char* command;
        std::atomic<bool> SystemData::*request;
    };
    const Case cases[] = {
        {"GraphicScrollWait", &SystemData::stopNow},
        {"GraphicScrollWait", &SystemData::titleRequest},
        {"GraphicTransmittanceScrollWait", &SystemData::quitRequest},
        {"GraphicTransmittanceScrollWait", &SystemData::loadRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The lambda refers to the clock it is being passed to. That works because it captures by
        // reference and runs only when a wait sleeps, after construction has finished.
        FrameClock clock([&](uint32_t ms) {
            Ticks(ms);
            if (clock.sleeps == 3) (system.*c.request) = true;
        });
        Call(c.command, {20});
        // Exactly three sleeps: the request raised during the third is noticed before a fourth
        // begins.
        EXPECT_EQ(clock.sleeps, 3);
        // A request left set would end the next case's wait early and its count of three would
        // fail.
        system.*c.request = false;
    }

    // A hidden layer does not move; its wait would only end on a request.
    layer->visible = 0;
    // The request at the 50th sleep is only a way out: if the wait did block on a hidden layer,
    // the test would fail on the count instead of hanging.
    FrameClock clock([&](uint32_t ms) {
        Ticks(ms);
        if (clock.sleeps == 50) system.stopNow = true;
    });
    Call("GraphicScrollWait", {20, 99});
    EXPECT_EQ(clock.sleeps, 0);
    system.stopNow = false;
}

TEST_F(GraphicCommands, SwapExchangesPlacesAndNumbersAndKeepsTheListWhole) {
    // Walks the list by next and again by previous, turning the second walk round by inserting at
    // the front. A swap that mends only one direction of the links makes the two differ.
    auto numbers = [this] {
        std::vector<int32_t> forward, backward;
        for (GraphicLayer* l = list.first; l; l = l->next) forward.push_back(l->number);
        for (GraphicLayer* l = list.last; l; l = l->previous)
            backward.insert(backward.begin(), l->number);
        EXPECT_EQ(forward, backward);
        return forward;
    };
    GraphicLayer* five = list.Create(5);
    // Number 20 does not exist, so the swap amounts to renumbering: the same object is found under
    // 20 and nothing remains under 5.
    Call("GraphicSwap", {5, 20});
    EXPECT_EQ(numbers(), (std::vector<int32_t>{20}));
    EXPECT_EQ(Layer(20), five);

    GraphicLayer* nine = list.Create(9);
    GraphicLayer* ten = list.Create(10);
    GraphicLayer* eleven = list.Create(11);
    // Neighbours are the delicate case, because each one's links point at the other. The row of
    // numbers reads the same before and after, so only the pointer checks below show that the
    // objects changed places.
    Call("GraphicSwap", {10, 11});
    EXPECT_EQ(numbers(), (std::vector<int32_t>{9, 10, 11, 20}));
    EXPECT_EQ(Layer(10), eleven);
    EXPECT_EQ(Layer(11), ten);

    // With itself: nothing moves, the links stay.
    Call("GraphicSwap", {9, 9});
    EXPECT_EQ(numbers(), (std::vector<int32_t>{9, 10, 11, 20}));
    EXPECT_EQ(Layer(9), nine);
    // The first and the last layer change places.
    Call("GraphicSwap", {20, 9});
    EXPECT_EQ(numbers(), (std::vector<int32_t>{9, 10, 11, 20}));
    EXPECT_EQ(Layer(9), five);
    EXPECT_EQ(Layer(20), nine);
    Call("GraphicSwap", {40, 41});  // neither exists
    EXPECT_EQ(numbers(), (std::vector<int32_t>{9, 10, 11, 20}));
}

TEST_F(GraphicCommands, LoadVariantsGiveTheirKindsVisibilityAndPlace) {
    TempDir dir;
    const auto bmp = MakeBmp24(2, 2, {0x10, 0x20, 0x30, 0x40});
    dir.Write("plain.bmp", std::string(bmp.begin(), bmp.end()));
    const auto png = MakePngRgba(1, 1, {1, 2, 3, 128});
    dir.Write("alpha.png", std::string(png.begin(), png.end()));
    struct Case {
        const char* command;
        std::vector<Arg> args;
        int32_t kind;
        uint8_t visible;
        double x, y;
    };
    // The picture decides along with the command: the BMP has no alpha and stays kSurfaceColor
    // even under GraphicLoadADD, while the PNG with alpha 128 becomes additive. A text in third
    // place gives the colour key kind, for the PNG too, and two trailing integers are the
    // position.
    const Case cases[] = {
        {"GraphicLoad", {30, "plain.bmp"}, kSurfaceColor, 1, 0, 0},
        {"GraphicLoad", {30, "plain.bmp", ""}, kSurfaceColorKey, 1, 0, 0},
        {"GraphicLoad", {30, "plain.bmp", 7, 8}, kSurfaceColor, 1, 7, 8},
        {"GraphicLoad", {30, "alpha.png", "", 7, 8}, kSurfaceColorKey, 1, 7, 8},
        {"GraphicLoadHide", {30, "alpha.png"}, kSurfaceAlpha, 0, 0, 0},
        {"GraphicLoadADD", {30, "plain.bmp"}, kSurfaceColor, 1, 0, 0},
        {"GraphicLoadADD", {30, "alpha.png"}, kSurfaceAdditive, 1, 0, 0},
        {"GraphicLoadHideADD", {30, "alpha.png"}, kSurfaceAdditive, 0, 0, 0},
        {"GraphicLoadSUB", {30, "alpha.png"}, kSurfaceSubtractive, 1, 0, 0},
        {"GraphicLoadHideSUB", {30, "alpha.png"}, kSurfaceSubtractive, 0, 0, 0},
        {"GraphicLoad", {30}, kSurfaceEmpty, 0, 0, 0},  // one argument: only made
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.command << " with " << c.args.size());
        const int before = picture->presents;
        Call(c.command, c.args);
        GraphicLayer* layer = Layer(30);
        // Must stop the test when the layer is missing, since the lines below go through the
        // pointer.
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->image->kind, c.kind);
        EXPECT_EQ(layer->visible, c.visible);
        EXPECT_EQ(layer->x, c.x);
        EXPECT_EQ(layer->y, c.y);
        // One present for each command, the hidden loads and the one-argument form included.
        EXPECT_EQ(picture->presents, before + 1);
        list.Delete(30);
    }
}

TEST_F(GraphicCommands, SkipNoDrawLeavesTheLoadToTheTickExceptWhereAFormAlwaysLoads) {
    TempDir dir;
    const auto bmp = MakeBmp24(2, 2, {0x10, 0x20, 0x30, 0x40});
    dir.Write("plain.bmp", std::string(bmp.begin(), bmp.end()));
    const auto other = MakeBmp24(1, 1, {0x00ABCDEF});
    dir.Write("other.bmp", std::string(other.begin(), other.end()));
    // Gives layer 30 an older picture, one pixel wide, that the deferred load has to drop.
    Call("GraphicLoad", {30, "other.bmp"});
    system.skipNoDraw = true;
    Call("GraphicLoad", {30, "plain.bmp"});  // the old picture must not stay under the new name
    Call("GraphicLoadADD", {31, "plain.bmp"});
    Call("GraphicLoadSUB", {32, "plain.bmp", 4, 4});  // only its two-argument form waits
    // The deferred load records the new name and frees the old pixels at once. The name is all the
    // tick needs to load the picture later.
    EXPECT_FALSE(SurfaceHasColor(*Layer(30)->image));
    EXPECT_EQ(Layer(30)->image->fileName, "plain.bmp");
    EXPECT_TRUE(SurfaceHasColor(*Layer(31)->image));
    EXPECT_TRUE(SurfaceHasColor(*Layer(32)->image));
    Tick(16);
    // A tick while skipNoDraw is set must not load either; only the one after it is cleared does.
    EXPECT_FALSE(SurfaceHasColor(*Layer(30)->image));
    system.skipNoDraw = false;
    Tick(16);
    ASSERT_TRUE(SurfaceHasColor(*Layer(30)->image));
    // A width of 2 tells plain.bmp from the one-pixel other.bmp.
    EXPECT_EQ(Layer(30)->image->width, 2);
    EXPECT_EQ(PixelAt(*Layer(30)->image, 0, 0), 0x10u);
}

TEST_F(GraphicCommands, VisibleAnswersForMissingLayersAndFilterReplacesALayer) {
    EXPECT_EQ(CallInt("GraphicVisible", {99}), -1);
    EXPECT_EQ(CallInt("GraphicVisible", {}), -1);
    list.Create(20);
    EXPECT_EQ(CallInt("GraphicVisible", {20}), 0);
    // The second argument sets the flag, and the 5 is stored and returned as 1.
    EXPECT_EQ(CallInt("GraphicVisible", {20, 5}), 1);
    EXPECT_EQ(Layer(20)->visible, 1);

    GraphicLayer* old = Layer(20);
    // A mark to recognise the old layer by. Comparing addresses would prove nothing, since a new
    // layer may be given the freed memory, and `old` must not be used after the filter call.
    old->x = 40;
    Call("GraphicFilter", {20, 2});
    GraphicLayer* filter = Layer(20);
    EXPECT_EQ(filter->image->kind, kSurfaceFilterMonochrome);
    EXPECT_EQ(filter->x, 0.0);  // a new layer
    EXPECT_EQ(filter->visible, 1);
    Call("GraphicFilter", {20, 9});
    // A filter number with no kind still replaces the layer, leaving one with an empty picture.
    EXPECT_EQ(Layer(20)->image->kind, kSurfaceEmpty);
}

}  // namespace
}  // namespace vexa::test

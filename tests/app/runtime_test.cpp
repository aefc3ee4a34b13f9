// The runtime start-up builds: its pieces are wired to each other, and a
// picture the player gives up on stops the program in order instead of
// ending it on the spot.
#include "app/runtime.h"

#include <gtest/gtest.h>

#include "graphics/image_load.h"
#include "graphics/surface.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

TEST(Runtime, TheEngineAndTheGameWindowShareItsSettingsAndFrameThread) {
    Runtime& runtime = RuntimeGet();
    EXPECT_EQ(&RuntimeGet(), &runtime) << "built once";
    EXPECT_EQ(runtime.engine.system, &runtime.system);
    EXPECT_EQ(&ScriptEngineSystem(runtime.engine), &runtime.system);
    EXPECT_EQ(runtime.window.system, &runtime.system);
    EXPECT_EQ(runtime.window.frame, &runtime.frame);
}

TEST(Runtime, AbortOnABrokenPictureAsksForAnOrderlyStop) {
    test::TempDir dir;
    dir.Write("bad.bmp", "BM broken");
    SystemData& data = RuntimeGet().system;
    data.quitRequest = false;
    data.stopNow = false;
    const ImageAbortHandler previous = ImageSetAbortHandler(RuntimeImageAbort);
    test::MessageBoxRecorder boxes;
    boxes.Answer(platform::MbResult::Abort);
    Surface s;
    EXPECT_FALSE(SurfaceLoad(s, "bad.bmp"));
    ImageSetAbortHandler(previous);
    EXPECT_TRUE(data.quitRequest.load());
    EXPECT_TRUE(data.stopNow.load());
    data.quitRequest = false;
    data.stopNow = false;
}

}  // namespace
}  // namespace vexa

// The hidden application window serving another thread: windows are made
// and destroyed on the window thread while the sender waits, the persistent
// files are written there, and the game's end writes them and ends the loop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/application_window.h"
#include "app/system_file.h"
#include "core/system_data.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

TEST(ApplicationWindowTest, ServesWindowsAndFilesForTheGameThreadAndEndsTheLoop) {
    ASSERT_TRUE(platform::WindowSystemInit(0, nullptr));
    test::TempDir dir;
    SystemData data;
    SystemDataInit(data, nullptr);
    SystemDataFileLoad(data);  // nothing there: the writes may go ahead

    ApplicationWindow app;
    app.system = &data;
    ASSERT_TRUE(app.Create());
    ApplicationWindowSet(&app);

    classWindow game;
    game.system = &data;
    game.title = "served";
    std::atomic<bool> createdOnWindowThread{false};
    std::atomic<intptr_t> written{-1};
    std::atomic<bool> destroyed{false};
    std::thread worker([&] {
        EXPECT_FALSE(platform::IsWindowThread());
        EXPECT_TRUE(WindowCreateRequest(&game));
        createdOnWindowThread = game.handle.load() != nullptr;
        GlobalFlagSet(data, 9, 99);
        written = app.Send(pm::kSystemDataWrite, 0, 0);
        EXPECT_TRUE(WindowDestroyRequest(&game));
        destroyed = game.handle.load() == nullptr;
        GlobalFlagSet(data, 9, 100);
        ApplicationWindowGameEnded(app);
    });
    // The loop serves the worker and ends when the game has ended.
    EXPECT_EQ(platform::WindowLoopRun(), 0);
    worker.join();
    EXPECT_TRUE(createdOnWindowThread);
    EXPECT_EQ(written.load(), 1);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(app.gameEnded);
    EXPECT_TRUE(data.quitRequest);

    // What the game's end wrote is the last state.
    SystemData check;
    SystemDataInit(check, nullptr);
    ASSERT_TRUE(SystemDataFileLoad(check));
    EXPECT_EQ(GlobalFlagGet(check, 9), 100);

    app.destroyed = true;
    ApplicationWindowSet(nullptr);
    app.Destroy();
    data.quitRequest = false;
}

}  // namespace
}  // namespace vexa

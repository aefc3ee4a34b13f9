// The game window answers the private message another program posts for
// the volume dialog by showing it (here, with no player, by saying it).

#include <gtest/gtest.h>

#include <string>

#include "app/class_window_game.h"
#include "core/class_window.h"
#include "core/system_data.h"
#include "sound/sound_device.h"

namespace vexa {
namespace {

TEST(GameWindowMessages, VolumeDialogMessageShowsTheDialog) {
    DSoundLineVolumeSet(DSoundLine::Music, 250);
    SystemData system;
    SystemDataInit(system, nullptr);
    GameWindow window;
    window.system = &system;
    testing::internal::CaptureStderr();
    EXPECT_EQ(window.WindowProcedure(pm::kVolumeDialog, 0, 0), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    DSoundLineVolumeSet(DSoundLine::Music, kDSoundLineVolumeMax);
    // "[音量設定]", with the CD line's position and nothing "not built".
    EXPECT_NE(said.find("[\xe9\x9f\xb3\xe9\x87\x8f\xe8\xa8\xad\xe5\xae\x9a]"), std::string::npos)
        << said;
    EXPECT_NE(said.find("250"), std::string::npos) << said;
    EXPECT_EQ(said.find("not built"), std::string::npos) << said;
}

}  // namespace
}  // namespace vexa

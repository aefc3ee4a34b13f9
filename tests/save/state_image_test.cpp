// The state image: the header and the variable sections at their places,
// an engine written and restored into another one, the layers a load keeps,
// deletes or takes only in part, and damaged images that change nothing.
#include "save/state_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "graphics/graphic_command_fixture.h"
#include "graphics/image_fixtures.h"
#include "message/message_state.h"
#include "platform/bytes.h"
#include "save/frame_record.h"
#include "script/script_builder.h"
#include "script/script_frame.h"
#include "script/script_loader.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

// Writes one engine's state as an image behind a 72-byte prefix, checks header words at fixed
// offsets, and restores the image into a second engine, other. Both engines use the same
// SystemData, and some values are global, so tests spoil such values between write and restore to
// see them come back. Offsets stored in the image count from the start of the file, which is why
// tests add kPrefix to reach a header field but use a stored offset as it stands. The last test
// damages the image and expects a refusal that leaves other untouched. U32 does no range check.
uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
    return platform::LoadU32Le(f.data() + at);
}

constexpr size_t kPrefix = 72;  // where a save file puts things before the image

// The saving side, engine and list, comes from the base fixture; other and otherList are the
// loading side. A test therefore writes from engine and looks for the result in other.
class StateImage : public GraphicCommandTest {
  protected:
    StateImage() {
        other.system = &system;
        otherList.screenWidth = 640;
        otherList.screenHeight = 480;
        otherList.system = &system;
        LayerListStateOf(other).layerList = &otherList;
        // Each picture has one plain colour, so a test can tell from the first pixel which file a
        // layer shows.
        std::vector<uint32_t> a(16, 0x112233), b(16, 0x445566);
        const std::vector<uint8_t> bmpA = MakeBmp24(4, 4, a), bmpB = MakeBmp24(4, 4, b);
        folder.Write("a.bmp", std::string(bmpA.begin(), bmpA.end()));
        folder.Write("b.bmp", std::string(bmpB.begin(), bmpB.end()));
    }
    ~StateImage() override {
        // otherList is declared after other and so is destroyed before it. Taking the pointer back
        // first keeps other from pointing at a list that is gone.
        LayerListStateOf(other).layerList = nullptr;
        otherList.DeleteAll();
    }
    std::vector<uint8_t> Write(ScriptEngine& e) {
        // The image is appended behind the filler, so an offset wrongly counted from the image's
        // own start would be off by 72.
        std::vector<uint8_t> file(kPrefix, 0xEE);
        StateImageWrite(e, &file);
        return file;
    }

    TempDir folder;
    MessageBoxRecorder boxes;
    uint32_t now = 100000;
    // Time moves only when a test or a sleep changes now, so timer differences can be compared
    // exactly.
    ScopedTestClock clock{Clock{[this] { return now; }, [this](uint32_t ms) { now += ms; }}};
    ScriptEngine other;
    GraphicLayerList otherList;
};

TEST_F(StateImage, VariablesAndSettingsComeBackInAnotherEngine) {
    engine.Flag[0] = 5;
    engine.Flag[65535] = -1;
    engine.String[3] = std::make_unique<std::string>("");
    engine.String[9] = std::make_unique<std::string>("hello");
    engine.cdTrack = 4;
    engine.cdPlayMode = 1;
    engine.selectTransition = {7, 300};
    system.saveAllowed = true;
    system.timers[2] = now - 5000;  // started 5 s before the save
    system.timers[5] = 0;           // never started
    // Each setting is 100 plus its index, so a value in the image tells which setting it came
    // from. The header keeps them in another order: index 4 is at 160, index 2 at 304 and index 11
    // at 188.
    for (int i = 0; i < kSelectSettingCount; ++i) system.selectSettings[i] = 100 + i;
    MessageStateOf(engine).systemAreaBits = {1, 2, 3};
    MessageStateOf(engine).textWindowLayerNumber = 50;
    MessageStateOf(engine).nameWindowLayerNumber = 51;
    ScriptTteValue() = 1234;
    {
        // The particle settings and the layer table are changed under the frame lock, and the
        // inner scope gives it back before the image is written.
        FrameLockGuard lock;
        ParticleSettingsGlobal().effect = kParticleSnow;
        ParticleSettingsGlobal().interval = 90;
        ParticleSettingsGlobal().area = SurfaceRect{1, 2, 3, 4};
        ParticleLayerTable()[9] = 600;
    }
    const std::vector<uint8_t> file = Write(engine);

    const size_t h = kPrefix;
    EXPECT_EQ(U32(file, h), 348u);
    EXPECT_EQ(U32(file, h + 20), h + 348) << "the Flag block follows the header";
    // 65536 flags of 4 bytes make 262144, so Flag[65535] is the last word of the block.
    EXPECT_EQ(U32(file, h + 24), 262144u);
    EXPECT_EQ(static_cast<int32_t>(U32(file, h + 348 + 4 * 65535)), -1);
    // 65536 table entries of 8 bytes make 524288. An entry holds the text's offset and then its
    // length with the NUL; offset 0 marks a slot without text.
    EXPECT_EQ(U32(file, h + 276), 524288u);
    const size_t table = U32(file, h + 272);
    EXPECT_EQ(U32(file, table + 3 * 8 + 4), 1u) << "the empty text keeps its NUL";
    EXPECT_EQ(U32(file, table + 4 * 8), 0u) << "a slot without text";
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + U32(file, table + 9 * 8)), "hello");
    EXPECT_EQ(U32(file, h + 44), 0u) << "no script frame";
    EXPECT_EQ(U32(file, h + 48), 0u);
    EXPECT_EQ(U32(file, h + 28), 0u) << "no sound slot";
    EXPECT_EQ(U32(file, h + 8), 50u);
    EXPECT_EQ(U32(file, h + 344), 51u);
    EXPECT_EQ(U32(file, h + 100), 1u);
    EXPECT_EQ(U32(file, h + 140), 600u);
    // A timer is stored relative to the moment of the save: (now - 5000) - now gives -5000, which
    // stays meaningful when the clock reads something else at the load.
    EXPECT_EQ(U32(file, h + 200 + 2 * 4), static_cast<uint32_t>(-5000));
    EXPECT_EQ(U32(file, h + 152), 100u) << "SelectMode's third argument";
    EXPECT_EQ(U32(file, h + 160), 104u) << "the mode";
    EXPECT_EQ(U32(file, h + 304), 102u) << "the fifth argument";
    EXPECT_EQ(U32(file, h + 188), 111u) << "the step y";
    EXPECT_EQ(U32(file, h + 340), 3u) << "the key waits' system areas";
    EXPECT_EQ(U32(file, h + 320), 1u) << "an empty cursor name is a lone NUL";

    {
        FrameLockGuard lock;
        ParticleSettingsGlobal().effect = kParticleOff;
        ParticleLayerTable().fill(-1);
    }
    ScriptTteValue() = 0;
    system.saveAllowed = false;
    // The image has 0 in this flag and no text in String[4], so the restore has to overwrite what
    // other holds and not merge with it.
    other.Flag[7] = 9;
    other.String[4] = std::make_unique<std::string>("stale");
    now += 60000;  // loaded a minute later
    ASSERT_TRUE(StateImageRestore(other, file, h));
    EXPECT_EQ(other.Flag[0], 5);
    EXPECT_EQ(other.Flag[65535], -1);
    EXPECT_EQ(other.Flag[7], 0);
    ASSERT_NE(other.String[3], nullptr);
    EXPECT_EQ(*other.String[3], "");
    EXPECT_EQ(*other.String[9], "hello");
    EXPECT_EQ(other.String[4], nullptr) << "a null slot stays null";
    EXPECT_EQ(other.cdTrack, 4);
    EXPECT_EQ(other.cdPlayMode, 1);
    EXPECT_EQ(other.selectTransition[0], 7);
    EXPECT_EQ(other.selectTransition[1], 300);
    EXPECT_TRUE(system.saveAllowed);
    // now is 160000 here. The stored -5000 becomes a start at 155000; the timer at 0 was stored as
    // -100000 and becomes 60000, so it reads 100000 again.
    EXPECT_EQ(now - system.timers[2].load(), 5000u) << "the timer goes on from where it was";
    EXPECT_EQ(now - system.timers[5].load(), 100000u)
        << "a timer never started reads on from what it read at the save";
    EXPECT_EQ(ScriptTteValue().load(), 1234u);
    EXPECT_EQ(MessageStateOf(other).systemAreaBits[2], 3u);
    EXPECT_EQ(MessageStateOf(other).textWindowLayerNumber, 50);
    EXPECT_EQ(MessageStateOf(other).nameWindowLayerNumber, 51);
    EXPECT_EQ(ParticleSettingsGlobal().effect, kParticleSnow);
    EXPECT_EQ(ParticleSettingsGlobal().interval, 90);
    EXPECT_EQ(ParticleSettingsGlobal().area.bottom, 4);
    EXPECT_EQ(ParticleLayerTable()[9], 600);
    EXPECT_TRUE(other.frames.empty());
    EXPECT_EQ(StateImageStateOf(other).header.At(24), 262144u) << "the engine keeps the header";
}

// Takes the place of the pending voice: the two hooks in the next test read it for the write and
// set it on the restore.
std::string gVoice;

TEST_F(StateImage, TheVoiceTheIconAndTheCursorsComeBackAsTheGameAsks) {
    MessageHooks& hooks = MessageHooksGlobal();
    // The hooks are global, so a copy is kept and put back at the end for the tests that follow.
    const MessageHooks saved = hooks;
    hooks.pendingVoiceGet = [](ScriptEngine&) { return gVoice; };
    hooks.pendingVoiceSet = [](ScriptEngine&, const std::string& v) { gVoice = v; };
    gVoice = "v01.ogg";
    engine.keyWaitIconOn = 1;
    MessageStateOf(engine).keyWaitIconCharacter = 12;
    ASSERT_TRUE(CursorNameInUseSet(system, false, "hand.cur"));
    ASSERT_TRUE(CursorNameInUseSet(system, true, "point.cur"));
    const std::vector<uint8_t> file = Write(engine);
    const size_t h = kPrefix;
    // Lengths count the NUL: "v01.ogg" gives 8, and "point.cur" further down gives 10.
    EXPECT_EQ(U32(file, h + 296), 8u);
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + U32(file, h + 292)), "v01.ogg");
    EXPECT_EQ(file[h + 300], 1);
    EXPECT_EQ(U32(file, h + 312), 12u);
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + U32(file, h + 316)), "hand.cur");
    EXPECT_EQ(U32(file, h + 328), 10u);

    // The game keeps neither the icon number nor the cursors in its saves.
    gVoice = "stale";
    CursorNameInUseSet(system, false, "old.cur");
    ASSERT_TRUE(StateImageRestore(other, file, h));
    EXPECT_EQ(gVoice, "v01.ogg");
    EXPECT_EQ(other.keyWaitIconOn, 1);
    EXPECT_EQ(MessageStateOf(other).keyWaitIconCharacter, 0u);
    EXPECT_EQ(CursorNameInUse(system, false), "old.cur");

    // The image carries the icon number and the cursor names in any case; these two settings
    // decide at the restore whether they are used. The same file that left 0 and "old.cur" in
    // place now gives 12 and "hand.cur".
    system.SaveDataIntoKeyWaitIconNumber = true;
    system.SaveDataIntoMouseCursor = true;
    ASSERT_TRUE(StateImageRestore(other, file, h));
    EXPECT_EQ(MessageStateOf(other).keyWaitIconCharacter, 12u);
    EXPECT_EQ(CursorNameInUse(system, false), "hand.cur");
    EXPECT_EQ(CursorNameInUse(system, true), "point.cur");
    hooks = saved;
}

TEST_F(StateImage, ALoadKeepsProtectedLayersAndDeletesTheRest) {
    GraphicLayer* ten = list.Create(10);
    ASSERT_TRUE(ten->ImageLoad("a.bmp", nullptr));
    ten->x = 30;
    list.Create(20)->x = 1;
    GraphicLayer* thirty = list.Create(30);
    ASSERT_TRUE(thirty->ImageLoad("a.bmp", nullptr));
    thirty->x = 33;
    thirty->transparency = 250;
    const std::vector<uint8_t> file = Write(engine);
    EXPECT_EQ(U32(file, kPrefix + 40), 3u);

    // The exclusions are set after the write, when the image already holds all three layers, so it
    // is the load that has to honour them. Layer 20 is protected as a whole, layer 30 only in its
    // picture and its transparency.
    system.SaveDataWithoutGraphicLayer = {20};
    system.SaveDataWithoutGraphicFile = {30};
    system.SaveDataWithoutGraphicTransmittance = {30};
    otherList.Create(20)->x = 77;
    otherList.Create(40);
    // Layer 30 exists before the load with another picture and with 600 instead of 250, so each
    // property shows whether it was kept or restored.
    GraphicLayer* now30 = otherList.Create(30);
    ASSERT_TRUE(now30->ImageLoad("b.bmp", nullptr));
    now30->transparency = 600;
    ASSERT_TRUE(StateImageRestore(other, file, kPrefix));

    EXPECT_EQ(otherList.Find(40), nullptr) << "not saved and not protected: deleted";
    ASSERT_NE(otherList.Find(20), nullptr);
    EXPECT_EQ(otherList.Find(20)->x, 77) << "protected: neither deleted nor restored";
    GraphicLayer* back10 = otherList.Find(10);
    ASSERT_NE(back10, nullptr);
    EXPECT_EQ(back10->x, 30);
    EXPECT_EQ(back10->image->fileName, "a.bmp");
    EXPECT_EQ(back10->image->color[0], 0x112233u);
    GraphicLayer* back30 = otherList.Find(30);
    ASSERT_NE(back30, nullptr);
    EXPECT_EQ(back30->x, 33) << "the saved position";
    EXPECT_EQ(back30->image->fileName, "b.bmp") << "but the picture it showed before the load";
    EXPECT_EQ(back30->image->color[0], 0x445566u);
    EXPECT_EQ(back30->transparency, 600) << "and its transparency";
}

TEST_F(StateImage, TheCallStackComesBackBottomFirst) {
    ScriptBuilder b;
    b.Call("Wait", {b.Int(5)});
    b.Call("Wait", {b.Int(6)});
    ScriptFrame* bottom = ScriptFramePush(engine);
    ASSERT_TRUE(ScriptFrameInstall(*bottom, "main.vxs", b.script));
    // pc is set on the bottom frame and selectId on the top one, so frames restored in the wrong
    // order would show in the numbers as well as in the names.
    bottom->pc = 3;
    ScriptFrame* top = ScriptFramePush(engine);
    ASSERT_TRUE(ScriptFrameInstall(*top, "sub.vxs", b.script));
    top->selectId = 8;
    const std::vector<uint8_t> file = Write(engine);
    EXPECT_EQ(U32(file, kPrefix + 48), 2u);
    const size_t first = U32(file, kPrefix + 44);
    EXPECT_EQ(U32(file, first), 80u);

    ASSERT_TRUE(StateImageRestore(other, file, kPrefix));
    ASSERT_EQ(other.frames.size(), 2u);
    EXPECT_EQ(other.frames[0]->name, "main.vxs");
    EXPECT_EQ(other.frames[0]->pc, 3);
    EXPECT_EQ(other.frames[1]->name, "sub.vxs");
    EXPECT_EQ(other.frames[1]->selectId, 8);
    // This test writes no script file to the folder; the code compared here comes back through the
    // image.
    EXPECT_EQ(other.frames[1]->script.code, b.script.code);
}

TEST_F(StateImage, ADamagedImageChangesNothing) {
    list.Create(10)->x = 3;
    engine.String[1] = std::make_unique<std::string>("kept");
    engine.Flag[2] = 6;
    ScriptBuilder b;
    b.Call("Wait", {b.Int(5)});
    ASSERT_TRUE(ScriptFrameInstall(*ScriptFramePush(engine), "main.vxs", b.script));
    const std::vector<uint8_t> good = Write(engine);
    const size_t h = kPrefix;
    // The header word at 36 gives the position of the first layer record, and the word 4 bytes
    // into that record gives the next one.
    const size_t layer = U32(good, h + 36);

    // Each case overwrites one word at a position counted from the start of the file. The
    // positions of the String entry and the layer record are read from the good image, so they
    // follow the layout.
    struct Case {
        const char* what;
        size_t at;  // a word of the file
        uint32_t value;
    } cases[] = {
        {"a header size too small to hold a word", h, 2},
        {"the Flag block past the end", h + 20, 0xFFFFF000u},
        {"the String table past the end", h + 272, 0xFFFFF000u},
        {"a String entry past the end", U32(good, h + 272) + 8 + 0, 0xFFFFFF00u},
        {"a sound count that lies", h + 32, 3},
        {"a layer count that lies", h + 40, 2},
        {"layer records past the end", h + 36, 0xFFFFFF00u},
        {"a chain of layer records that points back", layer + 4, static_cast<uint32_t>(layer)},
        {"a frame count that lies", h + 48, 1000000},
        {"frame records past the end", h + 44, 0xFFFFFF00u},
        {"a particle name past the end", h + 80, 0x7FFFFFFFu},
        {"a cursor name past the end", h + 316, 0xFFFFFFF0u},
    };
    // Looks for traces of a restore that stopped halfway: other must keep its own flag, text and
    // layer 44, and must gain neither a frame nor layer 10. An image therefore has to be checked
    // in full before the first change is made. A failed ASSERT in here leaves only the lambda, not
    // the test.
    auto unchanged = [&](const char* what) {
        EXPECT_EQ(other.Flag[2], 99) << what;
        ASSERT_NE(other.String[1], nullptr) << what;
        EXPECT_EQ(*other.String[1], "mine") << what;
        EXPECT_TRUE(other.frames.empty()) << what;
        EXPECT_NE(otherList.Find(44), nullptr) << what;
        EXPECT_EQ(otherList.Find(10), nullptr) << what;
    };
    // These differ from the 6 and "kept" in the image, so even a partly applied restore is
    // noticed.
    other.Flag[2] = 99;
    other.String[1] = std::make_unique<std::string>("mine");
    otherList.Create(44);
    for (const Case& c : cases) {
        // Every case starts from a fresh copy, so damage does not add up from one case to the
        // next.
        std::vector<uint8_t> f = good;
        // The particle name is absent in this image; give it an offset too.
        if (c.at == h + 80) platform::StoreU32Le(f.data() + h + 76, 10);
        // Two layers, the first naming itself as the next.
        if (c.at == layer + 4) platform::StoreU32Le(f.data() + h + 40, 2);
        platform::StoreU32Le(f.data() + c.at, c.value);
        EXPECT_FALSE(StateImageRestore(other, f, h)) << c.what;
        unchanged(c.what);
    }
    // The cuts fall at different depths: no image at all, inside the 348-byte header, inside the
    // Flag block, inside the first layer record, and one byte short of the end.
    for (size_t cut : {h, h + 100, h + 348 + 1000, layer + 10, good.size() - 1}) {
        std::vector<uint8_t> f(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_FALSE(StateImageRestore(other, f, h)) << "cut at " << cut;
        unchanged("cut short");
    }
    EXPECT_FALSE(StateImageRestore(other, good, good.size() + 8)) << "an image past the end";
    // The undamaged image has to load into the same engine, which shows that the refusals came
    // from the damage and not from the state of other.
    ASSERT_TRUE(StateImageRestore(other, good, h)) << "the image itself is sound";
    EXPECT_EQ(*other.String[1], "kept");
}

}  // namespace
}  // namespace vexa::test

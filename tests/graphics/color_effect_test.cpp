/*
 * Tests how added and subtracted colours, sepia, monochrome and negative change a picture, first
 * on bare one-pixel surfaces and then through a layer's setters. The layer tests rest on one path:
 * a setter stores its value, reloads the picture if it has a file name, and runs the layer's whole
 * set of effects over the pixels. Names, kind and alpha after a setter therefore show what the
 * reload did, and the colour shows how often the effects ran. Frame lock, tile hook and GPU mode
 * are shared by the whole process, so tests that change the hook or the mode put it back.
 */
#include "graphics/color_effect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_thread.h"
#include "graphics/blit.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_fixtures.h"
#include "graphics/image_load.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

// Makes `s` a fresh 1 x 1 surface and returns that same object. The check is EXPECT because ASSERT
// needs a function that returns void.
Surface& OnePixel(Surface& s, uint32_t pixel) {
    EXPECT_TRUE(SurfaceCreate(s, 1, 1, 32));
    s.color[0] = pixel;
    return s;
}

// Effect colours hold red in the lowest byte, pixels hold it in bits 16 to 23. Adding 0x40 thus
// turns a red of 0xF0 into 0x130, held at 0xFF. The last case fixes the order: 0xF0 + 0x80 stops
// at 0xFF, less 0x80 is 0x7F, while subtracting first would give 0xF0.
TEST(ColorEffect, AddAndSubtractPairRedWithTheColoursLowestByte) {
    struct Case {
        const char* what;
        uint32_t add, sub, pixel, expected;
    } cases[] = {
        {"add saturates red", 0x00000040, 0, 0x00F0F0F0, 0x00FFF0F0},
        {"add blue from the third byte", 0x00200000, 0, 0x00101010, 0x00101030},
        {"add clears byte 3", 0x00000001, 0, 0xAB000000, 0x00010000},
        {"subtract floors at 0", 0, 0x00404040, 0x00302010, 0},
        {"subtract red only", 0, 0x00000010, 0x00302010, 0x00202010},
        {"0xFFFFFFFF means none", 0xFFFFFFFF, 0xFFFFFFFF, 0xAB123456, 0xAB123456},
        {"0 means none", 0, 0, 0xAB123456, 0xAB123456},
        {"add before subtract", 0x00000080, 0x00000080, 0x00F00000, 0x007F0000},
    };
    for (const Case& c : cases) {
        Surface s;
        OnePixel(s, c.pixel);
        // The five values are add, subtract, sepia, monochrome and negative. With none in force
        // even byte 3 of the pixel stays, as the 0xAB cases show.
        SurfaceColorEffectApply(s, {c.add, c.sub, 0, 0, 0});
        EXPECT_EQ(s.color[0], c.expected) << c.what;
    }
}

TEST(ColorEffect, TonesAfterAddingAndLeavesTheAlphaPlane) {
    Surface s;
    OnePixel(s, 0x00000000);
    ASSERT_TRUE(SurfaceAlphaCreate(s));
    s.alpha[0] = 0x00808080;
    s.kind = kSurfaceAlpha;
    // Black plus white is white; white in sepia is (255, 252, 213).
    SurfaceColorEffectApply(s, {0x00FFFFFF, 0, 1, 0, 0});
    EXPECT_EQ(s.color[0], 0x00FFFCD5u);
    EXPECT_EQ(s.alpha[0], 0x00808080u);
    // Monochrome, then negative: red -> grey 76 -> 179.
    OnePixel(s, 0x00FF0000);
    SurfaceColorEffectApply(s, {0, 0, 0, 1, 1});
    EXPECT_EQ(s.color[0], 0x00B3B3B3u);
}

class LayerEffectTest : public ::testing::Test {
  protected:
    // Declared before the layer, so the directory exists first and outlives it.
    test::TempDir dir_;
    GraphicLayer layer_;
};

TEST_F(LayerEffectTest, EffectsNeverPileUpOnAPictureWithAFile) {
    // Both temporary vectors live until the end of the full statement, so the pointer from one is
    // still valid while the string copies its bytes.
    dir_.Write(
        "pic.bmp",
        std::string(reinterpret_cast<const char*>(test::MakeBmp24(1, 1, {0x00204060}).data()),
                    test::MakeBmp24(1, 1, {0x00204060}).size()));
    ASSERT_TRUE(layer_.ImageLoad("pic.bmp", nullptr));
    ASSERT_TRUE(GraphicLayerNegaposiSet(layer_, 1));
    // Each channel is 255 minus itself: 0x20 gives 0xDF, 0x40 gives 0xBF, 0x60 gives 0x9F.
    EXPECT_EQ(layer_.image->color[0], 0x00DFBF9Fu);
    ASSERT_TRUE(GraphicLayerNegaposiSet(layer_, 1));  // reloaded first: still negative once
    EXPECT_EQ(layer_.image->color[0], 0x00DFBF9Fu);
    ASSERT_TRUE(GraphicLayerAddColorSet(layer_, 0x00000010));
    // Red is 0x20 + 0x10 = 0x30, negated 0xCF; the other order would give 0xEF.
    EXPECT_EQ(layer_.image->color[0], 0x00CFBF9Fu);  // added, then negated
    ASSERT_TRUE(GraphicLayerNegaposiSet(layer_, 0));
    ASSERT_TRUE(GraphicLayerAddColorSet(layer_, 0xFFFFFFFF));
    EXPECT_EQ(layer_.image->color[0], 0x00204060u);  // as loaded
    EXPECT_EQ(layer_.image->fileName, "pic.bmp");
}

TEST_F(LayerEffectTest, APictureWithoutAFileTakesEachChangeOnTop) {
    // Filled by hand, so the picture has no file name and a setter works on the pixels as they
    // stand. The second negative therefore undoes the first.
    OnePixel(*layer_.image, 0x00204060);
    ASSERT_TRUE(GraphicLayerNegaposiSet(layer_, 1));
    EXPECT_EQ(layer_.image->color[0], 0x00DFBF9Fu);
    ASSERT_TRUE(GraphicLayerNegaposiSet(layer_, 1));
    EXPECT_EQ(layer_.image->color[0], 0x00204060u);
}

// The reload is an image load like any other: the kind is the files' again
// (a colour key, additive or subtractive kind set by the layer commands is
// not kept), and the cell table stays as a plain load leaves it.
TEST_F(LayerEffectTest, ReloadGivesTheFilesKindAndKeepsTheCells) {
    const std::vector<uint8_t> pic = test::MakeBmp24(1, 1, {0x00204060});
    const std::vector<uint8_t> mask = test::MakeBmp24(1, 1, {0x00808080});
    dir_.Write("pic.bmp", std::string(pic.begin(), pic.end()));
    dir_.Write("pic_m.bmp", std::string(mask.begin(), mask.end()));
    struct Case {
        const char* mask;
        int32_t commanded;
        int32_t afterReload;
    } cases[] = {
        {"pic_m.bmp", kSurfaceAdditive, kSurfaceAlpha},
        {"pic_m.bmp", kSurfaceSubtractive, kSurfaceAlpha},
        {nullptr, kSurfaceColorKey, kSurfaceColor},
    };
    const FrameRecord cell{0, 0, 1, 1, 40, 0, 0, 0};
    const std::vector<uint8_t> cells = test::FrameBytes({cell});
    Surface sepiaOnce;
    OnePixel(sepiaOnce, 0x00204060);
    SurfaceColorEffectApply(sepiaOnce, {0, 0, 1, 0, 0});
    // If sepia left this pixel as it was, the comparison in the loop could not tell whether it had
    // run.
    ASSERT_NE(sepiaOnce.color[0], 0x00204060u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commanded);
        ASSERT_TRUE(layer_.ImageLoad("pic.bmp", c.mask));
        SurfaceCharacterTableSet(layer_.image->cells, cells.data(), cells.size());
        // Written straight into the picture, in place of a layer command.
        layer_.image->kind = c.commanded;
        ASSERT_TRUE(GraphicLayerSepiaSet(layer_, 1));
        EXPECT_EQ(layer_.image->kind, c.afterReload);
        EXPECT_EQ(layer_.image->color[0], sepiaOnce.color[0]);  // reloaded, then sepia once
        EXPECT_EQ(layer_.image->cells.CharacterCount(), 1);
        if (c.mask) {
            EXPECT_EQ(layer_.image->alpha[0], 0x00808080u);
            EXPECT_EQ(layer_.image->alphaFileName, "pic_m.bmp");
        }
        // Switched off so that the next case starts without sepia.
        GraphicLayerSepiaSet(layer_, 0);
    }
}

// A reload that finds the picture nowhere leaves it empty and without a name
// (so it is not reloaded, and logged, again and again); one that finds a
// broken file keeps both names for a later reload.
TEST_F(LayerEffectTest, FailedReloadKeepsNamesOnlyForFilesThatExist) {
    const std::vector<uint8_t> pic = test::MakeBmp24(1, 1, {0x00204060});
    const std::vector<uint8_t> mask = test::MakeBmp24(1, 1, {0x00808080});
    dir_.Write("pic.bmp", std::string(pic.begin(), pic.end()));
    dir_.Write("pic_m.bmp", std::string(mask.begin(), mask.end()));
    ASSERT_TRUE(layer_.ImageLoad("pic.bmp", "pic_m.bmp"));

    test::MessageBoxRecorder boxes;
    boxes.Answer(platform::MbResult::Ignore);
    // Keeps the two signature letters of a bitmap but no usable header, so the file is found and
    // then fails to load.
    dir_.Write("pic.bmp", "BM broken");
    // The setter returns true although the reload failed; the failure shows only in the message
    // box and the emptied picture.
    ASSERT_TRUE(GraphicLayerSepiaSet(layer_, 1));
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_EQ(layer_.image->kind, kSurfaceEmpty);
    EXPECT_EQ(layer_.image->fileName, "pic.bmp");
    EXPECT_EQ(layer_.image->alphaFileName, "pic_m.bmp");

    // No new ImageLoad is needed: the kept names are enough for the next setter to bring the
    // picture and its mask back.
    dir_.Write("pic.bmp", std::string(pic.begin(), pic.end()));
    ASSERT_TRUE(GraphicLayerSepiaSet(layer_, 0));
    EXPECT_EQ(layer_.image->kind, kSurfaceAlpha);  // both files back
    EXPECT_EQ(layer_.image->alpha[0], 0x00808080u);

    ASSERT_TRUE(std::filesystem::remove(dir_.path() / "pic.bmp"));
    // This call misses the file and drops the name, so the next one has nothing to look for and
    // the log holds a single line.
    ASSERT_TRUE(GraphicLayerSepiaSet(layer_, 1));
    ASSERT_TRUE(GraphicLayerSepiaSet(layer_, 0));
    EXPECT_EQ(layer_.image->kind, kSurfaceEmpty);
    EXPECT_TRUE(layer_.image->fileName.empty());
    EXPECT_EQ(dir_.Read("error.log"), "Graphic Access Error[pic.bmp]\n");
}

// The renderer's tiles of the picture being replaced are freed while the
// frame lock is held, as the renderer, which draws under that lock, expects.
TEST_F(LayerEffectTest, OldPicturesTilesAreFreedUnderTheFrameLock) {
    const std::vector<uint8_t> pic = test::MakeBmp24(1, 1, {0x00204060});
    dir_.Write("pic.bmp", std::string(pic.begin(), pic.end()));
    ASSERT_TRUE(layer_.ImageLoad("pic.bmp", nullptr));
    // Static so that the hook can count without capturing anything. They are zeroed separately
    // because a static is initialised only once, even if the test is repeated in one process.
    static int freed, freedLocked;
    freed = freedLocked = 0;
    const SurfaceTilesFreeHook previous = SurfaceTilesSetFreeHook([](SurfaceTiles*) {
        ++freed;
        bool otherThreadGotIt = false;
        // The probe needs a thread of its own: the holder of a recursive lock would get it again,
        // and for a plain mutex such a try is undefined. The join makes the result ready before it
        // is read.
        std::thread([&] {
            otherThreadGotIt = FrameLock().try_lock();
            if (otherThreadGotIt) FrameLock().unlock();
        }).join();
        if (!otherThreadGotIt) ++freedLocked;
    });
    int dummy = 0;
    // The hook ignores its argument, so the address of any object can stand for tiles.
    layer_.image->tiles.reset(reinterpret_cast<SurfaceTiles*>(&dummy));
    ASSERT_TRUE(GraphicLayerSepiaSet(layer_, 1));
    SurfaceTilesSetFreeHook(previous);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(freedLocked, 1);
    EXPECT_EQ(layer_.image->tiles, nullptr);
    GraphicLayerSepiaSet(layer_, 0);
}

TEST_F(LayerEffectTest, FiltersAreLeftToTheShadersInGpuMode) {
    OnePixel(*layer_.image, 0x00204060);
    SurfaceFiltersSetGpuMode(true);
    // Set directly, so nothing is drawn into the picture until the sepia setter runs, which
    // applies the added colour too: red 0x20 becomes 0x21.
    layer_.addColor = 0x00000001;
    GraphicLayerSepiaSet(layer_, 1);
    // Switched back before the check, with no ASSERT in between that could leave the test with GPU
    // mode still on.
    SurfaceFiltersSetGpuMode(false);
    EXPECT_EQ(layer_.image->color[0], 0x00214060u);  // only the added colour
}

}  // namespace
}  // namespace vexa

// A graphic layer in a save: the record's bytes, a layer written and
// restored into another list (its picture loaded again by name), and records
// that point outside the file.
#include "graphics/layer_save_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/color_effect.h"
#include "graphics/font_slot.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_fixtures.h"
#include "platform/bytes.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

// Positions count from the start of the file, and nothing is checked against its end, so tests
// compare the size first or rely on positions the writer has just stored.
uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
    return platform::LoadU32Le(f.data() + at);
}
// The bytes are copied because a double in the record need not be aligned for a direct read.
double F64(const std::vector<uint8_t>& f, size_t at) {
    double v;
    std::memcpy(&v, f.data() + at, 8);
    return v;
}

// Layers are made and saved in list and restored into fresh, so nothing found after a restore can
// be left over from the original. Both lists share one SystemData and the same screen size. The
// font slot table is global, so it is initialised before and after each test.
class LayerSaveRecord : public ::testing::Test {
  protected:
    LayerSaveRecord() {
        SystemDataInit(system, nullptr);
        for (FontSlot& slot : FontSlotTable()) FontSlotInit(slot);
        for (GraphicLayerList* l : {&list, &fresh}) {
            l->screenWidth = 640;
            l->screenHeight = 480;
            l->system = &system;
        }
        std::vector<uint32_t> pixels(16);
        // The product is taken before the mask, so the last pixel is 0x1020300 cut down to
        // 0x020300. The sixteen values all differ, so misplaced pixels show in a comparison.
        for (uint32_t i = 0; i < 16; ++i) pixels[i] = 0x102030u * (i + 1) & 0xFFFFFF;
        const std::vector<uint8_t> bmp = test::MakeBmp24(4, 4, pixels);
        folder.Write("pic.bmp", std::string(bmp.begin(), bmp.end()));
    }
    ~LayerSaveRecord() override {
        list.DeleteAll();
        fresh.DeleteAll();
        for (FontSlot& slot : FontSlotTable()) FontSlotInit(slot);
    }
    // Writes after `prefix` bytes, so positions are seen to be absolute.
    std::vector<uint8_t> Write(GraphicLayer& layer, size_t prefix = 16) {
        // The filler is not zero, so a position wrongly counted from the start of the record does
        // not happen to read as an empty field.
        std::vector<uint8_t> file(prefix, 0xEE);
        FrameLockGuard lock;
        GraphicLayerSaveDataWrite(layer, &file);
        return file;
    }

    test::TempDir folder;
    test::MessageBoxRecorder boxes;
    SystemData system;
    GraphicLayerList list;
    GraphicLayerList fresh;
};

TEST_F(LayerSaveRecord, ABareLayerIsItsHeaderAlone) {
    GraphicLayer* layer = list.Create(7);
    const std::vector<uint8_t> file = Write(*layer);
    // The 16 bytes of filler come first, so the header ends at 320. That is both where sprite
    // records would start and, at 0x04, where the whole record ends.
    ASSERT_EQ(file.size(), 16u + 304u);
    EXPECT_EQ(U32(file, 16), 304u);
    EXPECT_EQ(U32(file, 16 + 0x6c), 320u) << "the sprite records would start after the header";
    EXPECT_EQ(U32(file, 16 + 0x70), 0u);
    EXPECT_EQ(U32(file, 16 + 0x04), 320u);
    EXPECT_EQ(static_cast<int32_t>(U32(file, 16 + 0x08)), 7);
    // Without a file name, both the position at 0x5c and the length at 0x60 are 0.
    EXPECT_EQ(U32(file, 16 + 0x5c), 0u);
    EXPECT_EQ(U32(file, 16 + 0x60), 0u);
}

TEST_F(LayerSaveRecord, SpriteRecordsKeepTheTableWithItsHoles) {
    GraphicLayer* source = list.Create(3);
    GraphicLayer* layer = list.Create(8);
    auto cell = std::make_unique<Sprite>();
    cell->kind = kSpriteImage;
    cell->x = 11;
    cell->tag = 5;
    cell->surface = source->image.get();
    cell->surfaceOwner = source->image;
    cell->frames = {FrameRecord{1, 2, 3, 4, 50, 0, 0, 0}, FrameRecord{5, 6, 7, 8, 60, 0, 0, 0}};
    auto orphan = std::make_unique<Sprite>();
    orphan->kind = kSpriteImage;
    orphan->string = "tag";
    orphan->hasString = true;
    {
        // The table is filled by hand to leave a hole at entry 1, so the count and the owners have
        // to be set here too.
        FrameLockGuard lock;
        layer->sprites[0] = std::move(cell);
        layer->sprites[2] = std::move(orphan);  // entry 1 stays empty
        layer->spriteCount = 3;
        layer->sprites[0]->owner = layer;
        layer->sprites[2]->owner = layer;
    }
    std::vector<uint8_t> file = Write(*layer);
    const size_t h = 16;
    EXPECT_EQ(U32(file, h + 0x70), 3u);
    const size_t records = U32(file, h + 0x6c);
    // The sprite records come last, 120 bytes for each of the three entries, so the string and the
    // frame table lie before them.
    EXPECT_EQ(records + 3 * 120, file.size());
    EXPECT_EQ(U32(file, h + 0x04), file.size());
    // Entry 0: its frame table, and the layer whose image it shows.
    EXPECT_EQ(U32(file, records), 120u);
    EXPECT_EQ(static_cast<int32_t>(U32(file, records + 0x34)), 3);
    // Two frames of 32 bytes each. The second starts 32 bytes in, and its duration is 16 bytes
    // further on.
    EXPECT_EQ(U32(file, records + 0x74), 64u);
    const size_t frames = U32(file, records + 0x70);
    EXPECT_EQ(static_cast<int32_t>(U32(file, frames + 32 + 16)), 60);
    // Entry 1: zero but for its size.
    EXPECT_EQ(U32(file, records + 120), 120u);
    // The first four bytes hold the size checked above, so the comparison with zero starts after
    // them.
    for (size_t k = 4; k < 120; ++k) ASSERT_EQ(file[records + 120 + k], 0) << k;
    // Entry 2: no source layer, and its string.
    EXPECT_EQ(static_cast<int32_t>(U32(file, records + 240 + 0x34)), -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + U32(file, records + 240 + 0x54)),
                 "tag");
    // The length includes the terminating zero: three letters and one more byte.
    EXPECT_EQ(U32(file, records + 240 + 0x58), 4u);

    // Deleting layer 3 takes the picture away from entry 0, so a second save writes -1 where the
    // first wrote 3. The positions are read again because this is a new file.
    list.Delete(3);
    file = Write(*layer);
    EXPECT_EQ(static_cast<int32_t>(U32(file, U32(file, h + 0x6c) + 0x34)), -1)
        << "a source layer deleted since";
}

TEST_F(LayerSaveRecord, ALayerComesBackWithItsPictureSettingsAndSprites) {
    GraphicLayer* layer = list.Create(20);
    ASSERT_TRUE(layer->ImageLoad("pic.bmp", nullptr));
    {
        FrameLockGuard lock;
        // Fractions that separate truncation from rounding down: -3.7 is saved as -3, where
        // rounding down would give -4.
        layer->x = 12.9;
        layer->y = -3.7;
        layer->visible = 1;
        layer->transparency = 300;
        layer->fadeRate = 0.5;
        layer->fadeTarget = 1000;  // a fade under way is saved as done
        layer->motionMode = kMotionLoop;
        layer->velocityX = 0.25;
        layer->motionBounds = SurfaceRect{0, 0, 100, 100};
        layer->GraphicTextNoWait = 1;
        layer->originX = 4;
        layer->reserved = {1, 2, 3, 4};
        layer->textRect = SurfaceRect{10, 20, 300, 400};
        layer->waveOn = 1;
        layer->waveAmplitude = 9;
        layer->wavePhase = 2.5;
        layer->sepia = 1;
    }
    // This turns the loaded pixels sepia. The record refers to the picture by name, so the
    // comparison after the restore holds only if the effect is applied again to the newly loaded
    // file.
    GraphicLayerColorEffectApply(*layer);
    // The string takes entry 0 and the character entry 1; the checks at the end rely on that
    // order.
    layer->StringAdd("abc", 0, 0xFFFFFF, 5, 6, 0, kColorUseDefault, kColorUseDefault);
    layer->CharacterAdd("x", 0, 0x00FF00, 0, kColorUseDefault, kColorUseDefault);
    const std::vector<uint8_t> file = Write(*layer);
    EXPECT_EQ(static_cast<int32_t>(U32(file, 16 + 0x20)), 12) << "truncated toward zero";
    EXPECT_EQ(static_cast<int32_t>(U32(file, 16 + 0x24)), -3);
    // The transparency field holds the fade's target of 1000 and not the current 300, which is why
    // the restored layer has a rate of 0.
    EXPECT_EQ(static_cast<int32_t>(U32(file, 16 + 0x74)), 1000);
    EXPECT_EQ(file[16 + 0x114], 1);
    EXPECT_DOUBLE_EQ(F64(file, 16 + 0x90), 0.25);
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + U32(file, 16 + 0x5c)), "pic.bmp");

    LayerSaved saved;
    // Parsing needs no layer. It yields the number the restored layer is to be created with and,
    // through Next, the position just after this record.
    ASSERT_TRUE(GraphicLayerSaveDataParse(file, 16, &saved));
    EXPECT_EQ(saved.Number(), 20);
    EXPECT_EQ(saved.Next(), file.size());
    GraphicLayer* back = fresh.Create(20);
    // These bounds differ from the saved ones, so a right edge of 50 afterwards shows that the
    // restore left them alone.
    back->motionBounds = SurfaceRect{5, 5, 50, 50};
    GraphicLayerSaveDataRead(*back, saved);

    EXPECT_EQ(back->image->fileName, "pic.bmp") << "the picture is loaded again by name";
    ASSERT_EQ(back->image->width, 4);
    EXPECT_EQ(back->image->color, layer->image->color) << "with the same (sepia) pixels";
    EXPECT_EQ(back->x, 12.0);
    EXPECT_EQ(back->y, -3.0);
    EXPECT_EQ(back->visible, 1);
    EXPECT_EQ(back->transparency, 1000.0);
    EXPECT_EQ(back->fadeRate, 0.0);
    EXPECT_EQ(back->motionMode, kMotionLoop);
    EXPECT_EQ(back->velocityX, 0.25);
    EXPECT_EQ(back->motionBounds.right, 50) << "the bounds are the restored layer's own";
    EXPECT_EQ(back->GraphicTextNoWait, 1);
    EXPECT_EQ(back->originX, 4);
    EXPECT_EQ(back->reserved[3], 4);
    EXPECT_EQ(back->textRect.bottom, 400);
    EXPECT_EQ(back->waveAmplitude, 9);
    // The phase of 2.5 is not carried over: the restored wave starts again from 0, while its
    // amplitude is kept.
    EXPECT_EQ(back->wavePhase, 0.0);
    EXPECT_EQ(back->sepia, 1);
    ASSERT_EQ(back->spriteCount, layer->spriteCount);
    const Sprite* text = back->sprites[0].get();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->kind, kSpriteText);
    EXPECT_TRUE(text->hasString);
    EXPECT_EQ(text->string, "abc");
    EXPECT_EQ(text->x, layer->sprites[0]->x);
    EXPECT_EQ(text->width, layer->sprites[0]->width);
    EXPECT_NE(text->surface, nullptr) << "the text is rendered again";
    const Sprite* character = back->sprites[1].get();
    ASSERT_NE(character, nullptr);
    EXPECT_STREQ(character->character.data(), "x");
    EXPECT_EQ(character->color, 0x00FF00u);
    EXPECT_EQ(character->owner, back);
}

TEST_F(LayerSaveRecord, AnImageCellSpriteFindsOrMakesItsSourceLayer) {
    GraphicLayer* source = list.Create(2);
    ASSERT_TRUE(source->ImageLoad("pic.bmp", nullptr));
    GraphicLayer* layer = list.Create(9);
    auto cell = std::make_unique<Sprite>();
    cell->kind = kSpriteImage;
    cell->surface = source->image.get();
    cell->surfaceOwner = source->image;
    cell->source = SurfaceRect{0, 0, 2, 2};
    cell->width = cell->height = 2;
    cell->frames = {FrameRecord{0, 0, 2, 2, 40, 0, 0, 0}};
    layer->SpriteAdd(std::move(cell));
    const std::vector<uint8_t> file = Write(*layer);
    LayerSaved saved;
    ASSERT_TRUE(GraphicLayerSaveDataParse(file, 16, &saved));
    // Only layer 9 exists in fresh when the record is read, so layer 2 can come only from the
    // restore itself.
    GraphicLayer* back = fresh.Create(9);
    GraphicLayerSaveDataRead(*back, saved);
    GraphicLayer* made = fresh.Find(2);
    ASSERT_NE(made, nullptr) << "the source layer is made when missing";
    ASSERT_EQ(back->spriteCount, 1);
    // Comparing pointers shows that the sprite uses the made layer's own picture and not a copy of
    // it.
    EXPECT_EQ(back->sprites[0]->surface, made->image.get());
    ASSERT_EQ(back->sprites[0]->frames.size(), 1u);
    EXPECT_EQ(back->sprites[0]->frames[0].duration, 40);
}

TEST_F(LayerSaveRecord, ARecordThatPointsOutsideTheFileIsRefused) {
    GraphicLayer* layer = list.Create(4);
    ASSERT_TRUE(layer->ImageLoad("pic.bmp", nullptr));
    layer->StringAdd("ab", 0, 0xFFFFFF, 0, 0, 0, kColorUseDefault, kColorUseDefault);
    // With no prefix, the field offsets are also positions in the file, so the cases can use them
    // directly.
    const std::vector<uint8_t> good = Write(*layer, 0);
    LayerSaved saved;
    // The unchanged record must parse first; otherwise the refusals below would prove nothing
    // about the changed fields.
    ASSERT_TRUE(GraphicLayerSaveDataParse(good, 0, &saved));
    const size_t sprite = U32(good, 0x6c);
    // Each case overwrites one field. The values near 0xFFFFFFFF would wrap in 32-bit sums:
    // 0xFFFFFFF0 plus 0x20 is 0x10, which looks like a valid position. A count of 2 puts a second
    // record exactly at the end of the file, and a record size of 0 would keep a reader on the
    // same record.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"image name past the end", 0x5c, 0xFFFFFFF0u},
        {"image name longer than the file", 0x60, 0x7FFFFFFFu},
        {"sprite records past the end", 0x6c, 0xFFFFFF00u},
        {"a sprite count that lies", 0x70, 2},
        {"a negative sprite count", 0x70, 0xFFFFFFFFu},
        {"a sprite count beyond the table", 0x70, 5000},
        {"a header size below its fields", 0x00, 8},
        {"a sprite record size that does not move on", sprite, 0},
        {"a sprite string past the end", sprite + 0x54, 0xFFFFFFF0u},
        {"a frame table longer than the file", sprite + 0x70, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = good;
        platform::StoreU32Le(f.data() + c.at, c.value);
        // The frame table case needs a second field: position 4 lies inside the file, so only the
        // length stored here makes the table run past the end.
        if (c.at == sprite + 0x70) platform::StoreU32Le(f.data() + sprite + 0x74, 0x40000000u);
        EXPECT_FALSE(GraphicLayerSaveDataParse(f, 0, &saved)) << c.what;
    }
    // The cuts fall inside the first size field, inside the 304-byte header, and on the last byte
    // of the last sprite record.
    for (size_t cut : {size_t{2}, size_t{200}, good.size() - 1}) {
        std::vector<uint8_t> f(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_FALSE(GraphicLayerSaveDataParse(f, 0, &saved)) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace vexa

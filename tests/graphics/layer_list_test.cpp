// The layer list: order, lookup, deletion with sprites that share a layer's
// picture, defaults, masks, and the dirty rectangle every change leaves.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "graphics/blit.h"
#include "graphics/frame_lock_probe.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_fixtures.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

// Numbers walks the list forwards through next and backwards through previous and expects the same
// order from both, so every test that asks for the order checks the back links too. The backward
// walk inserts at the front, which puts both vectors in list order. A mismatch is reported, but
// the forward order is still returned.
std::vector<int32_t> Numbers(const GraphicLayerList& list) {
    std::vector<int32_t> out;
    for (const GraphicLayer* l = list.first; l; l = l->next) out.push_back(l->number);
    std::vector<int32_t> back;
    for (const GraphicLayer* l = list.last; l; l = l->previous)
        back.insert(back.begin(), l->number);
    EXPECT_EQ(out, back);  // both directions agree
    return out;
}

// The sprite shows the top left w by h pixels of the picture at its natural size. The raw surface
// pointer and the shared surfaceOwner come from the same picture, so the surface object lives at
// least as long as the sprite holds its share.
std::unique_ptr<Sprite> ImageSprite(int32_t x, int32_t y, int32_t w, int32_t h,
                                    const std::shared_ptr<Surface>& picture) {
    auto s = std::make_unique<Sprite>();
    s->kind = kSpriteImage;
    s->x = x;
    s->y = y;
    s->width = w;
    s->height = h;
    s->source = SurfaceRect{0, 0, w, h};
    s->surface = picture.get();
    s->surfaceOwner = picture;
    s->visible = 1;
    return s;
}

TEST(LayerListTest, LayersStayInNumberOrder) {
    GraphicLayerList list;
    GraphicLayer* a = list.Create(20);
    list.Create(5);
    GraphicLayer* first12 = list.Create(12);
    EXPECT_EQ(Numbers(list), (std::vector<int32_t>{5, 12, 20}));
    // Numbers need not be unique. A second 12 goes in behind the first, and Find returns the
    // earlier of the two.
    GraphicLayer* second12 = list.Create(12);
    EXPECT_EQ(Numbers(list), (std::vector<int32_t>{5, 12, 12, 20}));
    EXPECT_EQ(first12->next, second12);
    EXPECT_EQ(list.Find(12), first12);
    EXPECT_EQ(list.Find(20), a);
    // Both ends of the order: a negative number goes before 5, and the largest int32_t goes last.
    list.Create(-7);
    list.Create(0x7FFFFFFF);
    EXPECT_EQ(Numbers(list), (std::vector<int32_t>{-7, 5, 12, 12, 20, 0x7FFFFFFF}));

    EXPECT_EQ(list.Find(99), nullptr);
    // Deleting a number that no layer has counts as success and leaves all six layers in place.
    EXPECT_TRUE(list.Delete(99));
    EXPECT_EQ(Numbers(list).size(), 6u);
    // One call removes one layer, the first with that number. The other 12 stays and is what Find
    // now returns, while first12 must not be used from here on.
    EXPECT_TRUE(list.Delete(12));
    EXPECT_EQ(list.Find(12), second12);
    EXPECT_TRUE(list.Delete(-7));
    EXPECT_TRUE(list.Delete(0x7FFFFFFF));
    EXPECT_EQ(Numbers(list), (std::vector<int32_t>{5, 12, 20}));
    // Emptying the list has to clear both ends; a last pointer left behind would lead the backward
    // walk into a freed layer.
    EXPECT_TRUE(list.DeleteAll());
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
}

TEST(LayerListTest, NewLayersAndListsHaveTheirDefaults) {
    GraphicLayerList list;
    EXPECT_EQ(list.speedFactor, 1.0);
    EXPECT_EQ(list.cacheNumber, 0);
    GraphicLayer* l = list.Create(3);
    EXPECT_EQ(l->owner, &list);
    EXPECT_EQ(l->visible, 0);
    EXPECT_EQ(l->x, 0.0);
    EXPECT_EQ(l->y, 0.0);
    EXPECT_EQ(l->textColor, 0xFFFFFFu);
    // 0xFFFFFFFF has bits above the 24 colour bits, so it can be told apart from white, 0xFFFFFF,
    // which is the default text colour.
    EXPECT_EQ(l->shadowColor, 0xFFFFFFFFu);
    EXPECT_EQ(l->borderColor, 0xFFFFFFFFu);
    EXPECT_EQ(l->addColor, 0xFFFFFFFFu);
    EXPECT_EQ(l->subtractColor, 0xFFFFFFFFu);
    EXPECT_EQ(l->zoomOn, 0);
    EXPECT_EQ(l->zoomX, 0.0);
    EXPECT_EQ(l->zoomY, 0.0);
    EXPECT_EQ(l->transparency, 0.0);
    EXPECT_EQ(l->spriteCount, 0);
    // A new layer already owns a picture object, only an empty one, so sprites can share l->image
    // before anything is loaded into it. The check is an ASSERT because the next line reads
    // through the pointer.
    ASSERT_NE(l->image, nullptr);
    EXPECT_EQ(l->image->kind, kSurfaceEmpty);
    EXPECT_EQ(l->mask.kind, kSurfaceEmpty);
}

TEST(LayerListTest, DeletingALayerLeavesSpritesOfItsPictureWithoutASource) {
    GraphicLayerList list;
    GraphicLayer* source = list.Create(1);
    ASSERT_TRUE(SurfaceCreate(*source->image, 16, 16, 32));
    GraphicLayer* user = list.Create(2);
    Sprite* shown = user->SpriteAdd(ImageSprite(0, 0, 8, 8, source->image));
    ASSERT_NE(shown, nullptr);
    // One more, taken off its table as the history viewer does.
    Sprite* moved = user->SpriteAdd(ImageSprite(8, 0, 8, 8, source->image));
    // SpriteDetach hands the sprite to the caller and clears its owner, so from here no layer's
    // table leads to it.
    std::unique_ptr<Sprite> detached = user->SpriteDetach(moved);
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(detached->owner, nullptr);

    // The delete clears the surface of the sprite still in a table, but leaves the sprite itself
    // there, so the count stays 1. The detached sprite cannot be reached that way: it keeps its
    // share of the picture, which is therefore emptied and not freed.
    EXPECT_TRUE(list.Delete(1));
    EXPECT_EQ(shown->surface, nullptr);
    EXPECT_EQ(user->spriteCount, 1);
    // The detached sprite still points at a live, now empty picture.
    ASSERT_NE(detached->surface, nullptr);
    EXPECT_EQ(detached->surface->kind, kSurfaceEmpty);
    EXPECT_TRUE(detached->surface->color.empty());
}

TEST(LayerListTest, ImageLoadAsksAboutABrokenFileWithTheFrameLockFree) {
    // The archive list outlives the test, so it is reset here and again at the end.
    ArchiveListReset();
    test::TempDir dir;
    const std::vector<uint8_t> bmp = test::MakeBmp24(2, 1, {0x00102030, 0x00405060});
    dir.Write("pic.bmp", std::string(bmp.begin(), bmp.end()));
    // The text starts with the BM signature of a bitmap but has no valid header behind it, so the
    // file is found and then fails to decode, which is a different case from a missing file.
    dir.Write("bad.bmp", "BM this is not a picture");
    GraphicLayerList list;
    GraphicLayer* l = list.Create(1);
    ASSERT_TRUE(l->ImageLoad("pic.bmp", nullptr));
    ASSERT_EQ(l->image->kind, kSurfaceColor);
    EXPECT_EQ(l->image->color[0], 0x00102030u);

    test::LockProbingBoxes boxes;
    std::vector<int32_t> kindShown;
    // This runs while the box is up and notes what kind of picture the layer has at that moment.
    // It must be set before the load that shows the box.
    boxes.whileShown = [&] { kindShown.push_back(l->image->kind); };
    // The answer is given before the call that needs it, one for each box expected.
    boxes.Answer(platform::MbResult::Ignore);
    EXPECT_FALSE(l->ImageLoad("bad.bmp", nullptr));
    ASSERT_EQ(boxes.lockFree.size(), 1u);
    EXPECT_TRUE(boxes.lockFree[0]);
    EXPECT_EQ(kindShown[0], kSurfaceColor);  // the old picture is still drawn meanwhile
    // Then the layer is what a load in place leaves: empty, the name kept.
    EXPECT_EQ(l->image->kind, kSurfaceEmpty);
    EXPECT_EQ(l->image->fileName, "bad.bmp");

    // A broken mask asks with the lock free too, and the picture keeps its colour.
    boxes.Answer(platform::MbResult::Ignore);
    // Unlike the broken picture above, a broken mask does not fail the load: the result is true
    // and the second pixel still has the colour from pic.bmp.
    EXPECT_TRUE(l->ImageLoad("pic.bmp", "bad.bmp"));
    ASSERT_EQ(boxes.lockFree.size(), 2u);
    EXPECT_TRUE(boxes.lockFree[1]);
    EXPECT_EQ(l->image->kind, kSurfaceColor);
    EXPECT_EQ(l->image->color[1], 0x00405060u);
    ArchiveListReset();
}

TEST(LayerListTest, ParticleLayerTableStartsFree) {
    for (int32_t n : ParticleLayerTable()) EXPECT_EQ(n, -1);
    EXPECT_FALSE(ParticleLayerListed(-1));  // a free entry names no layer
    // The table is shared by the whole process, so the entry is set back to -1 below; otherwise
    // layer 40 would stay listed for later tests.
    ParticleLayerTable()[2] = 40;
    EXPECT_TRUE(ParticleLayerListed(40));
    ParticleLayerTable()[2] = -1;
}

TEST(LayerListTest, MaskIsKeptAtItsSizeAndRemadeAtAnother) {
    GraphicLayerList list;
    GraphicLayer* l = list.Create(1);
    // The flag is set before each of the first two calls, so that finding 0 afterwards shows that
    // MaskPrepare cleared it.
    l->drawThroughMask = 1;
    ASSERT_TRUE(l->MaskPrepare(8, 4));
    EXPECT_EQ(l->drawThroughMask, 0);
    // This marked pixel tells a kept buffer from a new one: it survives the second call at 8 by 4,
    // and reads 0 once the mask is remade at 5 by 5.
    l->mask.color[0] = 0x123456;
    l->drawThroughMask = 1;
    ASSERT_TRUE(l->MaskPrepare(8, 4));
    EXPECT_EQ(l->mask.color[0], 0x123456u);  // kept with its contents
    EXPECT_EQ(l->drawThroughMask, 0);
    ASSERT_TRUE(l->MaskPrepare(5, 5));
    EXPECT_EQ(l->mask.width, 5);
    EXPECT_EQ(l->mask.color[0], 0u);
    EXPECT_FALSE(l->MaskPrepare(0, 5));  // a mask that cannot be made is reported

    // Setting the names loads nothing: both are recorded while the picture stays empty.
    EXPECT_TRUE(l->ImageNamesSet("bg01.png", "bg01m.png"));
    EXPECT_EQ(l->image->kind, kSurfaceEmpty);
    EXPECT_EQ(l->image->fileName, "bg01.png");
    EXPECT_EQ(l->image->alphaFileName, "bg01m.png");

    // The flag is still 0 from the MaskPrepare calls above. Setting it on a single layer is enough
    // to turn the answer to true.
    EXPECT_FALSE(list.AnyMasked());
    l->drawThroughMask = 1;
    EXPECT_TRUE(list.AnyMasked());
}

TEST(LayerListTest, DirtyUnionGrowsToHoldEveryRectangle) {
    GraphicLayerList list;
    // DirtyUnion takes the token of a held frame lock, so the guard has to live as long as the
    // calls that use it.
    FrameLockGuard hold;
    list.DirtyUnion(hold.token(), SurfaceRect{0, 0, 10, 10});
    EXPECT_EQ(list.dirty.right, 10);
    // The result is the box around both rectangles. The right edge grows from 10 to 20, while the
    // bottom stays at 10 because 8 lies inside it.
    list.DirtyUnion(hold.token(), SurfaceRect{5, 5, 20, 8});
    EXPECT_EQ(list.dirty.left, 0);
    EXPECT_EQ(list.dirty.top, 0);
    EXPECT_EQ(list.dirty.right, 20);
    EXPECT_EQ(list.dirty.bottom, 10);
    // Left equals right, so the rectangle has no width. If it were counted, the right edge would
    // become 100 and the bottom 200.
    list.DirtyUnion(hold.token(), SurfaceRect{100, 100, 100, 200});  // empty: nothing
    EXPECT_EQ(list.dirty.right, 20);
    EXPECT_EQ(list.dirty.bottom, 10);
}

// Shared edges count as held, so a rectangle holds itself.
bool Holds(const SurfaceRect& outer, const SurfaceRect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// Rectangles are compared as text so that a failure prints both, for example (110,70)-(115,76).
std::string Str(const SurfaceRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// Where a rotated picture can land: its corners about the rotation centre
// at many angles (the software renderer's fixed point).
SurfaceRect RotatedCorners(double x, double y, double w, double h, double cx, double cy) {
    // The bounds start inside out, so the first corner replaces all four.
    double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
    // Angles are in thousandths of a half turn, so 2000 is a full circle. Steps of 7 give 286
    // angles, and an extreme between two steps can be missed by a hair, which is why the result
    // serves as a lower bound and not as an exact rectangle.
    for (int a = 0; a < 2000; a += 7) {
        const double th = a / 1000.0 * M_PI;
        for (double px : {x, x + w})
            for (double py : {y, y + h}) {
                const double qx = cx + (px - cx) * std::cos(th) - (py - cy) * std::sin(th);
                const double qy = cy + (px - cx) * std::sin(th) + (py - cy) * std::cos(th);
                l = std::min(l, qx);
                r = std::max(r, qx);
                t = std::min(t, qy);
                b = std::max(b, qy);
            }
    }
    // Rounding goes outwards so that partly covered pixels count. A plain cast would move negative
    // edges inwards, turning -6.5 into -6 where -7 is needed.
    return SurfaceRect{static_cast<int32_t>(std::floor(l)), static_cast<int32_t>(std::floor(t)),
                       static_cast<int32_t>(std::ceil(r)), static_cast<int32_t>(std::ceil(b))};
}

TEST(LayerListTest, EveryChangeDirtiesWhatItShowsAndShowed) {
    const SurfaceRect kScreen{0, 0, 640, 480};
    // Each case runs setup, empties the dirty rectangle, then runs change. Cases that are not
    // exact must also leave less than the whole screen dirty, so they cannot pass by simply
    // marking everything.
    struct Case {
        const char* what;
        std::function<void(GraphicLayerList&, GraphicLayer&)>
            setup;  // before the dirty rectangle is emptied
        std::function<void(GraphicLayerList&, GraphicLayer&)> change;
        SurfaceRect mustHold;
        bool exact;  // the dirty rectangle is exactly mustHold
    };
    // The expected rectangles build on this layer: 30 by 40 pixels at (100,50), which covers
    // (100,50)-(130,90).
    auto picture = [](GraphicLayerList&, GraphicLayer& l) {
        ASSERT_TRUE(SurfaceCreate(*l.image, 30, 40, 32));
        l.visible = 1;
        l.x = 100;
        l.y = 50;
    };
    // The sprite at (10,20) with size 5 by 6 covers (110,70)-(115,76) on the screen.
    auto withSprite = [picture](GraphicLayerList& list, GraphicLayer& l) {
        picture(list, l);
        l.SpriteAdd(ImageSprite(10, 20, 5, 6, l.image));
    };
    const Case cases[] = {
        {"plain layer invalidated", picture, [](auto&, GraphicLayer& l) { l.Invalidate(); },
         kScreen, true},
        {"plain layer moved", picture, [](auto&, GraphicLayer& l) { l.MoveTo(300, 200); }, kScreen,
         true},
        {"plain layer faded (transparency changed, then invalidated)", picture,
         [](auto&, GraphicLayer& l) {
             // Writing the field marks nothing by itself; the Invalidate after it does.
             l.transparency = 500;
             l.Invalidate();
         },
         kScreen, true},
        {"plain layer hidden", picture, [](auto&, GraphicLayer& l) { l.VisibleSet(0); }, kScreen,
         true},
        {"rotated layer: the old box and the whole turning picture", picture,
         [](auto&, GraphicLayer& l) {
             // The rotation centre is left at 0,0, the picture's top left corner. The far corner
             // is 50 away, since 30 and 40 are the sides of a right triangle with hypotenuse 50,
             // so the full turn covers (50,0)-(150,100).
             l.angle = 250;
             l.Invalidate();
         },
         RotatedCorners(100, 50, 30, 40, 100, 50), false},
        {"rotated layer: the box it has always dirtied", picture,
         [](auto&, GraphicLayer& l) {
             // The right and bottom edges are the layer's position plus the diagonal of 50 plus 1:
             // 100 + 51 and 50 + 51.
             l.angle = 1;
             l.Invalidate();
         },
         SurfaceRect{100, 50, 151, 101}, false},
        {"rotated about its centre", picture,
         [](auto&, GraphicLayer& l) {
             // The centre is given within the picture, so on the screen it is (115,70). Each
             // corner is 25 away from it.
             l.angle = 500;
             l.rotationCenterX = 15;
             l.rotationCenterY = 20;
             l.Invalidate();
         },
         RotatedCorners(100, 50, 30, 40, 115, 70), false},
        {"zoomed by 3 about its centre", picture,
         [](auto&, GraphicLayer& l) {
             // The centre is at (115,70) on the screen. The left edge, 15 before it, moves to 45
             // before it, at 70, and the top, 20 above it, moves to 60 above it, at 10.
             l.zoomOn = 1;
             l.zoomX = l.zoomY = 3.0;
             l.zoomCenterX = 15;
             l.zoomCenterY = 20;
             l.Invalidate();
         },
         SurfaceRect{100 - 30, 50 - 40, 100 + 60, 50 + 80}, false},
        {"zoomed and moved: both places", picture,
         [](auto&, GraphicLayer& l) {
             // Doubled about its top left corner, the picture is 60 by 80, so at (400,300) it ends
             // at (460,380). The old place at (100,50) has to be redrawn as well.
             l.zoomOn = 1;
             l.zoomX = l.zoomY = 2.0;
             l.MoveTo(400, 300);
         },
         SurfaceRect{100, 50, 460, 380}, false},
        {"waving layer: rows shift by the amplitude", picture,
         [](auto&, GraphicLayer& l) {
             // Only the sides widen, by 12 each: 100 - 12 is 88 and 130 + 12 is 142.
             l.waveOn = 1;
             l.waveAmplitude = 12;
             l.Invalidate();
         },
         SurfaceRect{88, 50, 142, 90}, false},
        // The GPU renderer zooms and turns about screen points and applies
        // the origin; while it is in use its placement counts as well.
        {"GPU renderer: zoomed about a screen point, with an origin", picture,
         [](auto&, GraphicLayer& l) {
             // The mode is not part of the layer or the list, so it is switched off again right
             // after the Invalidate, before the next case. The origin moves the picture to
             // (50,10)-(80,50); doubling distances from (100,50) then gives (0,-30)-(60,50).
             SurfaceFiltersSetGpuMode(true);
             l.zoomOn = 1;
             l.zoomX = l.zoomY = 2.0;
             l.zoomCenterX = 100;
             l.zoomCenterY = 50;
             l.originX = 50;
             l.originY = 40;
             l.Invalidate();
             SurfaceFiltersSetGpuMode(false);
         },
         SurfaceRect{0, -30, 60, 50}, false},
        {"GPU renderer: turned about a screen point", picture,
         [](auto&, GraphicLayer& l) {
             SurfaceFiltersSetGpuMode(true);
             // Even this small angle has to dirty the full circle. The farthest corner, (100,50),
             // is 250 from the centre, so the box reaches from about (50,-50) to (550,450).
             l.angle = 3;
             l.rotationCenterX = 300;
             l.rotationCenterY = 200;
             l.Invalidate();
             SurfaceFiltersSetGpuMode(false);
         },
         RotatedCorners(100, 50, 30, 40, 300, 200), false},
        {"sprite added", picture,
         [](auto&, GraphicLayer& l) { l.SpriteAdd(ImageSprite(10, 20, 5, 6, l.image)); },
         SurfaceRect{110, 70, 115, 76}, true},
        {"hidden sprite added", picture,
         [](auto& list, GraphicLayer& l) {
             auto s = ImageSprite(10, 20, 5, 6, l.image);
             s->visible = 0;
             l.SpriteAdd(std::move(s));
             EXPECT_EQ(list.dirty.right, 0);
         },
         SurfaceRect{0, 0, 0, 0}, true},
        {"sprite deleted", withSprite,
         [](auto&, GraphicLayer& l) { l.SpriteDelete(l.sprites[0].get()); },
         SurfaceRect{110, 70, 115, 76}, true},
        {"sprite detached", withSprite,
         [](auto&, GraphicLayer& l) { l.SpriteDetach(l.sprites[0].get()); },
         SurfaceRect{110, 70, 115, 76}, true},
        {"sprites cleared", withSprite, [](auto&, GraphicLayer& l) { l.SpriteClearAll(); },
         SurfaceRect{110, 70, 115, 76}, true},
        {"sprite on a layer at a negative fractional position", picture,
         [](auto&, GraphicLayer& l) {
             // The sprite spans 8.5 to 13.5 across the screen, and rounding outwards makes that 8
             // to 14.
             l.x = -1.5;
             l.y = 0;
             l.SpriteAdd(ImageSprite(10, 20, 5, 6, l.image));
         },
         SurfaceRect{8, 20, 14, 26}, true},
        {"sprite on a layer with an origin", picture,
         [](auto&, GraphicLayer& l) {
             // The rectangle takes in the sprite both with the origin, 106 to 111, and without it,
             // 110 to 115.
             l.originX = 4;
             l.SpriteAdd(ImageSprite(10, 20, 5, 6, l.image));
         },
         SurfaceRect{106, 70, 115, 76}, true},
        {"layer deleted with its sprites", withSprite,
         [](auto& list, GraphicLayer& l) { list.Delete(l.number); }, SurfaceRect{110, 70, 115, 76},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphicLayerList list;
        // The screen size must match kScreen, since a plain layer's change is expected to dirty
        // exactly that area.
        list.screenWidth = 640;
        list.screenHeight = 480;
        GraphicLayer* l = list.Create(5);
        c.setup(list, *l);
        // Setup may already have dirtied something, for example by adding a sprite, so the
        // rectangle is emptied to leave only what the change marks.
        list.dirty = SurfaceRect{};
        // The last case deletes the layer, so after this call only the list may be looked at.
        c.change(list, *l);
        if (c.exact) {
            EXPECT_EQ(Str(list.dirty), Str(c.mustHold));
        } else {
            EXPECT_TRUE(Holds(list.dirty, c.mustHold))
                << Str(list.dirty) << " does not hold " << Str(c.mustHold);
            // ...without falling back to the whole screen.
            EXPECT_FALSE(Holds(list.dirty, kScreen)) << Str(list.dirty);
        }
    }
}

// Every sprite whose tag is at least the value goes, in every layer,
// untagged ones (tag 0) included once the value reaches down to them; the
// tables are not compacted.
TEST(LayerListTest, SpritesDeletedByTagAreThoseAtOrAboveTheValue) {
    // From tags -1, 0, 1, 2, 0, the value 1 removes 1 and 2 and leaves -1, 0, 0. The value 0
    // leaves only -1, and anything lower leaves nothing.
    struct Case {
        int32_t value;
        std::vector<int32_t> left;  // tags that stay, in table order
    } cases[] = {
        {3, {-1, 0, 1, 2, 0}}, {2, {-1, 0, 1, 0}}, {1, {-1, 0, 0}}, {0, {-1}}, {-1, {}},
        {INT32_MIN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        GraphicLayerList list;
        GraphicLayer* a = list.Create(1);
        GraphicLayer* b = list.Create(2);
        auto picture = std::make_shared<Surface>();
        // Both layers get the same tags, so a delete that stopped after the first layer would
        // show.
        for (int32_t tag : {-1, 0, 1, 2, 0}) {
            auto s = ImageSprite(0, 0, 1, 1, picture);
            s->tag = tag;
            a->SpriteAdd(std::move(s));
            auto t = ImageSprite(0, 0, 1, 1, picture);
            t->tag = tag;
            b->SpriteAdd(std::move(t));
        }
        EXPECT_TRUE(list.SpriteDeleteByTag(c.value));
        for (GraphicLayer* l : {a, b}) {
            // Deleted entries become null while the count stays 5, even when no sprite is left, so
            // the loop below has to test each entry before reading its tag.
            EXPECT_EQ(l->spriteCount, 5);  // no compaction
            std::vector<int32_t> left;
            for (int32_t i = 0; i < l->spriteCount; ++i)
                if (l->sprites[i]) left.push_back(l->sprites[i]->tag);
            EXPECT_EQ(left, c.left);
        }
    }
}

}  // namespace
}  // namespace vexa

// Sprite, screen and particle commands: sprites by script id, the motion
// wait, DrawStop, and the snow and cherry-blossom settings with the table of
// particle layers.
#include "graphics/sprite_commands.h"

#include "graphic_command_fixture.h"
#include "graphics/image_fixtures.h"
#include "graphics/sprite.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

using SpriteCommands = GraphicCommandTest;

// Layer 5 holds a picture with two characters: 0 has three frames, 1 one.
GraphicLayer* SourceLayer(GraphicLayerList& list) {
    GraphicLayer* source = list.Create(5);
    SurfaceCreate(*source->image, 8, 2, 32);
    const std::vector<FrameRecord> records = {{0, 0, 2, 2, 10, 0, 0, 0},
                                              {2, 0, 2, 2, 10, 0, 0, 0},
                                              {4, 0, 2, 2, 10, 0, 0, 0},
                                              {},
                                              {6, 0, 2, 2, 10, 0, 0, 0}};
    SurfaceCharacterTableSet(source->image->cells, reinterpret_cast<const uint8_t*>(records.data()),
                             records.size() * sizeof(FrameRecord));
    return source;
}

std::vector<const Sprite*> WithId(const GraphicLayer& layer, int32_t id) {
    std::vector<const Sprite*> out;
    for (int32_t i = 0; i < layer.spriteCount; ++i) {
        const Sprite* s = layer.sprites[static_cast<size_t>(i)].get();
        if (s && s->idSet && s->id == id) out.push_back(s);
    }
    return out;
}

TEST_F(SpriteCommands, CreateReplacesTheSpriteOfItsIdAndABadCellLeavesNone) {
    SourceLayer(list);
    GraphicLayer* layer = Shown(20);
    Call("SpriteCreate", {20, 7, 3, 4, 5, 0});
    ASSERT_EQ(WithId(*layer, 7).size(), 1u);
    const Sprite& first = *WithId(*layer, 7)[0];
    EXPECT_EQ(first.kind, kSpriteImage);
    EXPECT_EQ(first.animationMode, 2);
    EXPECT_EQ(first.visible, 1);
    EXPECT_EQ(first.x, 3);
    EXPECT_EQ(CallInt("SpriteIs", {20, 7}), 1);

    Call("SpriteCreateHide", {20, 7, 9, 9, 5, 1});
    ASSERT_EQ(WithId(*layer, 7).size(), 1u);
    EXPECT_EQ(WithId(*layer, 7)[0]->x, 9);
    EXPECT_EQ(WithId(*layer, 7)[0]->visible, 0);
    EXPECT_EQ(WithId(*layer, 7)[0]->animationMode, 0);

    Call("SpriteCreate", {20, 7, 0, 0, 5, 2});  // no character 2: the old one goes, none comes
    EXPECT_EQ(layer->SpriteLiveCount(), 0);
    EXPECT_EQ(CallInt("SpriteIs", {20, 7}), 0);
    EXPECT_EQ(CallInt("SpriteIs", {99, 7}), 0);

    Call("SpriteCreate", {20, 8, 0, 0, 5, 0});
    Call("SpriteMove", {20, 8, 11, 12});
    Call("SpriteHide", {20, 8});
    EXPECT_EQ(WithId(*layer, 8)[0]->x, 11);
    EXPECT_EQ(WithId(*layer, 8)[0]->visible, 0);
    Call("SpriteDelete", {20, 8});
    EXPECT_EQ(layer->SpriteLiveCount(), 0);
}

TEST_F(SpriteCommands, MotionWaitEndsAtThePlayOnceEndOrOnARequest) {
    SourceLayer(list);
    GraphicLayer* layer = Shown(20);
    Call("SpriteCreate", {20, 1, 0, 0, 5, 0});
    Sprite* sprite = layer->sprites[0].get();
    FrameClock clock([this](uint32_t ms) { Tick(ms); });

    sprite->animationMode = 4;  // forward once over three 10-ms frames
    Call("SpriteMotionWait", {20, 1});
    EXPECT_EQ(sprite->frameIndex, 2);
    EXPECT_EQ(clock.sleeps, 2);

    // A frame list of its own (character -1): its own four frames count,
    // not the picture's cells.
    FrameRecord own[4] = {{0, 0, 2, 2, 10}, {2, 0, 2, 2, 10}, {4, 0, 2, 2, 10}, {6, 0, 2, 2, 10}};
    {
        FrameLockGuard hold;
        SpriteSetFrames(*sprite, list.Find(5)->image.get(), 0, 0, own, 4, 1, 4);
    }
    {
        FrameClock frames([this](uint32_t ms) { Tick(ms); });
        Call("SpriteMotionWait", {20, 1});
        EXPECT_EQ(sprite->frameIndex, 3);
        EXPECT_EQ(frames.sleeps, 3);
    }

    // A looping sprite: only a request ends the wait.
    sprite->animationMode = 2;
    {
        FrameClock requests([&](uint32_t ms) {
            Tick(ms);
            if (requests.sleeps == 5) system.titleRequest = true;
        });
        Call("SpriteMotionWait", {20, 1});
        EXPECT_EQ(requests.sleeps, 5);
        system.titleRequest = false;
    }
    // A sprite that is gone, or a layer that is: no wait at all.
    const int before = clock.sleeps;
    Call("SpriteMotionWait", {20, 2});
    Call("SpriteMotionWait", {21, 1});
    EXPECT_EQ(clock.sleeps, before);
}

TEST_F(SpriteCommands, TheReadBackPollEndsOnARequestOrAHeldPicture) {
    FrameClock clock([&](uint32_t) {
        if (clock.sleeps == 4) system.stopNow = true;
    });
    EXPECT_FALSE(DrawStopReadBackWait(engine, list, &window));
    EXPECT_EQ(clock.sleeps, 4);
    system.stopNow = false;

    frame.presentHeld = true;
    EXPECT_FALSE(DrawStopReadBackWait(engine, list, &window));
    frame.presentHeld = false;

    FrameClock served([&](uint32_t) {
        FrameLockGuard hold;
        list.readBackRequest = 0;  // what the frame thread does once it rendered
    });
    EXPECT_TRUE(DrawStopReadBackWait(engine, list, &window));
}

TEST_F(SpriteCommands, DrawStopPresentsOnceAndHoldsThePicture) {
    Call("DrawStop", {});
    EXPECT_EQ(picture->presents, 1);
    EXPECT_TRUE(frame.presentHeld.load());
    frame.presentHeld = false;
}

TEST_F(SpriteCommands, SnowFillsTheParticleTableFromItsSeventhArgumentAndNoFurther) {
    TempDir dir;
    const std::vector<FrameRecord> cells = {{0, 0, 2, 2, 100}};
    const auto vxg = MakeVxg(MakeBmp24(2, 2, {1, 2, 3, 4}), {}, FrameBytes(cells));
    dir.Write("snow.vxg", std::string(vxg.begin(), vxg.end()));
    Call("SnowEffect", {"snow.vxg", 50, 0, 0, 640, 480, 40});
    const auto& table = ParticleLayerTable();
    EXPECT_EQ(table[0], 40);
    for (size_t i = 1; i < table.size(); ++i) EXPECT_EQ(table[i], -1) << i;
    EXPECT_NE(Layer(40), nullptr);  // made for the effect
    const ParticleSettings& p = ParticleSettingsGlobal();
    EXPECT_EQ(p.effect, kParticleSnow);
    EXPECT_EQ(p.interval, 50);
    EXPECT_EQ(p.area.right, 640);
    Tick(16);
    EXPECT_EQ(Layer(40)->SpriteLiveCount(), 1);  // the first flake at once

    // Thirteen layers: ten fit, the rest are left out.
    std::vector<Arg> args = {"snow.vxg", 50, 0, 0, 640, 480};
    for (int32_t n = 60; n < 73; ++n) args.emplace_back(n);
    Call("Snow", args);
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i], 60 + static_cast<int32_t>(i));
    EXPECT_EQ(Layer(70), nullptr);

    // Off: the layers and their sprites stay.
    Call("SnowEffect", {});
    EXPECT_EQ(p.effect, kParticleOff);
    EXPECT_NE(Layer(60), nullptr);
    EXPECT_EQ(table[0], 60);
}

TEST_F(SpriteCommands, CherryBlossomOffDeletesItsLayersEvenTheTextWindow) {
    TempDir dir;
    GraphicLayer* text = Shown(10);
    text->textRect = SurfaceRect{10, 5, 586, 78};
    Call("SakuraEffect", {"petal.png", 30, 10, 45});
    const ParticleSettings& p = ParticleSettingsGlobal();
    EXPECT_EQ(p.effect, kParticleBlossom);
    EXPECT_EQ(p.area.right, 640);
    EXPECT_EQ(p.area.bottom, 480);
    EXPECT_EQ(ParticleLayerTable()[0], 10);
    EXPECT_EQ(ParticleLayerTable()[1], 45);
    Tick(16);

    Call("SakuraEffect", {});
    EXPECT_EQ(p.effect, kParticleOff);
    EXPECT_EQ(Layer(10), nullptr);
    EXPECT_EQ(Layer(45), nullptr);
    for (int32_t n : ParticleLayerTable()) EXPECT_EQ(n, -1);
    Tick(16);  // the tick goes on over what is left
}

}  // namespace
}  // namespace vexa::test

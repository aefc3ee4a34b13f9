// The animation tick: motions, fades, zooms, rotations, waves and particles
// as the frame thread advances them, including the values a script or a
// save record may put there that divide by zero or are not numbers.
#include <cmath>
#include <limits>

#include "graphic_command_fixture.h"
#include "graphics/sprite.h"

namespace vexa::test {
namespace {

using LayerTickTest = GraphicCommandTest;

void MotionSet(GraphicLayer& layer, int32_t mode, double vx, double vy, SurfaceRect bounds) {
    layer.motionMode = mode;
    layer.velocityX = vx;
    layer.velocityY = vy;
    layer.motionBounds = bounds;
}

TEST_F(LayerTickTest, MotionsStopAtTheirBoundsWrapInThemAndLeaveHiddenLayersAlone) {
    struct Case {
        const char* what;
        int32_t mode;
        double x, vx;
        SurfaceRect bounds;
        bool visible;
        double speed;
        uint32_t ms;
        double wantX;
        int32_t wantMode;
        bool wantChange;
    };
    const Case cases[] = {
        {"one-shot inside its bounds",
         kMotionOnce,
         0,
         0.1,
         {0, 0, 100, 1},
         true,
         1.0,
         16,
         1.6,
         kMotionOnce,
         true},
        {"one-shot past its bound stops on it",
         kMotionOnce,
         99,
         0.1,
         {0, 0, 100, 1},
         true,
         1.0,
         16,
         100,
         kMotionNone,
         true},
        {"loop past its upper bound wraps once",
         kMotionLoop,
         640,
         0.09375,
         {0, 0, 640, 1},
         true,
         1.0,
         16,
         1.5,
         kMotionLoop,
         true},
        {"a hidden layer does not move",
         kMotionOnce,
         0,
         0.1,
         {0, 0, 100, 1},
         false,
         1.0,
         16,
         0,
         kMotionOnce,
         false},
        {"speed factor 2 moves twice as far",
         kMotionOnce,
         0,
         0.125,
         {0, 0, 100, 1},
         true,
         2.0,
         16,
         4,
         kMotionOnce,
         true},
        {"a fraction of a pixel is no change",
         kMotionOnce,
         0,
         0.01,
         {0, 0, 100, 1},
         true,
         1.0,
         16,
         0.16,
         kMotionOnce,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphicLayer* layer = list.Create(20);
        layer->visible = c.visible;
        layer->x = c.x;
        MotionSet(*layer, c.mode, c.vx, 0.0, c.bounds);
        list.speedFactor = c.speed;
        EXPECT_EQ(Tick(c.ms), c.wantChange);
        EXPECT_DOUBLE_EQ(layer->x, c.wantX);
        EXPECT_EQ(layer->motionMode, c.wantMode);
        list.Delete(20);
    }
}

TEST_F(LayerTickTest, FadesZoomsAndRotationsEndOnTheirTargets) {
    GraphicLayer* fade = Shown(1);
    fade->fadeRate = 1.0;
    fade->fadeTarget = 1000.0;
    Ticks(600);
    EXPECT_DOUBLE_EQ(fade->transparency, 600.0);
    Ticks(416);
    EXPECT_DOUBLE_EQ(fade->transparency, 1000.0);
    EXPECT_EQ(fade->fadeRate, 0.0);

    GraphicLayer* zoom = Shown(2);
    zoom->zoomOn = 1;
    zoom->zoomX = zoom->zoomY = 2.0;
    zoom->zoomTargetX = zoom->zoomTargetY = 1.0;
    zoom->zoomRateX = zoom->zoomRateY = -1.0 / 64;
    zoom->zoomAnimating = 1;
    Ticks(48);
    EXPECT_EQ(zoom->zoomOn, 1);
    Ticks(16);
    EXPECT_EQ(zoom->zoomAnimating, 0);
    EXPECT_EQ(zoom->zoomOn, 0);  // back at natural size: zoom is off

    GraphicLayer* turn = Shown(3);
    turn->rotationMode = 2;
    turn->rotationRate = 1.0;
    Ticks(3000);
    EXPECT_DOUBLE_EQ(turn->angle, 3000.0);  // an endless turn goes past a full circle
    EXPECT_EQ(turn->rotationMode, 2);
}

TEST_F(LayerTickTest, AZoomFactorWithoutARateStaysWhereAScaleLeftIt) {
    // The timed zoom gives x no rate (its target is where it stands); a
    // plain scale then moves both factors.  x keeps that size, and only y
    // runs on to its target.
    GraphicLayer* layer = Shown(20);
    Call("GraphicScaleScroll", {20, 1000, 2000, 1000});
    EXPECT_EQ(layer->zoomRateX, 0.0);
    Call("GraphicScale", {20, 1500, 1500});
    Ticks(1024);
    EXPECT_EQ(layer->zoomX, 1.5);
    EXPECT_EQ(layer->zoomY, 2.0);
    EXPECT_EQ(layer->zoomOn, 1);
    EXPECT_EQ(layer->zoomAnimating, 1);  // x never stands on its target
}

TEST_F(LayerTickTest, WavesStandStillAtTheLowestEffectSpeedAndSurviveAZeroPeriod) {
    GraphicLayer* layer = Shown(1);
    layer->waveOn = 1;
    layer->waveAmplitude = 10;
    layer->wavePeriod = 4;
    system.screenEffectSpeed = 0;
    Ticks(64);
    EXPECT_EQ(layer->wavePhase, 0.0);
    system.screenEffectSpeed = 2;
    Ticks(64);
    EXPECT_DOUBLE_EQ(layer->wavePhase, 16.0);

    // A period of 0 from a script or a save: the phase stays a number.
    layer->wavePeriod = 0;
    Ticks(64);
    EXPECT_TRUE(std::isfinite(layer->wavePhase));
    EXPECT_DOUBLE_EQ(layer->wavePhase, 16.0);

    // A wave whose amplitude went to 0 switches off when its ramp has run out.
    layer->waveAmplitude = 0;
    layer->waveRampLeft = 40;
    Ticks(32);
    EXPECT_EQ(layer->waveOn, 1);
    Ticks(16);
    EXPECT_EQ(layer->waveOn, 0);
    EXPECT_EQ(layer->waveRampLeft, 0.0);
}

TEST_F(LayerTickTest, RatesThatAreNotNumbersEndTheirAnimationsAtTheTarget) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    GraphicLayer* layer = Shown(1);
    layer->fadeRate = nan;
    layer->fadeTarget = 500;
    layer->zoomAnimating = 1;
    layer->zoomRateX = nan;
    layer->zoomTargetX = 2.0;
    layer->zoomRateY = 0.0;
    layer->zoomY = layer->zoomTargetY = 1.0;
    layer->rotationMode = 1;
    layer->rotationRate = nan;
    layer->rotationTarget = 300;
    MotionSet(*layer, kMotionOnce, nan, 0.0, {0, 0, 100, 100});
    Tick(16);
    EXPECT_EQ(layer->transparency, 500.0);
    EXPECT_EQ(layer->fadeRate, 0.0);
    EXPECT_EQ(layer->zoomX, 2.0);
    EXPECT_EQ(layer->zoomAnimating, 0);
    EXPECT_EQ(layer->angle, 300.0);
    EXPECT_EQ(layer->rotationMode, 0);
    EXPECT_EQ(layer->motionMode, kMotionNone);
    EXPECT_EQ(layer->x, 0.0);
}

// A particle picture of 2x2 cells: character i is cell i, one record each.
std::shared_ptr<Surface> ParticlePicture(int characters) {
    auto picture = std::make_shared<Surface>();
    SurfaceCreate(*picture, 2 * characters, 2, 32);
    std::vector<FrameRecord> records;
    for (int i = 0; i < characters; ++i) {
        records.push_back(FrameRecord{2 * i, 0, 2, 2, 100, 0, 0, 0});
        records.push_back(FrameRecord{});
    }
    SurfaceCharacterTableSet(picture->cells, reinterpret_cast<const uint8_t*>(records.data()),
                             records.size() * sizeof(FrameRecord));
    return picture;
}

void SnowOn(int32_t interval, SurfaceRect area, std::vector<int32_t> layers, int characters = 3) {
    FrameLockGuard hold;
    ParticleSettings& p = ParticleSettingsGlobal();
    p.picture = ParticlePicture(characters);
    p.area = area;
    p.interval = interval;
    p.countdown = 0;
    p.effect = kParticleSnow;
    ParticleLayerTable().fill(-1);
    for (size_t i = 0; i < layers.size(); ++i) ParticleLayerTable()[i] = layers[i];
}

std::vector<Sprite*> Particles(GraphicLayer& layer) {
    std::vector<Sprite*> out;
    for (int32_t i = 0; i < layer.spriteCount; ++i)
        if (layer.sprites[static_cast<size_t>(i)]) out.push_back(layer.sprites[i].get());
    return out;
}

TEST_F(LayerTickTest, SnowSpawnsByItsIntervalAndFallsByItsTableEntry) {
    list.Create(30);
    list.Create(31);
    list.Create(32);
    SnowOn(100, {0, 0, 640, 480}, {30, 31, 32});
    Tick(16);  // the countdown starts at 0: one spawn at once
    GraphicLayer* deep = Layer(32);
    EXPECT_EQ(deep->visible, 1);  // a particle layer is shown when it gets particles
    ASSERT_EQ(Particles(*deep).size(), 1u);
    const Sprite& flake = *Particles(*deep)[0];
    EXPECT_DOUBLE_EQ(flake.particleVelocityY, 0.05 / 3);
    // Born above the screen by its height, then moved by this tick's time.
    EXPECT_DOUBLE_EQ(flake.particlePositionY, -2 + 16 * (0.05 / 3));
    EXPECT_GE(flake.x, -1);
    EXPECT_LE(flake.x, 640);
    EXPECT_EQ(flake.characterNumber, 2);
    Ticks(68);
    EXPECT_EQ(Particles(*deep).size(), 1u);
    Tick(16);  // 100 ms after the first
    EXPECT_EQ(Particles(*deep).size(), 2u);
    EXPECT_EQ(Particles(*Layer(30)).size(), 2u);
}

TEST_F(LayerTickTest, ParticlesMoveOnEveryThirdTickByTheTimeOfAllThreeWithFrameSkip2) {
    GraphicLayer* layer = list.Create(30);
    SnowOn(1000000, {0, 0, 640, 480}, {30});
    Tick(16);
    ASSERT_EQ(Particles(*layer).size(), 1u);
    Sprite& flake = *Particles(*layer)[0];
    flake.particleVelocityX = 0.0;
    flake.particleVelocityY = 0.5;
    flake.particlePositionY = 0.0;
    flake.y = 0;
    ParticleSettingsGlobal().frameSkip = 2;
    Tick(10);  // moves (no frames left to skip), then the skipping starts
    EXPECT_EQ(flake.y, 5);
    Tick(10);
    Tick(10);
    EXPECT_EQ(flake.y, 5);
    Tick(10);  // the two skipped ticks' time and its own
    EXPECT_EQ(flake.y, 20);
}

TEST_F(LayerTickTest, FallenParticlesGoAndTheTableStopsAtItsLimit) {
    GraphicLayer* layer = list.Create(30);
    // An interval of 0 or less would spawn without end under the frame
    // lock; the tick spawns once per millisecond instead, and a full table
    // takes no more.
    for (int32_t interval : {0, -5}) {
        SCOPED_TRACE(interval);
        layer->SpriteClearAll();
        SnowOn(interval, {0, 0, 640, 100000}, {30});
        Tick(16);  // one at once and one per millisecond
        EXPECT_EQ(layer->SpriteLiveCount(), 17);
        Tick(5000);
        EXPECT_EQ(layer->SpriteLiveCount(), kSpriteTableSize);
        EXPECT_TRUE(layer->SpriteTableFull());
        Tick(16);
        EXPECT_EQ(layer->SpriteLiveCount(), kSpriteTableSize);
    }

    // Below the spawn area's bottom a particle is deleted.
    layer->SpriteClearAll();
    SnowOn(1000000, {0, 0, 640, 10}, {30});
    Tick(16);
    ASSERT_EQ(layer->SpriteLiveCount(), 1);
    Particles(*layer)[0]->particleVelocityY = 1.0;
    Tick(8);
    EXPECT_EQ(layer->SpriteLiveCount(), 1);
    Tick(8);  // y = 14 > 10
    EXPECT_EQ(layer->SpriteLiveCount(), 0);
}

TEST_F(LayerTickTest, ASpawnAreaOfNoWidthAndAMissingCellDoNotBreakTheSnow) {
    GraphicLayer* layer = list.Create(30);
    SnowOn(1, {50, 0, 50, 480}, {30});
    Ticks(160);
    ASSERT_GT(layer->SpriteLiveCount(), 100);
    for (Sprite* s : Particles(*layer)) {
        // Born at x 50; the drift takes them at most 4 px away meanwhile.
        EXPECT_GE(s->x, 45);
        EXPECT_LE(s->x, 55);
        EXPECT_TRUE(std::isfinite(s->particleVelocityX));  // a drift divisor of 0 falls straight
    }

    // Entry 1 names cell 1, which a one-cell picture lacks: no particles.
    GraphicLayer* second = list.Create(31);
    SnowOn(1, {0, 0, 640, 480}, {30, 31}, 1);
    Ticks(64);
    EXPECT_EQ(second->SpriteLiveCount(), 0);
    EXPECT_FALSE(second->SpriteTableFull());
}

TEST_F(LayerTickTest, CherryBlossomsFallAtTheirDepthsSpeedAndTheWindStaysInItsRange) {
    GraphicLayer* layer = list.Create(30);
    SnowOn(4, {0, 0, 640, 480}, {30});
    ParticleSettingsGlobal().effect = kParticleBlossom;
    for (int i = 0; i < 400; ++i) {
        Tick(16);
        const int32_t wind = ParticleSettingsGlobal().wind;
        ASSERT_GE(wind, -5);
        ASSERT_LE(wind, 5);
    }
    ASSERT_GT(layer->SpriteLiveCount(), 0);
    for (Sprite* s : Particles(*layer)) EXPECT_DOUBLE_EQ(s->particleVelocityY, 800.0 / 3 / 1000);
}

TEST_F(LayerTickTest, TheWindTurnsAfterALayersSpawnsEvenWhenItsCellIsMissing) {
    // The only particle layer is entry 1, whose cell a one-cell picture
    // lacks: no petal comes, and the wind, out of its range, still turns.
    GraphicLayer* layer = list.Create(31);
    SnowOn(16, {0, 0, 640, 480}, {}, 1);
    {
        FrameLockGuard hold;
        ParticleLayerTable()[1] = 31;
        ParticleSettingsGlobal().effect = kParticleBlossom;
        ParticleSettingsGlobal().wind = 9;
    }
    Tick(16);
    EXPECT_EQ(layer->SpriteLiveCount(), 0);
    const int32_t wind = ParticleSettingsGlobal().wind;
    EXPECT_TRUE(wind == 1 || wind == -1) << wind;
}

TEST_F(LayerTickTest, TheSpeedFactorFollowsSkippingBeforeEachStatement) {
    system.SkipScrollSpeed = 4;
    GraphicLayerSpeedSet(engine, true);
    EXPECT_EQ(list.speedFactor, 4.0);
    GraphicLayerSpeedSet(engine, false);
    EXPECT_EQ(list.speedFactor, 1.0);
}

}  // namespace
}  // namespace vexa::test

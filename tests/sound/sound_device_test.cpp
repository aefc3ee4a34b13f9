// The sound device driven by hand: buffers are mixed frame by frame with
// DSoundMix, so every output sample can be checked.
#include "sound/sound_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

// The fields are format tag, channels, rate, bytes per second, bytes per frame and bits per
// sample. They must agree with each other: 44100 frames of 4 bytes are 176400 bytes per second,
// and 2 bytes per frame give 88200.
const PcmFormat kStereo16{1, 2, 44100, 176400, 4, 16};
const PcmFormat kMono16{1, 1, 44100, 88200, 2, 16};

// The device is opened without an output, so no audio thread pulls samples and the play cursors
// move only when a test calls Mix. That makes every position exact: one stereo 16-bit frame is 4
// bytes, and a buffer advances by the frames mixed and nothing else.
class SoundDevice : public testing::Test {
  protected:
    void SetUp() override {
        DSoundOptions options;
        options.output = false;
        ASSERT_TRUE(DSoundCreate(options));
    }
    // A test may have released the device already, so this can be the second release in a row.
    void TearDown() override { DSoundRelease(); }

    static std::vector<int16_t> Mix(uint32_t frames) {
        // Filled with 12345 so that a sample the mixer leaves unwritten differs from silence.
        // DSoundMix has to write every frame, also when nothing plays.
        std::vector<int16_t> out(size_t{frames} * 2, 12345);
        DSoundMix(out.data(), frames);
        return out;
    }

    // A buffer holding `samples` (interleaved as the format says).
    static std::unique_ptr<DSoundBuffer> BufferOf(const PcmFormat& format,
                                                  const std::vector<int16_t>& samples) {
        // The size is exactly that of the samples, two bytes each. No unwritten tail follows them,
        // and a looping buffer starts again right after the last one.
        auto b = DSoundBufferCreate(format, static_cast<uint32_t>(samples.size() * 2));
        EXPECT_NE(b->buffer, nullptr);
        EXPECT_EQ(
            DSoundBufferAppend(b.get(), samples.data(), static_cast<uint32_t>(samples.size() * 2)),
            samples.size() * 2);
        return b;
    }

    // Stereo frames 1000 + i on the left and -(1000 + i) on the right.
    static std::vector<int16_t> Ramp(int frames) {
        std::vector<int16_t> s;
        // Every frame has its own value and the sides have opposite signs, so a skipped frame, a
        // repeated one or swapped sides all show up in a comparison.
        for (int i = 0; i < frames; ++i) {
            s.push_back(static_cast<int16_t>(1000 + i));
            s.push_back(static_cast<int16_t>(-(1000 + i)));
        }
        return s;
    }
};

TEST(SoundVolumeLaw, FactorsMapToHundredthsOfADecibel) {
    // Linear is (factor - 1) * 10000, so 0.4 gives -6000. Logarithmic is 2500 * log10(factor) cut
    // toward zero: 0.5 gives -752.57 and so -752, and 0.0001 gives exactly -10000. Factor 0 has no
    // logarithm and is mapped to -10000 on its own.
    struct Case {
        double factor;
        int32_t linear;
        int32_t logarithmic;
    } cases[] = {
        {0.0, -10000, -10000}, {1.0, 0, 0},        {0.5, -5000, -752},
        {0.001, -9990, -7500}, {0.4, -6000, -994}, {0.0001, -9999, -10000},
    };
    for (const Case& c : cases) {
        // 1 lies above the top of the range, so a result that was never written cannot pass for a
        // real one.
        int32_t v = 1;
        ASSERT_TRUE(DSoundVolumeFromFactor(c.factor, false, &v)) << c.factor;
        EXPECT_EQ(v, c.linear) << c.factor;
        ASSERT_TRUE(DSoundVolumeFromFactor(c.factor, true, &v)) << c.factor;
        EXPECT_EQ(v, c.logarithmic) << c.factor;
    }
}

TEST(SoundVolumeLaw, FactorsOutsideZeroToOneAreRefused) {
    // Group ramps overshoot and scripts store any volume: a negative factor
    // (a NaN logarithm), a huge one, NaN and infinity never reach an integer.
    const double refused[] = {-0.5,
                              -1e300,
                              1.5,
                              1e300,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (double f : refused) {
        for (bool logarithmic : {false, true}) {
            int32_t v = 77;
            EXPECT_FALSE(DSoundVolumeFromFactor(f, logarithmic, &v)) << f << " log " << logarithmic;
            // A refusal leaves the output alone, so a caller can keep its last good value without
            // copying it first.
            EXPECT_EQ(v, 77);
        }
    }
    // Below 1/10000 the logarithmic law leaves the device's range too.
    int32_t v = 77;
    // 2500 * log10(0.00001) is -12500, below the -10000 the device takes. The linear law stays
    // just inside its range for the same factor.
    EXPECT_FALSE(DSoundVolumeFromFactor(0.00001, true, &v));
    EXPECT_TRUE(DSoundVolumeFromFactor(0.00001, false, &v));
}

TEST_F(SoundDevice, PlaysItsSamplesUnchangedAtFullVolume) {
    // No volume is set, so this also fixes that a new buffer starts at full volume.
    auto b = BufferOf(kStereo16, Ramp(64));
    ASSERT_TRUE(DSoundBufferPlay(b.get(), false));
    EXPECT_EQ(Mix(64), Ramp(64));
}

TEST_F(SoundDevice, RefusedVolumeKeepsThePreviousOneAndZeroIsSilence) {
    auto b = BufferOf(kStereo16, std::vector<int16_t>(200, 20000));
    ASSERT_TRUE(DSoundBufferPlay(b.get(), true));
    ASSERT_TRUE(DSoundBufferSetVolume(b.get(), 0.5));
    EXPECT_EQ(DSoundBufferVolume(b.get()), -5000);
    // One factor below the range, one that is no number and one above it. After all three the
    // volume must still be the -5000 set before.
    EXPECT_FALSE(DSoundBufferSetVolume(b.get(), -0.25));
    EXPECT_FALSE(DSoundBufferSetVolume(b.get(), std::nan("")));
    EXPECT_FALSE(DSoundBufferSetVolume(b.get(), 3.0));
    EXPECT_EQ(DSoundBufferVolume(b.get()), -5000);
    // -5000 hundredths is 50 dB down: 20000 * 10^-2.5.
    const auto heard = Mix(10);
    // The expected value is about 63.2. Halving the factor under the linear law is therefore far
    // quieter than half the amplitude.
    EXPECT_NEAR(heard[0], 20000 * std::pow(10.0, -2.5), 1.0);
    ASSERT_TRUE(DSoundBufferSetVolume(b.get(), 0.0));
    EXPECT_EQ(DSoundBufferVolume(b.get()), -10000);
    EXPECT_EQ(Mix(10), std::vector<int16_t>(20, 0));
}

TEST_F(SoundDevice, TheConfiguredVolumeLawIsTheOneBuffersUse) {
    DSoundOptions options;
    options.output = false;
    options.logarithmicVolume = true;
    // The fixture has already opened a device. Creating again replaces its options, and the volume
    // law belongs to the device, so the buffer has to be made after this call.
    ASSERT_TRUE(DSoundCreate(options));
    auto b = DSoundBufferCreate(kStereo16, 400);
    ASSERT_TRUE(DSoundBufferSetVolume(b.get(), 0.5));
    EXPECT_EQ(DSoundBufferVolume(b.get()), -752);
    EXPECT_FALSE(DSoundBufferSetVolume(b.get(), 0.00001));  // below the logarithmic range
    EXPECT_EQ(DSoundBufferVolume(b.get()), -752);
}

TEST_F(SoundDevice, AttenuationFollowsTheDecibelLaw) {
    auto b = BufferOf(kStereo16, std::vector<int16_t>(200, 16000));
    ASSERT_TRUE(DSoundBufferPlay(b.get(), true));
    // Hundredths of a decibel divided by 2000 give the power of ten: -602 is about half, 8000,
    // while -2000 gives 1600 and -6000 gives 16.
    for (int32_t hundredths : {-602, -2000, -6000, -9990}) {
        ASSERT_TRUE(DSoundBufferSetVolumeHundredths(b.get(), hundredths));
        const auto heard = Mix(4);
        EXPECT_NEAR(heard[0], 16000 * std::pow(10.0, hundredths / 2000.0), 1.0) << hundredths;
        EXPECT_EQ(heard[0], heard[1]);
    }
    EXPECT_FALSE(DSoundBufferSetVolumeHundredths(b.get(), 1));
    EXPECT_FALSE(DSoundBufferSetVolumeHundredths(b.get(), -10001));
    // The two refused values, one step outside each end of the range, leave the last one from the
    // loop in place.
    EXPECT_EQ(DSoundBufferVolume(b.get()), -9990);
}

TEST_F(SoundDevice, PanLowersTheOtherSideOnly) {
    auto b = BufferOf(kMono16, std::vector<int16_t>(100, 10000));
    ASSERT_TRUE(DSoundBufferPlay(b.get(), true));
    // A negative pan lowers the right side and a positive one the left, by that many hundredths of
    // a decibel. -2000 is 20 dB, so the right side drops from 10000 to 1000; 600 is 6 dB, which
    // leaves about 5012 on the left.
    struct Case {
        int32_t pan;
        double left;
        double right;
    } cases[] = {{0, 10000, 10000},
                 {kDSoundPanLeft, 10000, 0},
                 {kDSoundPanRight, 0, 10000},
                 {-2000, 10000, 1000},
                 {600, 10000 * std::pow(10.0, -0.3), 10000}};
    for (const Case& c : cases) {
        ASSERT_TRUE(DSoundBufferSetPan(b.get(), c.pan));
        const auto heard = Mix(2);
        EXPECT_NEAR(heard[0], c.left, 1.0) << c.pan;
        EXPECT_NEAR(heard[1], c.right, 1.0) << c.pan;
    }
    EXPECT_FALSE(DSoundBufferSetPan(b.get(), 10001));
    // 600 is the pan of the last case, kept after the refusal. Adding a case at the end of the
    // table changes this number.
    EXPECT_EQ(DSoundBufferPan(b.get()), 600);
}

TEST_F(SoundDevice, PlayingBuffersAddUpAndClipAtTheSampleRange) {
    auto a = BufferOf(kStereo16, {30000, -30000, 100, -100});
    auto b = BufferOf(kStereo16, {30000, -30000, 23, 45});
    DSoundBufferPlay(a.get(), false);
    DSoundBufferPlay(b.get(), false);
    // The sum is formed before it is clipped: 60000 becomes 32767 and -60000 becomes -32768,
    // instead of wrapping around. The third frame is silent because both buffers hold only two.
    EXPECT_EQ(Mix(3), (std::vector<int16_t>{32767, -32768, 123, -55, 0, 0}));
}

TEST_F(SoundDevice, AOnceBufferEndsAndStopsWhileALoopingOneStartsAgain) {
    auto once = BufferOf(kStereo16, Ramp(5));
    ASSERT_TRUE(DSoundBufferPlay(once.get(), false));
    EXPECT_EQ(DSoundBufferStatus(once.get()), kDSoundStatusPlaying);
    // Three frames more than the buffer holds, so the rest of the output must be silence and the
    // end is reached inside a single mix.
    auto heard = Mix(8);
    std::vector<int16_t> expected = Ramp(5);
    expected.resize(16, 0);
    EXPECT_EQ(heard, expected);
    EXPECT_FALSE(DSoundBufferIsPlaying(once.get()));
    uint32_t play = 99;
    ASSERT_TRUE(DSoundBufferCurrentPosition(once.get(), &play, nullptr));
    // A buffer that ran out goes back to its start, so the next play begins with the first sample.
    EXPECT_EQ(play, 0u);

    auto looped = BufferOf(kStereo16, Ramp(5));
    ASSERT_TRUE(DSoundBufferPlay(looped.get(), true));
    EXPECT_EQ(DSoundBufferStatus(looped.get()), kDSoundStatusPlaying | kDSoundStatusLooping);
    // 12 frames are two full passes of 5 and 2 frames of a third, so the wrap happens twice within
    // one mix.
    heard = Mix(12);
    expected = Ramp(5);
    expected.insert(expected.end(), expected.begin(), expected.end());
    for (int i = 0; i < 4; ++i) expected.push_back(Ramp(5)[i]);
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(DSoundBufferIsPlaying(looped.get()));
    ASSERT_TRUE(DSoundBufferCurrentPosition(looped.get(), &play, nullptr));
    // Positions are in bytes: two stereo frames into the third pass are 8.
    EXPECT_EQ(play, 2u * 4);
}

TEST_F(SoundDevice, StopHoldsTheCursorAndPlayGoesOnFromIt) {
    auto b = BufferOf(kStereo16, Ramp(10));
    DSoundBufferPlay(b.get(), false);
    Mix(3);
    ASSERT_TRUE(DSoundBufferStop(b.get()));
    // Mixing while stopped gives silence and must not move the cursor. The next sound is frame 3,
    // the first one not yet heard.
    EXPECT_EQ(Mix(2), std::vector<int16_t>(4, 0));
    DSoundBufferPlay(b.get(), false);
    const auto heard = Mix(2);
    EXPECT_EQ(heard[0], 1003);
    EXPECT_EQ(heard[2], 1004);
}

TEST_F(SoundDevice, EightBitMonoAtHalfTheRateIsSpreadOverBothSides) {
    PcmFormat format{1, 1, 22050, 22050, 1, 8};
    auto b = DSoundBufferCreate(format, 4);
    const uint8_t bytes[4] = {128 + 10, 128 + 20, 128 - 40, 128};
    ASSERT_EQ(DSoundBufferAppend(b.get(), bytes, 4), 4u);
    DSoundBufferPlay(b.get(), false);
    // Each source frame lasts two output frames; the one between lies
    // halfway to the next.  Unsigned 8-bit samples are centred on 128.
    const auto heard = Mix(9);
    // An 8-bit sample becomes (value - 128) * 256, so 138 gives 2560 and 148 gives 5120, with 3840
    // between them. Four source frames fill eight output frames; the ninth lies past the end,
    // which is why the buffer has stopped afterwards.
    const std::vector<int16_t> left{2560, 3840, 5120, -2560, -10240, -5120, 0, 0, 0};
    for (size_t i = 0; i < left.size(); ++i) {
        EXPECT_EQ(heard[2 * i], left[i]) << i;
        EXPECT_EQ(heard[2 * i + 1], left[i]) << i;
    }
    EXPECT_FALSE(DSoundBufferIsPlaying(b.get()));
}

TEST_F(SoundDevice, FrequencyChangesThePlaybackRate) {
    auto b = BufferOf(kMono16, {100, 200, 300, 400, 500, 600});
    // Twice the output rate moves the cursor two source frames for each output frame, so 100, 300
    // and 500 are heard and the six frames are used up after three.
    ASSERT_TRUE(DSoundBufferSetFrequency(b.get(), 88200));
    EXPECT_EQ(DSoundBufferFrequency(b.get()), 88200u);
    DSoundBufferPlay(b.get(), false);
    const auto heard = Mix(4);
    EXPECT_EQ(heard[0], 100);
    EXPECT_EQ(heard[2], 300);
    EXPECT_EQ(heard[4], 500);
    EXPECT_EQ(heard[6], 0);
    EXPECT_FALSE(DSoundBufferSetFrequency(b.get(), 99));
    // 0 is no rate of its own but brings back the one from the buffer's format.
    EXPECT_TRUE(DSoundBufferSetFrequency(b.get(), 0));
    EXPECT_EQ(DSoundBufferFrequency(b.get()), 44100u);
}

TEST_F(SoundDevice, FormatsNoBufferTakesGiveABufferThatDoesNothing) {
    struct Case {
        const char* what;
        PcmFormat format;
        uint32_t size;
    } cases[] = {
        {"zero channels", {1, 0, 44100, 0, 0, 16}, 1000},
        {"zero block align", {1, 2, 44100, 0, 0, 16}, 1000},
        {"24 bits", {1, 2, 44100, 264600, 6, 24}, 1200},
        {"block align not channels times bytes", {1, 2, 44100, 0, 2, 16}, 1000},
        {"not PCM", {3, 2, 44100, 352800, 8, 32}, 1000},
        {"no rate", {1, 2, 0, 0, 4, 16}, 1000},
        {"three channels", {1, 3, 44100, 0, 6, 16}, 1200},
        {"a size of 0", kStereo16, 0},
        {"a size below the least", kStereo16, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = DSoundBufferCreate(c.format, c.size);
        ASSERT_NE(b, nullptr);
        // Creation still returns an object, only without memory behind it. Callers can go on using
        // it, since every operation on it reports failure or 0.
        EXPECT_EQ(b->buffer, nullptr);
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(DSoundBufferAppend(b.get(), bytes, 8), 0u);
        EXPECT_FALSE(DSoundBufferPlay(b.get(), true));
        EXPECT_FALSE(DSoundBufferIsPlaying(b.get()));
        EXPECT_FALSE(DSoundBufferSetVolume(b.get(), 1.0));
        EXPECT_FALSE(DSoundBufferSetEndPosition(b.get()));
        EXPECT_EQ(DSoundBufferWritable(b.get()), 0u);
    }
    // Playing and asking for space also accept a null pointer, and answer as they do for a buffer
    // without memory.
    EXPECT_FALSE(DSoundBufferPlay(nullptr, false));
    EXPECT_EQ(DSoundBufferWritable(nullptr), 0u);
}

TEST_F(SoundDevice, WritesWrapAtTheEndOfTheBuffer) {
    auto b = DSoundBufferCreate(kMono16, 8);
    const std::vector<int16_t> first{1, 2, 3};
    const std::vector<int16_t> second{4, 5, 6};
    EXPECT_EQ(DSoundBufferAppend(b.get(), first.data(), 6), 6u);
    // Samples 1 and 2 are overwritten before they were ever played. Append does not guard unplayed
    // data; a streaming caller has to ask DSoundBufferWritable how much fits.
    EXPECT_EQ(DSoundBufferAppend(b.get(), second.data(), 6),
              6u);  // 2 bytes at the end, 4 at the start
    // The position counts all bytes written and is not folded back at the wrap, so it can lie
    // beyond the size of 8.
    EXPECT_EQ(b->writePosition, 12u);
    EXPECT_EQ(DSoundBufferWrite(b.get(), 8, first.data(), 2), 0u);   // beyond the end
    EXPECT_EQ(DSoundBufferWrite(b.get(), 0, first.data(), 10), 0u);  // larger than the buffer
    EXPECT_EQ(DSoundBufferWrite(b.get(), 0, nullptr, 2), 0u);
    DSoundBufferPlay(b.get(), false);
    const auto heard = Mix(4);
    // The buffer now holds 5, 6, 3, 4. None of the refused writes left a trace: the one of 10
    // bytes at offset 0 would have put 1 back in front. Mono goes to both sides, so every second
    // sample is enough.
    EXPECT_EQ((std::vector<int16_t>{heard[0], heard[2], heard[4], heard[6]}),
              (std::vector<int16_t>{5, 6, 3, 4}));
}

// Streaming: a 4-second looping buffer kept filled ahead of the play
// position, as a streaming slot's refill does once per tick.
TEST_F(SoundDevice, StreamingStaysOneBufferAheadAcrossTheWrap) {
    // 4 seconds of 176400 bytes. The chunk below is half a second, so filling the whole buffer
    // takes eight appends.
    constexpr uint32_t kSize = 705600;
    auto b = DSoundBufferCreate(kStereo16, kSize);
    std::vector<uint8_t> chunk(88200, 1);
    EXPECT_EQ(DSoundBufferWritable(b.get()), kSize);
    for (uint32_t left = kSize; left > 0;)
        left -= DSoundBufferAppend(b.get(), chunk.data(), std::min(left, 88200u));
    EXPECT_EQ(DSoundBufferWritable(b.get()), 0u);
    DSoundBufferPlay(b.get(), true);

    uint32_t played = 0;  // bytes
    for (int tick = 0; tick < 60; ++tick) {
        Mix(4410);  // 100 ms
        played += 4410 * 4;
        // This call also reads the device's cursor and brings the buffer's counters up to date, so
        // the checks below must come after it. After the first tick it gives 17640, just the 4410
        // frames played.
        const uint32_t n = DSoundBufferWritable(b.get());
        // The write position never runs more than one buffer ahead of the
        // play position, and the refill makes it exactly one buffer ahead.
        EXPECT_EQ(b->playBase + b->lastPlayCursor + kSize - b->writePosition, n) << tick;
        EXPECT_LE(n, kSize);
        for (uint32_t left = n; left > 0;)
            left -= DSoundBufferAppend(b.get(), chunk.data(), std::min<uint32_t>(left, 88200));
        EXPECT_EQ(b->writePosition, b->playBase + b->lastPlayCursor + kSize) << tick;
    }
    // 60 ticks are 1,058,400 bytes: the cursor wrapped once, the base grew by
    // one buffer, and the counters were brought back below the size.
    EXPECT_EQ(played, 1058400u);
    // The cursor wraps at tick 40, since 40 * 17640 is 705600. The 20 ticks after it leave it at
    // 352800, the middle of the buffer.
    EXPECT_EQ(b->lastPlayCursor, played - kSize);
    EXPECT_EQ(b->playBase, 0u);
    EXPECT_TRUE(DSoundBufferIsPlaying(b.get()));
}

TEST_F(SoundDevice, EndPositionIsSetOnceAndStopsTheBufferOncePlayedPast) {
    constexpr uint32_t kSize = 40000;
    auto b = DSoundBufferCreate(kStereo16, kSize);
    std::vector<uint8_t> data(kSize, 7);
    DSoundBufferAppend(b.get(), data.data(), 20000);
    ASSERT_TRUE(DSoundBufferSetEndPosition(b.get()));
    DSoundBufferAppend(b.get(), data.data(), 8000);  // silence behind the end
    // The write position is 28000 by now. The call succeeds but keeps the end at 20000, so the
    // silence added behind the data does not count as sound.
    ASSERT_TRUE(DSoundBufferSetEndPosition(b.get()));
    EXPECT_EQ(b->endPosition, 20000);
    DSoundBufferPlay(b.get(), true);

    Mix(4000);  // 16,000 bytes: not yet at the end
    // The end is noticed here and not in the mixer. A looping buffer whose owner stops asking for
    // space plays on past its end.
    DSoundBufferWritable(b.get());
    EXPECT_TRUE(DSoundBufferIsPlaying(b.get()));
    Mix(1000);  // 20,000: at the end, not past it
    DSoundBufferWritable(b.get());
    EXPECT_TRUE(DSoundBufferIsPlaying(b.get()));
    // One more frame brings the play position to 20004, the first one beyond the end of 20000.
    Mix(1);
    DSoundBufferWritable(b.get());
    EXPECT_FALSE(DSoundBufferIsPlaying(b.get()));
}

TEST_F(SoundDevice, UnderrunAsksForTheWholeBufferAndKeepsCountersSmall) {
    constexpr uint32_t kSize = 4000;  // 1000 frames
    auto b = DSoundBufferCreate(kStereo16, kSize);
    std::vector<uint8_t> data(kSize, 3);
    DSoundBufferAppend(b.get(), data.data(), kSize);
    DSoundBufferPlay(b.get(), true);
    Mix(600);
    EXPECT_EQ(DSoundBufferWritable(b.get()), 2400u);
    Mix(300);  // nothing written: 3,600 of the 4,000 bytes are played
    EXPECT_EQ(DSoundBufferWritable(b.get()), 3600u);
    Mix(200);  // 4,400 played: past the data
    // More was played than was ever written, so no byte in the buffer is still waiting to be
    // heard. The answer is the whole size and not the 4,400 bytes played, which the buffer could
    // not take.
    EXPECT_EQ(DSoundBufferWritable(b.get()), kSize);
    EXPECT_LT(b->playBase, kSize);
    EXPECT_LT(b->writeBase, kSize);
    EXPECT_LT(b->writePosition, kSize);
    EXPECT_TRUE(DSoundBufferIsPlaying(b.get()));
    // Refilled, the writer is a buffer ahead again and goes on as usual.
    DSoundBufferAppend(b.get(), data.data(), kSize);
    Mix(100);
    // 1,200 frames are 4,800 bytes in all, 800 beyond the wrap. The answer is those 800 and not
    // just the 400 bytes of this last mix.
    EXPECT_EQ(DSoundBufferWritable(b.get()), 800u);
}

TEST_F(SoundDevice, UnderrunAfterTheEndStillStopsTheBuffer) {
    // Refills are capped below what a late tick plays, so the data written
    // falls behind the play position by 500 bytes a tick.  The data runs
    // out and the end is set just before the device plays past everything
    // written: the buffer must stop at that refill, not play on.
    constexpr uint32_t kSize = 4000;
    auto b = DSoundBufferCreate(kStereo16, kSize);
    std::vector<uint8_t> data(kSize, 3);
    DSoundBufferAppend(b.get(), data.data(), kSize);
    DSoundBufferPlay(b.get(), true);
    // The first fill and six refills make 10,000 bytes, while seven ticks play 10,500. The play
    // position has therefore overtaken the writer by the last round, and the buffer plays on
    // because no end is set yet.
    for (int tick = 0; tick < 7; ++tick) {
        Mix(375);  // 1,500 bytes
        const uint32_t n = DSoundBufferWritable(b.get());
        // At least the 1,500 bytes just played are free in each round, so the cap of 1,000 is what
        // decides and every append is taken whole.
        EXPECT_EQ(DSoundBufferAppend(b.get(), data.data(), std::min<uint32_t>(n, 1000)), 1000u);
        EXPECT_TRUE(DSoundBufferIsPlaying(b.get()));
    }
    ASSERT_TRUE(DSoundBufferSetEndPosition(b.get()));
    Mix(375);
    // The return value says nothing about the end: it is the full size, as in any underrun.
    // Whether the buffer stopped has to be asked separately.
    EXPECT_EQ(DSoundBufferWritable(b.get()), kSize);  // an underrun
    EXPECT_FALSE(DSoundBufferIsPlaying(b.get()));
}

TEST_F(SoundDevice, ReleasedDeviceSilencesItsBuffersAndNewOnesHaveNone) {
    auto b = BufferOf(kStereo16, Ramp(100));
    DSoundBufferPlay(b.get(), true);
    // The buffer object outlives the device here. It belongs to its unique_ptr, so the release may
    // only take the sound away from it and must not free it.
    DSoundRelease();
    EXPECT_FALSE(DSoundIsOpen());
    EXPECT_FALSE(DSoundBufferIsPlaying(b.get()));
    EXPECT_FALSE(DSoundBufferPlay(b.get(), true));
    auto late = DSoundBufferCreate(kStereo16, 400);
    EXPECT_EQ(late->buffer, nullptr);
    // Without a device the mixer still fills the whole output with zeros, so whoever asks for
    // frames never gets stale memory.
    EXPECT_EQ(Mix(4), std::vector<int16_t>(8, 0));
    b.reset();  // frees only its memory
}

// Sets an environment variable for its scope.
class ScopedEnv {
  public:
    // Only the pointer to the name is kept, so it must stay valid until the destructor; a string
    // literal does. The old value is copied instead, since setting the variable may invalidate
    // what getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            previous_ = old;
            had_ = true;
        }
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        // had_ separates a variable that was not set from one set to an empty string; the first
        // has to be removed again and not left empty.
        if (had_)
            ::setenv(name_, previous_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly after someone else had set it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::string previous_;
    bool had_ = false;
};

// Not a SoundDevice test, because that fixture would already have opened a device without an
// output. The default options ask for a real one, and SDL cannot start a driver of an unknown
// name.
TEST(SoundDeviceOutput, NoAudioDeviceMeansNoDeviceAndSilence) {
    ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    std::string error;
    EXPECT_FALSE(DSoundCreate({}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(DSoundIsOpen());
    auto b = DSoundBufferCreate(kStereo16, 400);
    EXPECT_EQ(b->buffer, nullptr);
    EXPECT_FALSE(DSoundBufferPlay(b.get(), true));
    // Filled with 1 so that the zeros below must come from the mixer.
    std::vector<int16_t> out(8, 1);
    DSoundMix(out.data(), 4);
    EXPECT_EQ(out, std::vector<int16_t>(8, 0));
}

// The one test of the real output path: SDL's disk driver writes what the
// audio thread pulls from the mixer, so the mixed samples must appear in the
// file unchanged.
TEST(SoundDeviceOutput, MixedSamplesReachTheAudioOutput) {
    test::TempDir dir;
    const std::string file = (dir.path() / "out.raw").string();
    // The variables have to be set before DSoundCreate, since SDL looks at them when the audio
    // output is started.
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv output("SDL_DISKAUDIOFILE", file.c_str());
    ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
    std::string error;
    ASSERT_TRUE(DSoundCreate({}, &error)) << error;
    std::vector<int16_t> samples;
    // All 64 frames are alike, so the place where the loop starts again cannot be told from the
    // rest and the check below needs no phase.
    for (int i = 0; i < 64; ++i) samples.insert(samples.end(), {12000, -7000});
    auto b = DSoundBufferCreate(kStereo16, static_cast<uint32_t>(samples.size() * 2));
    DSoundBufferAppend(b.get(), samples.data(), static_cast<uint32_t>(samples.size() * 2));
    ASSERT_TRUE(DSoundBufferPlay(b.get(), true));
    // Until the driver has written a good stretch of the looping sound.
    constexpr uintmax_t kEnough = 64 * 1024;
    // On failure file_size returns the largest value of its type, which would look like enough
    // data. The loop therefore tests the error code as well and goes on waiting while the file
    // does not exist yet.
    std::error_code ec;
    while (std::filesystem::file_size(file, ec) < kEnough || ec) platform::SleepMs(5);
    // Closing the device ends the writing, so the file is complete and no longer grows when it is
    // read.
    DSoundRelease();

    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> heard(bytes.size() / 2);
    std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
    // Silence until the buffer started, then the sound, frame for frame.
    size_t first = 0;
    while (first + 1 < heard.size() && heard[first] == 0 && heard[first + 1] == 0) first += 2;
    // If nothing but silence was written, the search ran to the end of the data and this fails
    // before any sample past the end is touched.
    ASSERT_LT(first + 2048, heard.size());
    // 2048 samples are 1024 frames, many times the 64 of the buffer, so the loop has wrapped
    // several times within the stretch that is checked.
    for (size_t i = first; i < first + 2048; i += 2) {
        ASSERT_EQ(heard[i], 12000) << i;
        ASSERT_EQ(heard[i + 1], -7000) << i;
    }
}

}  // namespace
}  // namespace vexa

// Mixing 32 playing sounds into the 44.1 kHz stereo output, against the
// target of 1 % of one core.  The mixer runs by hand (no audio output) in
// passes of 1024 frames, as the audio thread asks for them.
//
// Counters:
//  - core_fraction: mixing time per second of audio (0.01 = 1 % of a core);
//  - baseline_fraction: the same for the least any mixer does, adding 32
//    ready 16-bit stereo streams into the output with clipping, run in the
//    same process on the same machine;
//  - ratio_to_baseline: the two divided, which drifts less between machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/sound_device.h"

namespace {

constexpr int kSounds = 32;
constexpr uint32_t kPass = 1024;
constexpr uint32_t kSecond = vexa::kDSoundOutputRate;

// The sounds a scene plays: mostly 44.1 kHz stereo music and effects, some
// 22.05 kHz mono voices and 8-bit effects, all looping, at various volumes.
std::vector<std::unique_ptr<vexa::DSoundBuffer>> MakeSounds() {
    std::vector<std::unique_ptr<vexa::DSoundBuffer>> sounds;
    for (int i = 0; i < kSounds; ++i) {
        vexa::PcmFormat format{1, 2, 44100, 176400, 4, 16};
        if (i % 4 == 1) format = {1, 1, 22050, 44100, 2, 16};
        if (i % 8 == 3) format = {1, 1, 22050, 22050, 1, 8};
        const uint32_t bytes = format.samplesPerSec * format.blockAlign * 2;  // two seconds
        std::vector<uint8_t> data(bytes);
        for (uint32_t k = 0; k < bytes; ++k) data[k] = static_cast<uint8_t>(k * 7 + i * 13);
        auto b = vexa::DSoundBufferCreate(format, bytes);
        vexa::DSoundBufferAppend(b.get(), data.data(), bytes);
        vexa::DSoundBufferSetVolume(b.get(), 0.2 + 0.025 * i);
        vexa::DSoundBufferPlay(b.get(), true);
        sounds.push_back(std::move(b));
    }
    return sounds;
}

double MixSecond() {
    std::vector<int16_t> out(kPass * 2);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t done = 0; done < kSecond; done += kPass) vexa::DSoundMix(out.data(), kPass);
    benchmark::DoNotOptimize(out.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BaselineSecond(const std::vector<std::vector<int16_t>>& streams) {
    std::vector<int32_t> sum(kPass * 2);
    std::vector<int16_t> out(kPass * 2);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t done = 0; done < kSecond; done += kPass) {
        std::fill(sum.begin(), sum.end(), 0);
        for (const auto& s : streams) {
            const int16_t* in = s.data() + (done % (kSecond - kPass)) * 2;
            for (uint32_t i = 0; i < kPass * 2; ++i) sum[i] += in[i];
        }
        for (uint32_t i = 0; i < kPass * 2; ++i)
            out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
        benchmark::DoNotOptimize(out.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Mix32Sounds(benchmark::State& state) {
    vexa::DSoundOptions options;
    options.output = false;
    if (!vexa::DSoundCreate(options)) {
        state.SkipWithError("the device does not open without output");
        return;
    }
    auto sounds = MakeSounds();
    std::vector<std::vector<int16_t>> streams(kSounds, std::vector<int16_t>(kSecond * 2));
    for (int i = 0; i < kSounds; ++i)
        for (uint32_t k = 0; k < kSecond * 2; ++k) streams[i][k] = static_cast<int16_t>(k * 31 + i);

    double mix = 0;
    double baseline = 0;
    int rounds = 0;
    for (auto _ : state) {
        mix += MixSecond();
        baseline += BaselineSecond(streams);
        ++rounds;
    }
    if (rounds > 0) {
        state.counters["core_fraction"] = mix / rounds;  // seconds per second of audio
        state.counters["baseline_fraction"] = baseline / rounds;
        state.counters["ratio_to_baseline"] = baseline > 0 ? mix / baseline : 0;
        state.counters["target_met"] = mix / rounds <= 0.01 ? 1 : 0;
    }
    sounds.clear();
    vexa::DSoundRelease();
}

BENCHMARK(BM_Mix32Sounds)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

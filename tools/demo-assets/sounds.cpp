// The default game's sounds, synthesized here: a looping music piece (four
// chords under a melody), a voice (a run of vowel-like syllables) and an
// effect (a chime).  16-bit WAV at 44.1 kHz.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "demo_assets.h"

namespace demo_assets {

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

double NoteHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

int16_t Clip(double v) {
    return static_cast<int16_t>(std::clamp(v, -1.0, 1.0) * 32767.0);
}

// Adds a soft tone (a few harmonics, attack and release) into a mono track.
void AddTone(std::vector<double>& track, double startSec, double lengthSec, double hz, double level,
             double brightness) {
    const size_t first = static_cast<size_t>(startSec * kRate);
    const size_t count = static_cast<size_t>(lengthSec * kRate);
    for (size_t i = 0; i < count && first + i < track.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double attack = std::min(1.0, t / 0.02);
        const double release = std::min(1.0, (lengthSec - t) / 0.08);
        const double envelope = attack * std::max(0.0, release) * std::exp(-t * 1.2);
        double v = 0.0;
        for (int h = 1; h <= 4; ++h)
            v += std::sin(2.0 * kPi * hz * h * t) * std::pow(brightness, h - 1) / h;
        track[first + i] += v * envelope * level;
    }
}

// Eight seconds that loop: C, A minor, F, G, two seconds each, with a
// melody of eighth notes above, every note ending before the loop point.
bool MakeMusic(const std::string& folder) {
    const double bar = 2.0;
    std::vector<double> left(static_cast<size_t>(4 * bar * kRate)), right(left.size());
    const int chords[4][3] = {{48, 52, 55}, {45, 48, 52}, {41, 45, 48}, {43, 47, 50}};
    const int melody[32] = {64, 67, 72, 67, 64, 67, 71, 67, 69, 72, 76, 72, 69, 67, 64, 60,
                            65, 69, 72, 69, 65, 69, 74, 72, 67, 71, 74, 71, 67, 65, 62, 59};
    for (int c = 0; c < 4; ++c) {
        for (int n = 0; n < 3; ++n) {
            const double hz = NoteHz(chords[c][n]);
            AddTone(left, c * bar, bar - 0.01, hz, 0.10, 0.35);
            AddTone(right, c * bar, bar - 0.01, hz * 1.002, 0.10, 0.35);
        }
        AddTone(left, c * bar, bar - 0.01, NoteHz(chords[c][0] - 12), 0.16, 0.2);
        AddTone(right, c * bar, bar - 0.01, NoteHz(chords[c][0] - 12), 0.16, 0.2);
    }
    for (int i = 0; i < 32; ++i) {
        const double hz = NoteHz(melody[i]);
        AddTone(left, i * 0.25, 0.24, hz, 0.14, 0.5);
        AddTone(right, i * 0.25, 0.24, hz, 0.10, 0.5);
    }
    std::vector<int16_t> samples;
    samples.reserve(left.size() * 2);
    for (size_t i = 0; i < left.size(); ++i) {
        samples.push_back(Clip(left[i]));
        samples.push_back(Clip(right[i]));
    }
    return WavWrite(folder + "/bgm01.wav", kRate, 2, samples);
}

// Syllables of a voiced tone shaped by two formants each, with a falling
// pitch over the phrase: it reads as speech without being any.
bool MakeVoice(const std::string& folder) {
    struct Vowel {
        double f1, f2;
    };
    const Vowel vowels[] = {{730, 1090}, {270, 2290}, {300, 870}, {530, 1840}, {570, 840}};
    const int order[] = {0, 2, 1, 3, 4, 0, 1, 2, 3};
    const double syllable = 0.17;
    const size_t count = std::size(order);
    std::vector<double> track(static_cast<size_t>((count * syllable + 0.2) * kRate));
    for (size_t s = 0; s < count; ++s) {
        const Vowel& v = vowels[order[s]];
        const double pitch = 210.0 - 40.0 * s / count + (s % 3 == 1 ? 18.0 : 0.0);
        const size_t first = static_cast<size_t>(s * syllable * kRate);
        const size_t length = static_cast<size_t>(syllable * kRate);
        for (size_t i = 0; i < length && first + i < track.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double envelope = std::sin(kPi * t / syllable);
            double sum = 0.0;
            for (int h = 1; h * pitch < 4000.0; ++h) {
                const double f = h * pitch;
                auto peak = [f](double centre, double width) {
                    const double d = (f - centre) / width;
                    return 1.0 / (1.0 + d * d);
                };
                const double gain = peak(v.f1, 90.0) + 0.6 * peak(v.f2, 120.0);
                sum += gain * std::sin(2.0 * kPi * f * t) / std::sqrt(h);
            }
            track[first + i] += sum * envelope * 0.18;
        }
    }
    std::vector<int16_t> samples;
    for (double v : track) samples.push_back(Clip(v));
    return WavWrite(folder + "/voice01.wav", kRate, 1, samples);
}

// A bell: inharmonic partials, each dying away at its own rate.
bool MakeChime(const std::string& folder) {
    const double partials[][3] = {{880.0, 0.5, 2.0},
                                  {880.0 * 2.76, 0.25, 3.5},
                                  {880.0 * 5.40, 0.15, 6.0},
                                  {1760.0, 0.2, 2.5}};
    std::vector<double> track(static_cast<size_t>(1.6 * kRate));
    for (size_t i = 0; i < track.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double attack = std::min(1.0, t / 0.003);
        double v = 0.0;
        for (const auto& p : partials)
            v += p[1] * std::sin(2.0 * kPi * p[0] * t) * std::exp(-t * p[2]);
        track[i] = v * attack * 0.6;
    }
    std::vector<int16_t> samples;
    for (double v : track) samples.push_back(Clip(v));
    return WavWrite(folder + "/se01.wav", kRate, 1, samples);
}

}  // namespace

DEMO_ASSET_MAKER("bgm01.wav", MakeMusic);
DEMO_ASSET_MAKER("voice01.wav", MakeVoice);
DEMO_ASSET_MAKER("se01.wav", MakeChime);

}  // namespace demo_assets

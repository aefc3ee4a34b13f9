// A sound system driven by hand for one test: the device opened without an
// output, a test clock whose sleeps step the mixer and the sound thread in
// virtual time, an engine with its own settings, WAV files made here, and
// the sound commands called by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/clock.h"
#include "core/system_data.h"
#include "script/command_table.h"
#include "script/script_engine.h"
#include "sound/movie.h"
#include "sound/sound_device.h"
#include "sound/sound_install.h"
#include "sound/sound_slot.h"
#include "sound/sound_thread.h"
#include "support/temp_dir.h"

namespace vexa::test {

// 16-bit PCM as a RIFF WAVE file.
inline std::string WavBytes(const std::vector<int16_t>& samples, uint16_t channels = 2,
                            uint32_t rate = 44100) {
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [](std::string& s, uint16_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::string s = "RIFF";
    u32(s, 36 + data);
    s += "WAVEfmt ";
    u32(s, 16);
    u16(s, 1);
    u16(s, channels);
    u32(s, rate);
    u32(s, rate * channels * 2);
    u16(s, static_cast<uint16_t>(channels * 2));
    u16(s, 16);
    s += "data";
    u32(s, data);
    for (int16_t v : samples) u16(s, static_cast<uint16_t>(v));
    return s;
}

// `ms` of stereo 44.1 kHz at one constant value: easy to tell apart in the
// mixed output, and each file's bytes are recognisable when read back.
inline std::vector<int16_t> Level(int16_t value, uint32_t ms) {
    return std::vector<int16_t>(static_cast<size_t>(ms) * 441 / 10 * 2, value);
}

using Arg = std::variant<int32_t, std::string>;

class SoundRig : public ::testing::Test {
  protected:
    SoundRig() {
        engine.system = &system;
        DSoundOptions options;
        options.output = false;
        EXPECT_TRUE(DSoundCreate(options));
        SoundThreadPassReset();
        SoundMasterVolume() = SoundGroup{};
    }
    ~SoundRig() override {
        SoundManagerClearSlots(Manager());
        DSoundRelease();
        SoundMasterVolume() = SoundGroup{};
    }

    SoundManager& Manager() { return SoundManagerOf(engine); }

    // One tick's worth of time: the mixer plays 100 ms, the clock moves on,
    // the sound thread makes its pass.
    void Tick() {
        MixMs(kSoundThreadInterval);
        now += kSoundThreadInterval;
        SoundThreadPass();
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) Tick();
    }
    // Mixes `ms` without moving the clock; the output goes to `mixed`.
    void MixMs(uint32_t ms) {
        std::vector<int16_t> out(static_cast<size_t>(ms) * 441 / 10 * 2);
        DSoundMix(out.data(), static_cast<uint32_t>(out.size() / 2));
        mixed.insert(mixed.end(), out.begin(), out.end());
    }
    // Peak of the last `ms` mixed.
    int32_t PeakOfLast(uint32_t ms) const {
        const size_t n = std::min(mixed.size(), static_cast<size_t>(ms) * 441 / 10 * 2);
        int32_t peak = 0;
        for (size_t i = mixed.size() - n; i < mixed.size(); ++i)
            peak = std::max(peak, std::abs(static_cast<int32_t>(mixed[i])));
        return peak;
    }

    // Writes a WAV file into the test's folder (the current directory).
    void File(const std::string& name, const std::vector<int16_t>& samples) {
        folder.Write(name, WavBytes(samples));
    }

    // Calls a sound command by name with integer and text arguments.
    std::unique_ptr<Value> Call(const char* name, std::vector<Arg> args) {
        CommandHandler handler = nullptr;
        for (std::span<const CommandBinding> table :
             {SoundCommands(), MovieCommands(), MidiCdCommands()})
            for (const CommandBinding& binding : table)
                if (std::strcmp(binding.name, name) == 0) handler = binding.handler;
        EXPECT_NE(handler, nullptr) << name;
        if (!handler) return nullptr;
        ScriptArguments arguments;
        std::vector<std::unique_ptr<int32_t>> cells;
        std::vector<std::unique_ptr<std::string>> texts;
        for (size_t k = 0; k < args.size(); ++k) {
            ScriptArgument& a = arguments.items[k];
            if (auto* v = std::get_if<int32_t>(&args[k])) {
                cells.push_back(std::make_unique<int32_t>(*v));
                a.kind = ScriptArgumentKind::kInteger;
                a.cell = cells.back().get();
            } else {
                texts.push_back(std::make_unique<std::string>(std::get<std::string>(args[k])));
                a.kind = ScriptArgumentKind::kText;
                a.text = texts.back()->c_str();
            }
        }
        return handler(engine, static_cast<int>(args.size()), arguments);
    }
    // The integer a command returned; -999 for none.
    int32_t CallInt(const char* name, std::vector<Arg> args) {
        std::unique_ptr<Value> v = Call(name, std::move(args));
        return v ? v->integer : -999;
    }

    TempDir folder;
    uint32_t now = 5000;
    uint32_t slept = 0;  // virtual ms the commands slept
    uint32_t sinceTick = 0;
    ScopedTestClock clock{Clock{[this] { return now; },
                                [this](uint32_t ms) {
                                    slept += ms;
                                    sinceTick += ms;
                                    while (sinceTick >= kSoundThreadInterval) {
                                        sinceTick -= kSoundThreadInterval;
                                        Tick();
                                    }
                                }}};
    SystemData system;
    ScriptEngine engine;
    std::vector<int16_t> mixed;
};

}  // namespace vexa::test

// An engine whose run has a 640x480 layer list and a game window that is
// never shown (it counts presents), with every graphic command bound, for
// the graphic, sprite and particle command tests and the animation tick.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/class_window.h"
#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/graphic_commands_register.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "graphics/layer_tick.h"
#include "graphics/particles.h"
#include "script/command_table.h"
#include "script/script_engine.h"

namespace vexa::test {

class CountingPicture : public classWindowPicture {
  public:
    bool Tick(const FrameLocked&, classWindow&, uint32_t) override { return false; }
    bool Present(const FrameLocked&, classWindow&) override {
        ++presents;
        return true;
    }
    void InvalidateAll(const FrameLocked&) override {}
    void Reshow(classWindow&) override {}
    int presents = 0;
};

// One script argument: an integer or a text.
struct Arg {
    Arg(int32_t v) : value(v) {}  // NOLINT: arguments read as a script writes them
    Arg(const char* t) : text(true), string(t) {}
    bool text = false;
    int32_t value = 0;
    std::string string;
};

inline void ParticlesReset() {
    FrameLockGuard hold;
    ParticleSettings& p = ParticleSettingsGlobal();
    p.effect = kParticleOff;
    p.interval = 0;
    p.area = SurfaceRect{};
    p.countdown = 0;
    p.wind = 0;
    p.frameSkip = 0;
    p.picture.reset();
    ParticleLayerTable().fill(-1);
}

class GraphicCommandTest : public ::testing::Test {
  protected:
    GraphicCommandTest() {
        SystemDataInit(system, nullptr);
        engine.system = &system;
        static const bool installed = [] {
            std::string error;
            const bool ok = GraphicsInstall(&error);
            EXPECT_TRUE(ok) << error;
            return ok;
        }();
        EXPECT_TRUE(installed);
        list.screenWidth = 640;
        list.screenHeight = 480;
        list.system = &system;
        auto counting = std::make_unique<CountingPicture>();
        picture = counting.get();
        window.picture = std::move(counting);
        window.frame = &frame;
        window.system = &system;
        LayerListStateOf(engine).layerList = &list;
        LayerListStateOf(engine).window = &window;
        ParticlesReset();
    }
    ~GraphicCommandTest() override {
        ParticlesReset();
        LayerListStateOf(engine).layerList = nullptr;
        LayerListStateOf(engine).window = nullptr;
        list.DeleteAll();
    }

    std::unique_ptr<Value> Call(const char* name, const std::vector<Arg>& args) {
        const int position = CommandTableFind(name);
        EXPECT_GE(position, 0) << name;
        ScriptArguments a;
        std::vector<int32_t> cells(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            ScriptArgument& item = a.items[i];
            if (args[i].text) {
                item.kind = ScriptArgumentKind::kText;
                item.text = args[i].string.c_str();
            } else {
                cells[i] = args[i].value;
                item.kind = ScriptArgumentKind::kInteger;
                item.cell = &cells[i];
            }
        }
        return CommandTableEntry(position).handler(engine, static_cast<int>(args.size()), a);
    }
    // The integer a command returned (-999 for none, -998 for the empty result).
    int32_t CallInt(const char* name, const std::vector<Arg>& args) {
        std::unique_ptr<Value> v = Call(name, args);
        if (!v) return -999;
        return v->kind == kValueInteger ? v->integer : -998;
    }

    // What the frame thread does once per frame.
    bool Tick(uint32_t ms) {
        FrameLockGuard hold;
        return GraphicLayerListAnimate(list, ms);
    }
    void Ticks(uint32_t total, uint32_t step = 16) {
        while (total > 0) {
            const uint32_t ms = total < step ? total : step;
            Tick(ms);
            total -= ms;
        }
    }

    GraphicLayer* Layer(int32_t number) { return list.Find(number); }
    GraphicLayer* Shown(int32_t number) {
        GraphicLayer* layer = list.Create(number);
        layer->visible = 1;
        return layer;
    }

    SystemData system;
    ScriptEngine engine;
    GraphicLayerList list;
    FrameThread frame;  // never started: frame waits return at once
    classWindow window;
    CountingPicture* picture = nullptr;
};

// A test clock whose sleep is a frame: a wait that sleeps lets the layers
// animate by the time it slept, and `onSleep` may raise a request.
class FrameClock {
  public:
    explicit FrameClock(std::function<void(uint32_t)> tick)
        : guard_(Clock{[this] { return now; },
                       [this, tick](uint32_t ms) {
                           now += ms;
                           ++sleeps;
                           tick(ms);
                       }}) {}
    uint32_t now = 1000;
    int sleeps = 0;

  private:
    ScopedTestClock guard_;
};

}  // namespace vexa::test

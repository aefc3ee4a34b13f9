// An engine with its own settings, a layer list holding the default text
// window (layer 10 at (24, 382), text rectangle (10, 5, 586, 78)) and layer
// 11, a fake game window, and a test clock whose sleep records the text
// output's delays, for one test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "message/fake_window.h"
#include "message/message_commands_register.h"
#include "message/message_state.h"
#include "message/text_output.h"
#include "message/text_window.h"
#include "script/command_table.h"
#include "script/compiler.h"
#include "script/interpreter.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "script/script_loader.h"
#include "support/message_box_recorder.h"
#include "support/wait_until.h"

namespace vexa::test {

class MessageTest : public ::testing::Test {
  protected:
    MessageTest()
        : system(std::make_unique<SystemData>()), engine(std::make_unique<ScriptEngine>()) {
        SystemDataInit(*system, nullptr);
        KeyListSet1(system->Decide, 0x0D);
        KeyListSet1(system->WindowErase, 0x1B);
        KeyListSet1(system->KeyInSkip, 0x11);
        KeyListSet1(system->AutoMode, 'A');
        engine->system = system.get();
        MessageStateReset(*engine);
        // The install binds each command once for the whole program.
        static const bool installed = [] {
            std::string error;
            const bool ok = MessageInstall(&error);
            EXPECT_TRUE(ok) << error;
            return ok;
        }();
        EXPECT_TRUE(installed);
        ScriptReadFlagsProviderSet(&MessageTest::NoReadFlags);
        LayerListStateOf(*engine).layerList = &list;
        GraphicLayer* window = list.Create(10);
        window->MoveTo(24, 382);
        window->textRect = SurfaceRect{10, 5, 586, 78};
        window->TextCursorReset();
        window->visible = 1;
        list.Create(11)->visible = 1;
        TextWindowSelect(*engine, 10);
        system->DefaultTextWindowGroup[0] = 10;
        system->DefaultTextWindowGroupCount = 1;
        FrameThreadGlobal().presentHeld = false;
    }
    ~MessageTest() override {
        engine.reset();
        ScriptReadFlagsProviderSet(nullptr);
        FrameThreadGlobal().presentHeld = false;
    }

    static uint8_t* NoReadFlags(const std::string&, uint32_t) { return nullptr; }

    GraphicLayer* Layer(int32_t number) { return list.Find(number); }

    // Characters (text sprites) on a layer, in table order.
    std::string LayerText(int32_t number) { return TextWindowRead(*engine, number); }
    int CharacterCount(int32_t number) {
        GraphicLayer* layer = list.Find(number);
        if (!layer) return 0;
        int n = 0;
        for (int32_t i = 0; i < layer->spriteCount; ++i) {
            const Sprite* s = layer->sprites[static_cast<size_t>(i)].get();
            if (s && s->kind == kSpriteText) ++n;
        }
        return n;
    }
    std::vector<const Sprite*> Characters(int32_t number) {
        std::vector<const Sprite*> out;
        GraphicLayer* layer = list.Find(number);
        if (!layer) return out;
        for (int32_t i = 0; i < layer->spriteCount; ++i) {
            const Sprite* s = layer->sprites[static_cast<size_t>(i)].get();
            if (s && s->kind == kSpriteText) out.push_back(s);
        }
        return out;
    }

    // Compiles the source into a new bottom frame.
    ScriptFrame* Load(const std::string& source, int32_t skipMode = 1) {
        std::string text = source;
        CompiledScript compiled;
        EXPECT_TRUE(ScriptCompile("test.vxs", text, compiled)) << source;
        ScriptFrame* frame = ScriptFramePush(*engine);
        EXPECT_TRUE(ScriptFrameInstall(*frame, "test.vxs", compiled)) << source;
        frame->skipMode = skipMode;
        return frame;
    }
    bool RunSource(const std::string& source, int32_t skipMode = 1) {
        Load(source, skipMode);
        return ScriptRun(*engine);
    }
    // A script running on its own thread.  Left unfinished (a failed
    // assertion returns early while the script still waits for input), it
    // is asked to stop, so the test ends with its failure instead of
    // waiting for the script forever.
    class AsyncRun {
      public:
        AsyncRun(std::future<bool> result, SystemData* data)
            : result_(std::move(result)), data_(data) {}
        AsyncRun(AsyncRun&&) = default;
        ~AsyncRun() {
            if (!result_.valid()) return;
            if (result_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                data_->stopNow.store(true);
                result_.wait();
                ADD_FAILURE() << "the script was still running at the end of the test";
            }
        }
        bool get() { return result_.get(); }
        std::future_status wait_for(std::chrono::milliseconds time) const {
            return result_.wait_for(time);
        }

      private:
        std::future<bool> result_;
        SystemData* data_;
    };
    // Runs the script on its own thread (it will wait for input).
    AsyncRun RunAsync(const std::string& source, int32_t skipMode = 1) {
        Load(source, skipMode);
        return AsyncRun(std::async(std::launch::async, [this] { return ScriptRun(*engine); }),
                        system.get());
    }
    // Waits until a wait has joined the window's hooks (or the hang guard
    // passes).
    bool WaitForHook(size_t count = 1) {
        return WaitUntil([&] { return window.HookCount() >= count; });
    }
    // Whether the run ends within the time: by default the hang guard, as a
    // run that is meant to end never needs it; a test that shows a run does
    // NOT end yet gives its own short time.
    template <class Run>
    static bool Finishes(Run& run, int ms = static_cast<int>(kHangGuard.count())) {
        return run.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    }

    // Runs one text-output command on the given texts as the interpreter
    // does: again and again while a text has something left at its position
    // (for texts a script literal cannot hold).  At most `limit` executions.
    int OutputDirect(const char* command, std::vector<std::string> texts,
                     std::vector<int32_t> layers = {}, int limit = 10000) {
        if (engine->frames.empty()) ScriptFramePush(*engine);
        ScriptFrame* frame = engine->frames.back().get();
        ScriptArguments arguments;
        std::vector<int32_t> cells = layers;
        int count = 0;
        if (layers.empty()) {
            arguments.items[0].kind = ScriptArgumentKind::kText;
            arguments.items[0].text = texts[0].c_str();
            count = 1;
        } else {
            for (size_t i = 0; i < texts.size(); ++i) {
                arguments.items[2 * i].kind = ScriptArgumentKind::kInteger;
                arguments.items[2 * i].cell = &cells[i];
                arguments.items[2 * i + 1].kind = ScriptArgumentKind::kText;
                arguments.items[2 * i + 1].text = texts[i].c_str();
            }
            count = static_cast<int>(2 * texts.size());
        }
        const CommandEntry& entry = CommandTableEntry(CommandTableFind(command));
        int executions = 0;
        for (; executions < limit; ++executions) {
            entry.handler(*engine, count, arguments);
            bool again = false;
            const size_t pairs = layers.empty() ? 1 : std::min<size_t>(texts.size(), 16);
            for (size_t k = 0; k < pairs; ++k) {
                const uint32_t at = frame->strOutPositions[k];
                if (at < texts[k].size()) again = true;
                EXPECT_LE(at, texts[k].size()) << "position past the text";
            }
            if (!again) break;
        }
        frame->strOutPositions.fill(0);
        return executions + 1;
    }

    struct SleepRecord {
        uint32_t ms;
        int charactersShown;
    };
    std::vector<SleepRecord> Sleeps() {
        std::lock_guard<std::mutex> hold(sleepLock);
        return sleeps;
    }

    MessageBoxRecorder boxes;
    FakeWindow window;
    std::unique_ptr<SystemData> system;
    GraphicLayerList list;
    std::unique_ptr<ScriptEngine> engine;
    std::mutex sleepLock;
    std::vector<SleepRecord> sleeps;
    // Text output's sleeps are recorded, not slept.
    ScopedTestClock clock{Clock{{}, [this](uint32_t ms) {
                                    std::lock_guard<std::mutex> hold(sleepLock);
                                    sleeps.push_back({ms, CharacterCount(10)});
                                }}};
};

// Shift-JIS bytes of a few characters used by the tests.
inline constexpr char kA[] = "\x82\xa0";       // あ
inline constexpr char kI[] = "\x82\xa2";       // い
inline constexpr char kComma[] = "\x81\x41";   // 、
inline constexpr char kPeriod[] = "\x81\x42";  // 。
inline constexpr char kClose[] = "\x81\x76";   // 」
inline constexpr char kSpace[] = "\x81\x40";   // ideographic space

}  // namespace vexa::test

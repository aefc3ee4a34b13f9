// The built-in commands: waits and timers on a test clock, random ranges,
// trigonometry, date fields, play time, text length and number texts.
#include <atomic>
#include <cctype>
#include <thread>

#include "core/clock.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "script/command_table.h"
#include "script/script_commands.h"
#include "script/script_fixture.h"

namespace vexa::test {
namespace {

std::atomic<uint32_t> gNow{1000};
uint32_t TestClock() {
    return gNow.load();
}

class BuiltinTest : public ScriptTest {
  protected:
    ScopedTestClock clock{Clock{&TestClock, {}}};

    // Flag[0] = command(arguments)
    int32_t Result(const std::string& command, std::initializer_list<int32_t> arguments,
                   int32_t before = -77) {
        engine->Flag[0] = before;
        ScriptBuilder b;
        std::vector<uint32_t> records;
        for (int32_t a : arguments) records.push_back(b.Int(a));
        b.Statement(b.Flag(0));
        b.Call("=", {});
        b.Call(command, records);
        EXPECT_TRUE(Run(b));
        return Flag(0);
    }
};

TEST_F(BuiltinTest, TrigonometryInThousandths) {
    struct Case {
        const char* f;
        int32_t degrees;
        int32_t expected;
    } cases[] = {
        {"sin", 30, 500},   {"sin", 90, 1000}, {"sin", -30, -499},
        {"sin", 270, -999}, {"cos", 60, 500},  {"cos", 180, -999},
        {"cos", 89, 17},    {"tan", 45, 1000}, {"tan", 90, INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Result(c.f, {c.degrees}), c.expected) << c.f << "(" << c.degrees << ")";
    // Another argument count gives nothing: the target keeps its value.
    EXPECT_EQ(Result("sin", {1, 2}), -77);
}

TEST_F(BuiltinTest, RandomStaysInsideItsRange) {
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Result("Random", {0}), 0);
        EXPECT_EQ(Result("Random", {1, 1}), 1);
        const int32_t r = Result("Random", {3, 5});
        EXPECT_GE(r, 3);
        EXPECT_LE(r, 5);
        const int32_t plain = Result("Random", {});
        EXPECT_GE(plain, 0);
        EXPECT_LE(plain, 32767);
        // Ranges wider than the generator, and ranges whose size overflows.
        const int32_t wide = Result("Random", {100000});
        EXPECT_GE(wide, 0);
        EXPECT_LE(wide, 100000);
        const int32_t full = Result("Random", {INT32_MIN, INT32_MAX});
        (void)full;  // any value; must end
        const int32_t big = Result("Random", {-5, 40000});
        EXPECT_GE(big, -5);
        EXPECT_LE(big, 40000);
    }
    // Ranges without values give their lower end and never loop.
    EXPECT_EQ(Result("Random", {-3}), 0);
    EXPECT_EQ(Result("Random", {5, 2}), 5);
    EXPECT_EQ(Result("Random", {1, 2, 3}), 0);  // a Value of kind 0 stores 0
}

TEST_F(BuiltinTest, TimersCountFromTheirStart) {
    gNow = 5000;
    ScriptBuilder b;
    b.Call("TimerStart", {b.Int(2)});
    ASSERT_TRUE(Run(b));
    gNow = 5300;
    EXPECT_EQ(Result("TimerGet", {2}), 300);
    EXPECT_EQ(Result("TimerGet", {16}), 0);
    EXPECT_EQ(Result("TimerGet", {3}), 0);  // never started
    // A timer started 300 ms ago with 200 ms to wait returns at once, and a
    // negative time to wait is no wait at all.
    ScriptBuilder w;
    w.Call("TimerWait", {w.Int(2), w.Int(200)});
    w.Call("TimerWait", {w.Int(2), w.Int(-1)});
    w.Call("TimerWait", {w.Int(4), w.Int(100000)});  // never started
    ASSERT_TRUE(Run(w));
    // A start while the clock reads 0 still counts as started.
    gNow = 0;
    ScriptBuilder z;
    z.Call("TimerStart", {z.Int(5)});
    ASSERT_TRUE(Run(z));
    gNow = 40;
    EXPECT_GE(Result("TimerGet", {5}), 39);
}

// A clock that moves 50 ms on every reading, so waits end without sleeping long.
uint32_t FastClock() {
    return gNow += 50;
}

TEST_F(BuiltinTest, WaitsMarkInputSeenUnlessSkipModeTwo) {
    ScopedTestClock fast(Clock{&FastClock, {}});
    static int seen = 0;
    ScriptHooksGlobal().inputMarkSeen = [](ScriptEngine&) { ++seen; };
    seen = 0;
    ScriptBuilder b;
    b.Call("Wait", {b.Int(0)});
    b.Call("Wait", {b.Int(-5)});
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(seen, 0);
    ScriptBuilder c;
    c.Call("Wait", {c.Int(120)});
    ASSERT_TRUE(Run(c));
    EXPECT_EQ(seen, 1);
    ScriptFrame* frame = ScriptFramePush(*engine);
    ASSERT_TRUE(ScriptFrameInstall(*frame, "t", c.script));
    frame->skipMode = 2;
    ASSERT_TRUE(ScriptRun(*engine));
    EXPECT_EQ(seen, 1);
    ScriptHooksGlobal().inputMarkSeen = nullptr;
}

TEST_F(BuiltinTest, AWaitEndsEarlyOnARequest) {
    ScopedTestClock real(Clock{platform::TickCount, {}});  // the wait would take 100 s
    ScriptBuilder b;
    b.Call("Wait", {b.Int(100000)});
    ScriptFrame* frame = ScriptFramePush(*engine);
    ASSERT_TRUE(ScriptFrameInstall(*frame, "t", b.script));
    std::thread requester([&] {
        platform::SleepMs(30);
        system->titleRequest = true;
    });
    EXPECT_TRUE(ScriptRun(*engine));
    requester.join();
    EXPECT_TRUE(engine->frames.empty());
}

TEST_F(BuiltinTest, DateFieldsPlayTimeLengthAndNumberTexts) {
    platform::LocalTime now;
    ASSERT_TRUE(platform::LocalTimeNow(&now));
    const int32_t year = Result("Year", {});
    EXPECT_TRUE(year == now.year || year == now.year + 1);
    const int32_t month = Result("Month", {});
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    const int32_t week = Result("Week", {});
    EXPECT_GE(week, 0);
    EXPECT_LE(week, 6);
    const int32_t ms = Result("Millisecond", {});
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, 999);

    gNow = 10000;
    system->playSeconds = 100;
    system->playStart = 4000;
    EXPECT_EQ(Result("PlayTime", {}), 106);
    ScriptBuilder reset;
    reset.Call("PlayTimeReset", {});
    ASSERT_TRUE(Run(reset));
    EXPECT_EQ(system->playSeconds.load(), 0u);
    EXPECT_EQ(system->playStart.load(), 10000u);

    ScriptBuilder b;
    b.AssignCall(b.Flag(1), "StringLength", {b.Str("ab\x83\x5C")});
    b.AssignCall(b.Flag(2), "StringLength", {b.Int(77)});
    b.AssignCall(b.Variable("String", 1), "NumberToString", {b.Int(-12)});
    b.AssignCall(b.Variable("String", 2), "NumberToString", {b.Int(0)});
    b.AssignCall(b.Variable("String", 3), "NumberToString", {b.Int(INT32_MIN)});
    engine->String[4] = std::make_unique<std::string>("kept");
    b.AssignCall(b.Variable("String", 4), "NumberToString", {});
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(Flag(1), 4);
    EXPECT_EQ(Flag(2), 0);
    EXPECT_EQ(String(1), "-12");
    EXPECT_EQ(String(2), "0");
    EXPECT_EQ(String(3), "-2147483648");
    EXPECT_EQ(String(4), "kept");
}

TEST_F(BuiltinTest, TheCommandTableHoldsEveryNameWithItsFlag) {
    EXPECT_EQ(CommandTableCount(), 331);
    EXPECT_EQ(CommandTableFind("WindowNameSet"), 0);
    EXPECT_EQ(CommandTableFind("SaveDataDisplaySetToComment2Font"), 330);
    EXPECT_NE(CommandTableFind("If"), CommandTableFind("if"));
    EXPECT_EQ(CommandTableFind("wait"), -1);
    EXPECT_EQ(CommandTableFind(""), -1);
    struct Case {
        const char* name;
        uint32_t flag;
    } cases[] = {{"=", 1},           {"If", 1},     {"Case", 0},      {"ScriptCall", 1},
                 {"ScriptJump", 0},  {"Wait", 0},   {"TimerWait", 0}, {"Random", 1},
                 {"FlagReset", 1},   {"StrOut", 0}, {"SoundPlay", 1}, {"Index", 1},
                 {"SaveDataSave", 0}};
    for (const Case& c : cases) {
        const int p = CommandTableFind(c.name);
        ASSERT_GE(p, 0) << c.name;
        EXPECT_EQ(CommandTableEntry(p).flag, c.flag) << c.name;
    }
    EXPECT_TRUE(CommandTableIsBuilt(CommandTableFind("Wait")));
    EXPECT_FALSE(CommandTableIsBuilt(CommandTableFind("SoundPlay")));
    EXPECT_STREQ(CommandTableEntry(331).name, "");
    EXPECT_STREQ(CommandTableEntry(-1).name, "");
    EXPECT_FALSE(CommandTableBind("NoSuchCommand", &CommandWait));
}

// Every name finds its own position; a name cut short, made longer, cased
// differently or followed by a NUL finds the command of exactly that name
// (the first one a scan of the table meets), or none.
TEST_F(BuiltinTest, EveryCommandNameFindsItsOwnPositionAndNearNamesFindTheirOwn) {
    const auto scan = [](std::string_view name) {
        for (int p = 0; p < CommandTableCount(); ++p) {
            if (name == CommandTableEntry(p).name) return p;
        }
        return -1;
    };
    for (int p = 0; p < CommandTableCount(); ++p) {
        const std::string name = CommandTableEntry(p).name;
        ASSERT_EQ(CommandTableFind(name), p) << name;
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& near :
             {name.substr(0, name.size() - 1), name + "x", name + "e", lower, name + name}) {
            EXPECT_EQ(CommandTableFind(near), scan(near)) << near;
        }
        EXPECT_EQ(CommandTableFind(std::string_view(name.c_str(), name.size() + 1)), -1) << name;
    }
    EXPECT_EQ(CommandTableFind("strout"), -1);
    EXPECT_EQ(CommandTableFind("StrOu"), -1);
}

}  // namespace
}  // namespace vexa::test

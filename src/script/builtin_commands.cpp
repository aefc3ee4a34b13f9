// Waits, timers, random numbers, trigonometry, date and time, play time,
// text length, number formatting and FlagReset.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "core/system_data.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "script/script_commands.h"
#include "script/script_engine.h"
#include "script/script_frame.h"

namespace vexa {

namespace {

// Script commands that measure time, draw random numbers and compute simple values, returning a
// Value or null when there is nothing to give back. The two waits sleep in slices of at most
// kWaitSlice, so a pending request or skipping can end them early. Timers are start times kept in
// the engine's system data: CommandTimerStart writes one, and CommandTimerWait and CommandTimerGet
// measure from it. Random numbers come from one generator state shared by the whole process and
// guarded by gRandomLock.
constexpr uint32_t kWaitSlice = 100;  // ms; requests are polled at least this often

// The hook is optional; without one the engine counts as not skipping.
bool IsSkipping(ScriptEngine& engine) {
    auto hook = ScriptHooksGlobal().isSkipping;
    return hook && hook(engine);
}

// Must pass before a timer number is cast to size_t, since a negative one would become a huge
// index.
bool TimerIndex(int32_t timer) {
    return timer >= 0 && timer < kTimerCount;
}

std::mutex gRandomLock;
// Starts at 1, so an unseeded run draws the same sequence every time.
uint32_t gRandomState = 1;

}  // namespace

void ScriptRandomSeed(uint32_t seed) {
    std::lock_guard<std::mutex> hold(gRandomLock);
    gRandomState = seed;
}

// A linear congruential step modulo 2^32, returning bits 16 to 30 because the low bits of such a
// generator repeat after short periods. From state 1 the new state is 2745024, and the result is
// 41. Results run from 0 to 32767.
int32_t ScriptRandomNext() {
    std::lock_guard<std::mutex> hold(gRandomLock);
    gRandomState = gRandomState * 214013u + 2531011u;
    return static_cast<int32_t>((gRandomState >> 16) & 0x7FFF);
}

std::unique_ptr<Value> CommandFlagReset(ScriptEngine& engine, int, ScriptArguments&) {
    std::fill(engine.Flag.begin(), engine.Flag.end(), 0);
    if (auto hook = ScriptHooksGlobal().historyClear) hook(engine);
    return nullptr;
}

// Runs until the time is up, a request is pending or the engine is skipping. With 250 ms and no
// interruption it asks for sleeps of about 100, 100 and 50 ms. A missing or non-positive time
// returns at once, without reaching the inputMarkSeen hook below.
std::unique_ptr<Value> CommandWait(ScriptEngine& engine, int count, ScriptArguments& arguments) {
    const int32_t ms = ArgumentInteger(arguments, count, 0);
    if (count < 1 || ms < 1) return nullptr;
    const uint32_t start = ClockNow();
    for (;;) {
        // Unsigned subtraction keeps the elapsed time right even if the clock wraps past 2^32
        // during the wait.
        const uint32_t elapsed = ClockNow() - start;
        if (elapsed >= static_cast<uint32_t>(ms)) break;
        if (ScriptRequestPending(engine) || IsSkipping(engine)) break;
        ScriptEngineSafeSleep(engine, std::min(static_cast<uint32_t>(ms) - elapsed, kWaitSlice));
    }
    ScriptFrame* frame = ScriptEngineTop(engine);
    // Reached after a full wait and after one cut short; only a top frame with skipMode 2 holds
    // the hook back.
    if (!(frame && frame->skipMode == 2)) {
        if (auto hook = ScriptHooksGlobal().inputMarkSeen) hook(engine);
    }
    return nullptr;
}

std::unique_ptr<Value> CommandTimerStart(ScriptEngine& engine, int count,
                                         ScriptArguments& arguments) {
    const int32_t timer = ArgumentInteger(arguments, count, 0);
    if (count != 1 || !TimerIndex(timer)) return nullptr;
    // 0 means "never started"; a start at the clock's 0 is kept 1 ms later.
    const uint32_t now = ClockNow();
    ScriptEngineSystem(engine).timers[static_cast<size_t>(timer)] = now ? now : 1;
    return nullptr;
}

// Waits until the given time has passed since the timer's start, not since this call: a timer
// started 300 ms ago with a time of 500 leaves about 200 ms to sleep. A timer that was never
// started does not wait.
std::unique_ptr<Value> CommandTimerWait(ScriptEngine& engine, int count,
                                        ScriptArguments& arguments) {
    const int32_t timer = ArgumentInteger(arguments, count, 0);
    if (count != 2 || !TimerIndex(timer)) return nullptr;
    const uint32_t started = ScriptEngineSystem(engine).timers[static_cast<size_t>(timer)];
    if (started == 0) return nullptr;
    for (;;) {
        // Read again on every pass: the wait follows a variable that changes.
        const int32_t ms = ArgumentInteger(arguments, count, 1);
        const uint32_t elapsed = ClockNow() - started;
        // A negative time is no time to wait, not 49 days.
        if (ms < 1 || static_cast<uint32_t>(ms) <= elapsed) break;
        ScriptEngineSafeSleep(engine, std::min(static_cast<uint32_t>(ms) - elapsed, kWaitSlice));
        if (IsSkipping(engine) || ScriptRequestPending(engine)) break;
    }
    return nullptr;
}

std::unique_ptr<Value> CommandTimerGet(ScriptEngine& engine, int count,
                                       ScriptArguments& arguments) {
    const int32_t timer = ArgumentInteger(arguments, count, 0);
    if (count != 1 || !TimerIndex(timer)) return ValueInteger(0);
    const uint32_t started = ScriptEngineSystem(engine).timers[static_cast<size_t>(timer)];
    if (started == 0) return ValueInteger(0);
    return ValueInteger(static_cast<int32_t>(ClockNow() - started));
}

namespace {

// A number from 0 to m - 1 without the bias of a plain remainder.  Ranges
// wider than the generator draw two numbers at once.
int64_t RandomBelow(int64_t m) {
    // m must be at least 1. Draws at or above the largest multiple of m within 32767 are thrown
    // away, so each remainder is equally likely: for m = 100 the limit is 32700, and 32700 to
    // 32767 are drawn again.
    if (m <= 32767) {
        const int32_t limit = 32767 - (32767 % static_cast<int32_t>(m));
        int32_t r = 0;
        do r = ScriptRandomNext();
        while (r >= limit);
        return r % m;
    }
    const int64_t span = int64_t{1} << 30;  // 15 + 15 bits
    const int64_t limit = span - (span % m);
    for (;;) {
        const int64_t r = (static_cast<int64_t>(ScriptRandomNext()) << 15) | ScriptRandomNext();
        // Two draws give only 2^30 values, too few to reach every result of a larger m. The 45-bit
        // number has its own limit, and a rejected one starts over with fresh draws.
        if (m > span) {
            // At most 2^32 values: a third draw widens it enough.
            const int64_t wide = (r << 15) | ScriptRandomNext();
            const int64_t wideSpan = int64_t{1} << 45;
            if (wide < wideSpan - (wideSpan % m)) return wide % m;
            continue;
        }
        if (r < limit) return r % m;
    }
}

}  // namespace

// A range without values (n below 0, b below a) gives its lower end.
std::unique_ptr<Value> CommandRandom(ScriptEngine&, int count, ScriptArguments& arguments) {
    if (count == 0) return ValueInteger(ScriptRandomNext());
    if (count == 1) {
        // Widened before adding 1, so the largest 32-bit argument does not overflow. The argument
        // itself is a possible result: 9 gives m = 10 and results from 0 to 9.
        const int64_t m = static_cast<int64_t>(ArgumentInteger(arguments, count, 0)) + 1;
        if (m <= 0) return ValueInteger(0);
        return ValueInteger(static_cast<int32_t>(RandomBelow(m)));
    }
    if (count == 2) {
        const int64_t a = ArgumentInteger(arguments, count, 0);
        const int64_t b = ArgumentInteger(arguments, count, 1);
        // Both ends are included: 5 and 7 give m = 3 and results 5, 6 or 7. In 64 bits even the
        // full 32-bit range fits, with m = 2^32.
        const int64_t m = b - a + 1;
        if (m <= 0) return ValueInteger(static_cast<int32_t>(a));
        return ValueInteger(static_cast<int32_t>(a + RandomBelow(m)));
    }
    return std::make_unique<Value>();
}

namespace {

std::unique_ptr<Value> Trig(double (*function)(double), int count,
                            const ScriptArguments& arguments) {
    if (count != 1) return nullptr;
    // The argument is in whole degrees and the result in thousandths: 30 degrees gives a sine just
    // under 0.5, so v is about 500.4 and the cast cuts it to 500.
    const double x = ArgumentInteger(arguments, count, 0) * 3.141592 / 180.0;
    const double v = function(x) * 1000.0 + 0.4;
    // Casting a double that does not fit in int32_t is undefined, so such values are caught first.
    // The tangent of 90 degrees lands here: with this value of pi it comes to about 3.06e9 after
    // scaling.
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0)
        return ValueInteger(INT32_MIN);
    return ValueInteger(static_cast<int32_t>(v));
}

// The standard functions are overloaded, so these wrappers give Trig plain functions of one double
// to point at.
double Sin(double x) {
    return std::sin(x);
}
double Cos(double x) {
    return std::cos(x);
}
double Tan(double x) {
    return std::tan(x);
}

// The member pointer picks which field to return. Each call reads the time anew, so two fields
// fetched by separate commands can fall on either side of a change of minute or day.
std::unique_ptr<Value> TimeField(int platform::LocalTime::*field) {
    platform::LocalTime now;
    if (!platform::LocalTimeNow(&now)) return ValueInteger(0);
    return ValueInteger(now.*field);
}

}  // namespace

std::unique_ptr<Value> CommandSin(ScriptEngine&, int count, ScriptArguments& arguments) {
    return Trig(&Sin, count, arguments);
}
std::unique_ptr<Value> CommandCos(ScriptEngine&, int count, ScriptArguments& arguments) {
    return Trig(&Cos, count, arguments);
}
std::unique_ptr<Value> CommandTan(ScriptEngine&, int count, ScriptArguments& arguments) {
    return Trig(&Tan, count, arguments);
}

std::unique_ptr<Value> CommandStringLength(ScriptEngine&, int count, ScriptArguments& arguments) {
    if (!ArgumentIsText(arguments, count, 0)) return ValueInteger(0);
    // Counts bytes up to the terminating zero, so a multibyte character counts more than once.
    return ValueInteger(static_cast<int32_t>(std::strlen(ArgumentText(arguments, count, 0))));
}

std::unique_ptr<Value> CommandYear(ScriptEngine&, int, ScriptArguments&) {
    return TimeField(&platform::LocalTime::year);
}
std::unique_ptr<Value> CommandMonth(ScriptEngine&, int, ScriptArguments&) {
    return TimeField(&platform::LocalTime::month);
}
std::unique_ptr<Value> CommandDay(ScriptEngine&, int, ScriptArguments&) {
    return TimeField(&platform::LocalTime::day);
}
std::unique_ptr<Value> CommandHour(ScriptEngine&, int, ScriptArguments&) {
    return TimeField(&platform::LocalTime::hour);
}
std::unique_ptr<Value> CommandMinute(ScriptEngine&, int, ScriptArguments&) {
    return TimeField(&platform::LocalTime::minute);
}
std::unique_ptr<Value> CommandSecond(ScriptEngine&, int, ScriptArguments&) {
    return TimeField(&platform::LocalTime::second);
}
std::unique_ptr<Value> CommandMillisecond(ScriptEngine&, int, ScriptArguments&) {
    return TimeField(&platform::LocalTime::millisecond);
}
std::unique_ptr<Value> CommandWeek(ScriptEngine&, int, ScriptArguments&) {
    return TimeField(&platform::LocalTime::weekday);
}

std::unique_ptr<Value> CommandPlayTime(ScriptEngine& engine, int, ScriptArguments&) {
    return ValueInteger(static_cast<int32_t>(SystemPlaySeconds(ScriptEngineSystem(engine))));
}

std::unique_ptr<Value> CommandPlayTimeReset(ScriptEngine& engine, int, ScriptArguments&) {
    SystemData& system = ScriptEngineSystem(engine);
    system.playSeconds = 0;
    system.playStart = ClockNow();
    return nullptr;
}

// Gives plain decimal text without padding, such as "-5" for -5. With no argument it returns null,
// not an empty text.
std::unique_ptr<Value> CommandNumberToString(ScriptEngine&, int count, ScriptArguments& arguments) {
    if (count < 1) return nullptr;
    auto v = std::make_unique<Value>();
    v->kind = kValueText;
    v->text = std::to_string(ArgumentInteger(arguments, count, 0));
    return v;
}

}  // namespace vexa

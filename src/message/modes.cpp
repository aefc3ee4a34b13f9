/*
 * Answers whether the script skips at this moment and lets fresh input change the modes between
 * statements. The commands write atomic flags in the system data, IsSkipping reads them together
 * with the unconsumed presses, and ModeInputCancel clears flags according to those same presses.
 * Because a pending press both skips and cancels, the order in which a command stores a flag and
 * consumes input matters. ModesInstall hands the functions and the input epoch to the interpreter,
 * which calls them through its hooks.
 */
#include "message/modes.h"

#include <algorithm>
#include <atomic>

#include "core/system_data.h"
#include "message/message_state.h"
#include "message/window_link.h"
#include "script/script_engine.h"
#include "script/script_frame.h"

namespace vexa {

namespace {

SystemData& Sys(ScriptEngine& engine) {
    return ScriptEngineSystem(engine);
}

}  // namespace

bool IsSkipping(ScriptEngine& engine) {
    ScriptFrame* frame = ScriptEngineTop(engine);
    // The frame's own setting comes before everything else: with 0 here neither a mode, a click, a
    // held key nor skipNoDraw makes this frame skip.
    if (!frame || frame->skipMode == 0) return false;
    SystemData& data = Sys(engine);
    if (data.skipMode.load()) return true;
    if (data.alreadySkipMode.load() && engine.currentStatementAlreadyRead) return true;
    // The mask shows unconsumed presses, so one click goes on skipping statement after statement
    // until something consumes it.
    if (InputPendingMask() & (InputBit(InputKind::Decide) | InputBit(InputKind::Left))) return true;
    MessageWindowLink* link = MessageWindowLinkGet();
    // Keys held while another window is in front do not count.
    if (link && link->IsForeground() && KeyListIsHeld(data.KeyInSkip)) return true;
    return data.skipNoDraw.load();
}

namespace {

// Read before every statement: taken once, without the guard of a local
// static.
MessageHooks& gMessageHooks = MessageHooksGlobal();

inline void IconsSync(ScriptEngine& engine, SystemData& data) {
    if (auto sync = gMessageHooks.modeIconsSync) {
        sync(engine, data.autoMode.load(), data.alreadySkipMode.load(), data.skipMode.load());
    } else {
        // This runs before every statement: the line is said once, and after
        // it the reporter is not asked again.
        static std::atomic<bool> said{false};
        // Relaxed order is enough, since the flag guards no other data.
        if (!said.load(std::memory_order_relaxed)) {
            said.store(true, std::memory_order_relaxed);
            MessageNotBuilt("the mode icons");
        }
    }
}

}  // namespace

void ModeIconsSyncNow(ScriptEngine& engine) {
    IconsSync(engine, Sys(engine));
}

void ModeInputConsumeAll() {
    InputConsume(InputKind::Decide);
    InputConsume(InputKind::Cancel);
    InputConsume(InputKind::Left);
    InputConsume(InputKind::Right);
}

namespace {

// What fresh input does to the modes: `pending` holds the kinds with an
// unconsumed press.
[[gnu::noinline]] void ModeInputApply(SystemData& data, unsigned pending) {
    // The decide press and the left click stay unconsumed: they also skip the
    // rest of the text and are consumed by the next key wait.
    if (pending & (InputBit(InputKind::Decide) | InputBit(InputKind::Left))) {
        // Each mode has its own flag for this. With only AutoModeCancelLKey set, a click ends
        // automatic mode while skip and already-read skip go on.
        if (data.AutoModeCancelLKey.load()) data.autoMode.store(false);
        if (data.AlreadySkipModeCancelLKey.load()) data.alreadySkipMode.store(false);
        if (data.SkipModeCancelLKey.load()) data.skipMode.store(false);
    }
    // Unlike the decide press and the left click, these two clear the three modes whatever the
    // cancel flags say.
    if (pending & (InputBit(InputKind::Cancel) | InputBit(InputKind::Right))) {
        data.autoMode.store(false);
        data.alreadySkipMode.store(false);
        data.skipMode.store(false);
    }
    // Consumed here so that one press acts once; left pending, it would clear a mode that the next
    // statement switches on.
    if (pending & InputBit(InputKind::Cancel)) InputConsume(InputKind::Cancel);
    if (pending & InputBit(InputKind::Right)) InputConsume(InputKind::Right);
}

}  // namespace

// Before every statement (a planned one calls it only when gInputEpoch
// moved).  With no press pending, what is left is a look at the epoch and at
// the mode switches, with no store and no lock.
void ModeInputCancel(ScriptEngine& engine) {
    SystemData& data = *engine.system;  // never null while scripts run
    constexpr unsigned kModeInput = InputBit(InputKind::Decide) | InputBit(InputKind::Cancel) |
                                    InputBit(InputKind::Left) | InputBit(InputKind::Right);
    const unsigned pending = InputPendingMask() & kModeInput;
    if (pending) ModeInputApply(data, pending);
    // Where several modes are on, skip wins over already-read skip, and that wins over automatic.
    // With skip and automatic both set, automatic goes off. This runs after the input step, so a
    // mode that a press has just ended cannot push out another.
    if (data.ModeExclusive.load()) {
        if (data.skipMode.load()) {
            data.autoMode.store(false);
            data.alreadySkipMode.store(false);
        } else if (data.alreadySkipMode.load()) {
            data.autoMode.store(false);
            data.skipMode.store(false);
        } else if (data.autoMode.load()) {
            data.skipMode.store(false);
            data.alreadySkipMode.store(false);
        }
    }
    IconsSync(engine, data);
    // The interpreter calls this again from a planned statement only once
    // the epoch moved: while a press stays pending (it acts again on every
    // statement) or the link cannot say when its counts move, it moves now.
    if (pending || !input_look::last.kept) gInputEpoch.fetch_add(1);
}

uint32_t AutoModeDelay(const SystemData& data) {
    constexpr int64_t kMaxDelay = 24LL * 60 * 60 * 1000;
    // Each part is clamped before the sum: -500 and 2000 give 2000, not 1500. The sum is taken in
    // 64 bits, so two large settings cannot overflow before the upper limit applies.
    const int64_t accumulated = std::max<int64_t>(0, data.autoModeWaitAccumulator.load());
    const int64_t speed = std::max<int64_t>(0, data.autoSpeed.load());
    // The limit is 86,400,000 ms, which fits the 32-bit result.
    return static_cast<uint32_t>(std::min(kMaxDelay, accumulated + speed));
}

namespace {

using Args = ScriptArguments;

std::unique_ptr<Value> ScriptSkipModeCommand(ScriptEngine& engine, int count, Args& a) {
    if (count != 1) return nullptr;
    ScriptFrame* frame = ScriptEngineTop(engine);
    const int32_t n = ArgumentInteger(a, count, 0);
    // Both values are stored as given, but IsSkipping only tests for zero, so there they act
    // alike. A number other than 0, 1 or 2 changes nothing.
    if (n == 1 || n == 2) {
        if (frame) frame->skipMode = n;
    } else if (n == 0) {
        // Forbidding skip also ends the two skip modes, while automatic mode stays as it was. The
        // pending presses go too, or an old click would count as a skip as soon as the frame
        // allows skipping again.
        if (frame) frame->skipMode = 0;
        Sys(engine).skipMode.store(false);
        Sys(engine).alreadySkipMode.store(false);
        ModeInputConsumeAll();
    }
    return nullptr;
}

std::unique_ptr<Value> SkipModeSetCommand(ScriptEngine& engine, int, Args&) {
    // Consumed before the flag is stored: a right click still pending would make the next
    // ModeInputCancel switch the new mode straight off.
    ModeInputConsumeAll();
    Sys(engine).skipMode.store(true);
    ModeIconsSyncNow(engine);
    return nullptr;
}

std::unique_ptr<Value> SkipModeResetCommand(ScriptEngine& engine, int, Args&) {
    Sys(engine).skipMode.store(false);
    // A decide press or left click left pending would keep IsSkipping true although the flag is
    // off.
    ModeInputConsumeAll();
    ModeIconsSyncNow(engine);
    return nullptr;
}

std::unique_ptr<Value> SkipModeCheckCommand(ScriptEngine& engine, int, Args&) {
    return ValueInteger(Sys(engine).skipMode.load() ? 1 : 0);
}

// Pending presses are left alone here, unlike in SkipModeSet, so the next ModeInputCancel still
// applies them to the mode just set.
std::unique_ptr<Value> AutoModeSetCommand(ScriptEngine& engine, int, Args&) {
    Sys(engine).autoMode.store(true);
    ModeIconsSyncNow(engine);
    return nullptr;
}

std::unique_ptr<Value> AutoModeResetCommand(ScriptEngine& engine, int, Args&) {
    Sys(engine).autoMode.store(false);
    ModeIconsSyncNow(engine);
    return nullptr;
}

std::unique_ptr<Value> AutoModeCheckCommand(ScriptEngine& engine, int, Args&) {
    return ValueInteger(Sys(engine).autoMode.load() ? 1 : 0);
}

std::unique_ptr<Value> AlreadySkipModeSetCommand(ScriptEngine& engine, int, Args&) {
    Sys(engine).alreadySkipMode.store(true);
    ModeIconsSyncNow(engine);
    return nullptr;
}

std::unique_ptr<Value> AlreadySkipModeResetCommand(ScriptEngine& engine, int, Args&) {
    Sys(engine).alreadySkipMode.store(false);
    ModeIconsSyncNow(engine);
    return nullptr;
}

std::unique_ptr<Value> AlreadySkipModeCheckCommand(ScriptEngine& engine, int, Args&) {
    return ValueInteger(Sys(engine).alreadySkipMode.load() ? 1 : 0);
}

// Serves two script names. The icons are synchronised last because the call passes them the flags
// as they stand at that moment.
std::unique_ptr<Value> AllSkipModeResetCommand(ScriptEngine& engine, int, Args&) {
    SystemData& data = Sys(engine);
    data.skipMode.store(false);
    data.autoMode.store(false);
    data.alreadySkipMode.store(false);
    ModeInputConsumeAll();
    ModeIconsSyncNow(engine);
    return nullptr;
}

// No icon call follows, because the icons are told of the three modes and not of this flag.
// IsSkipping reads it last, still subject to the frame's setting.
std::unique_ptr<Value> SkipNoDrawSetCommand(ScriptEngine& engine, int, Args&) {
    Sys(engine).skipNoDraw.store(true);
    return nullptr;
}

std::unique_ptr<Value> SkipNoDrawResetCommand(ScriptEngine& engine, int, Args&) {
    Sys(engine).skipNoDraw.store(false);
    return nullptr;
}

std::unique_ptr<Value> SkipNoDrawCheckCommand(ScriptEngine& engine, int, Args&) {
    return ValueInteger(Sys(engine).skipNoDraw.load() ? 1 : 0);
}

std::unique_ptr<Value> ModeExclusiveCommand(ScriptEngine& engine, int count, Args& a) {
    // Only the switch is stored; modes that are already on together are sorted out by the next
    // ModeInputCancel. The result is 0 either way.
    if (count == 1) Sys(engine).ModeExclusive.store(ArgumentInteger(a, count, 0) != 0);
    return ValueInteger(0);
}

// Setter and query in one: a single argument is stored as zero or non-zero, and the value now in
// force is returned. With no argument, or more than one, the flag is only read.
std::unique_ptr<Value> CancelFlagCommand(std::atomic<bool>& flag, int count, Args& a) {
    if (count == 1) flag.store(ArgumentInteger(a, count, 0) != 0);
    return ValueInteger(flag.load() ? 1 : 0);
}

std::unique_ptr<Value> SkipModeCancelLKeyCommand(ScriptEngine& engine, int count, Args& a) {
    return CancelFlagCommand(Sys(engine).SkipModeCancelLKey, count, a);
}
std::unique_ptr<Value> AutoModeCancelLKeyCommand(ScriptEngine& engine, int count, Args& a) {
    return CancelFlagCommand(Sys(engine).AutoModeCancelLKey, count, a);
}
std::unique_ptr<Value> AlreadySkipModeCancelLKeyCommand(ScriptEngine& engine, int count, Args& a) {
    return CancelFlagCommand(Sys(engine).AlreadySkipModeCancelLKey, count, a);
}

// The speeds are stored as given (a script may read back what it set); every
// use clamps them (AutoModeDelay).
std::unique_ptr<Value> AutoSpeedSetCommand(ScriptEngine& engine, int count, Args& a) {
    if (count == 1) Sys(engine).autoSpeed.store(ArgumentInteger(a, count, 0));
    return nullptr;
}
std::unique_ptr<Value> AutoSpeedGetCommand(ScriptEngine& engine, int, Args&) {
    return ValueInteger(Sys(engine).autoSpeed.load());
}
std::unique_ptr<Value> AutoModeCharactorWaitSetCommand(ScriptEngine& engine, int count, Args& a) {
    if (count == 1) Sys(engine).AutoModeCharactorWait.store(ArgumentInteger(a, count, 0));
    return nullptr;
}
std::unique_ptr<Value> AutoModeCharactorWaitGetCommand(ScriptEngine& engine, int, Args&) {
    return ValueInteger(Sys(engine).AutoModeCharactorWait.load());
}
std::unique_ptr<Value> SkipScrollSpeedCommand(ScriptEngine& engine, int count, Args& a) {
    if (count >= 1) {
        const int32_t n = ArgumentInteger(a, count, 0);
        // Zero and negative speeds are ignored and the old speed is returned, so a call with 0
        // works as a query.
        if (n > 0) Sys(engine).SkipScrollSpeed.store(n);
    }
    return ValueInteger(Sys(engine).SkipScrollSpeed.load());
}

// Leaves WindowErase presses and right clicks pending, so that ModeInputCancel still sees them and
// can end the modes.
void InputMarkSeen(ScriptEngine&) {
    InputConsume(InputKind::Decide);
    InputConsume(InputKind::Left);
}

constexpr CommandBinding kModeCommands[] = {
    {"ScriptSkipMode", ScriptSkipModeCommand},
    {"SkipModeSet", SkipModeSetCommand},
    {"SkipModeReset", SkipModeResetCommand},
    {"SkipModeCheck", SkipModeCheckCommand},
    {"AutoModeSet", AutoModeSetCommand},
    {"AutoModeReset", AutoModeResetCommand},
    {"AutoModeCheck", AutoModeCheckCommand},
    {"AlreadySkipModeSet", AlreadySkipModeSetCommand},
    {"AlreadySkipModeReset", AlreadySkipModeResetCommand},
    {"AlreadySkipModeCheck", AlreadySkipModeCheckCommand},
    {"ScriptSkipReset", AllSkipModeResetCommand},
    {"AllSkipModeReset", AllSkipModeResetCommand},
    {"SkipNoDrawSet", SkipNoDrawSetCommand},
    {"SkipNoDrawReset", SkipNoDrawResetCommand},
    {"SkipNoDrawCheck", SkipNoDrawCheckCommand},
    {"ModeExclusive", ModeExclusiveCommand},
    {"SkipModeCancelLKey", SkipModeCancelLKeyCommand},
    {"AutoModeCancelLKey", AutoModeCancelLKeyCommand},
    {"AlreadySkipModeCancelLKey", AlreadySkipModeCancelLKeyCommand},
    {"AutoSpeedSet", AutoSpeedSetCommand},
    {"AutoSpeedGet", AutoSpeedGetCommand},
    {"AutoModeCharactorWaitSet", AutoModeCharactorWaitSetCommand},
    {"AutoModeCharactorWaitGet", AutoModeCharactorWaitGetCommand},
    {"SkipScrollSpeed", SkipScrollSpeedCommand},
};

}  // namespace

// The span points into a constant array with static storage, so it stays valid for as long as the
// program runs.
std::span<const CommandBinding> ModeCommands() {
    return kModeCommands;
}

void ModesInstall() {
    ScriptHooks& hooks = ScriptHooksGlobal();
    hooks.modeInputCancel = ModeInputCancel;
    // The interpreter gets the address and not a value, so it can see the count move without a
    // call.
    hooks.modeInputEpoch = &gInputEpoch;
    hooks.isSkipping = IsSkipping;
    // A rule installed earlier by another part is kept; this one only fills an empty hook.
    if (!hooks.inputMarkSeen) hooks.inputMarkSeen = InputMarkSeen;
}

}  // namespace vexa

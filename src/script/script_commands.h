// The handlers of the commands that the script subsystem itself provides: the
// evaluator and block commands, the flow commands and the built-ins.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "script/command_table.h"
#include "script/integer_expression.h"

namespace vexa {

struct ScriptFrame;

#define VEXA_SCRIPT_HANDLER(name) \
    std::unique_ptr<Value> name(ScriptEngine& engine, int count, ScriptArguments& arguments)

// Evaluator and blocks.
VEXA_SCRIPT_HANDLER(CommandEvaluate);  // "="
VEXA_SCRIPT_HANDLER(CommandIf);        // If, if
VEXA_SCRIPT_HANDLER(CommandTte);       // TTE
VEXA_SCRIPT_HANDLER(CommandCaseKind);  // the case kinds reached by normal flow

// Flow.  ScriptCall refuses to call deeper than kScriptCallDepthMax frames.
inline constexpr size_t kScriptCallDepthMax = 1024;
VEXA_SCRIPT_HANDLER(CommandScriptCall);
VEXA_SCRIPT_HANDLER(CommandScriptJump);
VEXA_SCRIPT_HANDLER(CommandReturn);
VEXA_SCRIPT_HANDLER(CommandRestart);

// Built-ins.
VEXA_SCRIPT_HANDLER(CommandFlagReset);
VEXA_SCRIPT_HANDLER(CommandWait);
VEXA_SCRIPT_HANDLER(CommandTimerStart);
VEXA_SCRIPT_HANDLER(CommandTimerWait);
VEXA_SCRIPT_HANDLER(CommandTimerGet);
VEXA_SCRIPT_HANDLER(CommandRandom);
VEXA_SCRIPT_HANDLER(CommandSin);
VEXA_SCRIPT_HANDLER(CommandCos);
VEXA_SCRIPT_HANDLER(CommandTan);
VEXA_SCRIPT_HANDLER(CommandStringLength);
VEXA_SCRIPT_HANDLER(CommandYear);
VEXA_SCRIPT_HANDLER(CommandMonth);
VEXA_SCRIPT_HANDLER(CommandDay);
VEXA_SCRIPT_HANDLER(CommandHour);
VEXA_SCRIPT_HANDLER(CommandMinute);
VEXA_SCRIPT_HANDLER(CommandSecond);
VEXA_SCRIPT_HANDLER(CommandMillisecond);
VEXA_SCRIPT_HANDLER(CommandWeek);
VEXA_SCRIPT_HANDLER(CommandPlayTime);
VEXA_SCRIPT_HANDLER(CommandPlayTimeReset);
VEXA_SCRIPT_HANDLER(CommandNumberToString);

#undef VEXA_SCRIPT_HANDLER

// The commands this subsystem builds.  The command table is made with them in
// place; ScriptInstall claims them at start-up.
inline constexpr CommandBinding kScriptCommands[] = {
    {"=", &CommandEvaluate},
    {"If", &CommandIf},
    {"if", &CommandIf},
    {"TTE", &CommandTte},
    {"Case", &CommandCaseKind},
    {"Case2", &CommandCaseKind},
    {"MouseCase", &CommandCaseKind},
    {"MouseCase2", &CommandCaseKind},
    {"MouseCase2Already", &CommandCaseKind},
    {"MouseKeyCase", &CommandCaseKind},
    {"KeyCase", &CommandCaseKind},
    {"KeyTableCase", &CommandCaseKind},
    {"IndicateUsualCase", &CommandCaseKind},
    {"IndicateCase", &CommandCaseKind},
    {"IndicateUsualTimeCase", &CommandCaseKind},
    {"TimeInterrupt", &CommandCaseKind},
    {"IntervalInterrupt", &CommandCaseKind},
    {"AlreadyIndicatePreceding", &CommandCaseKind},
    {"IndicateString", &CommandCaseKind},
    {"IndicateStringC", &CommandCaseKind},
    {"KeyOverPrev", &CommandCaseKind},
    {"KeyOverNext", &CommandCaseKind},
    {"TogetherIndicateCase", &CommandCaseKind},
    {"ScriptCall", &CommandScriptCall},
    {"ScriptJump", &CommandScriptJump},
    {"Return", &CommandReturn},
    {"Restart", &CommandRestart},
    {"FlagReset", &CommandFlagReset},
    {"Wait", &CommandWait},
    {"TimerStart", &CommandTimerStart},
    {"TimerWait", &CommandTimerWait},
    {"TimerGet", &CommandTimerGet},
    {"Random", &CommandRandom},
    {"StringLength", &CommandStringLength},
    {"Year", &CommandYear},
    {"Month", &CommandMonth},
    {"Day", &CommandDay},
    {"Hour", &CommandHour},
    {"Minute", &CommandMinute},
    {"Second", &CommandSecond},
    {"Millisecond", &CommandMillisecond},
    {"Week", &CommandWeek},
    {"PlayTime", &CommandPlayTime},
    {"PlayTimeReset", &CommandPlayTimeReset},
    {"NumberToString", &CommandNumberToString},
    {"sin", &CommandSin},
    {"cos", &CommandCos},
    {"tan", &CommandTan},
};

// The script subsystem's install step: claims the commands above, so that
// no other subsystem binds over them.  Once, at start-up.
bool ScriptInstall(std::string* error);

// The evaluator itself: the value of an expression's tokens into `out`;
// false when there is no result (an empty join, a text that is not there).
bool ScriptEvaluate(int count, const ScriptArguments& arguments, Value& out);

// Skips the block in braces that follows the running statement, when one
// follows: the top frame's next pc moves to its closing brace (or to the
// opening brace of an "else" block after it).
void ScriptSkipFollowingBlock(ScriptEngine& engine);
// Where a frame goes on when the block that may stand at `next` is skipped:
// its closing brace, or `next` itself when no block stands there.
int32_t ScriptFollowingBlockEnd(ScriptFrame& frame, int32_t next);

// The process-wide generator of `Random` (0 to 32767).
void ScriptRandomSeed(uint32_t seed);
int32_t ScriptRandomNext();

}  // namespace vexa

// Start-up's install steps: which commands are built once every subsystem
// has installed itself, and what an install that cannot bind does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/game_thread.h"
#include "app/startup.h"
#include "script/command_table.h"

namespace vexa::test {
namespace {

// Every command that must be built, by the subsystem that builds it.
const std::vector<std::string> kBuilt[] = {
    // script: the evaluator, blocks, flow and built-ins
    {"=",
     "If",
     "if",
     "TTE",
     "Case",
     "Case2",
     "MouseCase",
     "MouseCase2",
     "MouseCase2Already",
     "MouseKeyCase",
     "KeyCase",
     "KeyTableCase",
     "IndicateUsualCase",
     "IndicateCase",
     "IndicateUsualTimeCase",
     "TimeInterrupt",
     "IntervalInterrupt",
     "AlreadyIndicatePreceding",
     "IndicateString",
     "IndicateStringC",
     "KeyOverPrev",
     "KeyOverNext",
     "TogetherIndicateCase",
     "ScriptCall",
     "ScriptJump",
     "Return",
     "Restart",
     "FlagReset",
     "Wait",
     "TimerStart",
     "TimerWait",
     "TimerGet",
     "Random",
     "StringLength",
     "Year",
     "Month",
     "Day",
     "Hour",
     "Minute",
     "Second",
     "Millisecond",
     "Week",
     "PlayTime",
     "PlayTimeReset",
     "NumberToString",
     "sin",
     "cos",
     "tan"},
    // message: modes
    {"ScriptSkipMode",
     "SkipModeSet",
     "SkipModeReset",
     "SkipModeCheck",
     "AutoModeSet",
     "AutoModeReset",
     "AutoModeCheck",
     "AlreadySkipModeSet",
     "AlreadySkipModeReset",
     "AlreadySkipModeCheck",
     "ScriptSkipReset",
     "AllSkipModeReset",
     "SkipNoDrawSet",
     "SkipNoDrawReset",
     "SkipNoDrawCheck",
     "ModeExclusive",
     "SkipModeCancelLKey",
     "AutoModeCancelLKey",
     "AlreadySkipModeCancelLKey",
     "AutoSpeedSet",
     "AutoSpeedGet",
     "AutoModeCharactorWaitSet",
     "AutoModeCharactorWaitGet",
     "SkipScrollSpeed"},
    // message: text output
    {"StrOut", "StrOutNW", "StrOutNWC", "NameOut", "LF", "TextSpeedSet", "TextSpeedGet",
     "AlreadyNoWaitModeSet", "AlreadyNoWaitModeGet", "GraphicTextNoWait"},
    // message: text windows, colours and fonts
    {"TextWindowSet",
     "NameWindowSet",
     "HistoryWindowSet",
     "DefaultTextWindowGroup",
     "FontSet",
     "TextColor",
     "TextColorFromGlobalFlag",
     "TextShadowColor",
     "TextBorderColor",
     "TextAlreadyColor",
     "HistoryTextColor",
     "RGB",
     "DefaultFontEffect",
     "DefaultTextShadowColor",
     "DefaultTextBorderColor",
     "DefaultFontSet",
     "RubyFontSet",
     "GraphicFontSet",
     "OriginalFontSet",
     "GraphicFont",
     "OriginalFont",
     "KeyWaitGraphicShow",
     "KeyWaitGraphicHide",
     "StrIn"},
    // message: key waits
    {"KeyWait", "KeyWaitNA", "KeyVoiceWait", "KeyWaitTTE", "KeyWaitTTELoop", "TextWindowInvisible",
     "KeyWaitIcon", "KeyWaitIconPositionSet", "KeyWaitIconNumber", "DefaultKeyinSoundStopSet",
     "DefaultKeyinSoundStopGet", "NowScriptStateGet"},
    // message: choices
    {"Select", "MouseSelect", "SelectTTE", "SelectTTELoop", "MouseSelectTTE", "MouseSelectTTELoop",
     "SelectMode", "SelectPosition", "SelectTransitionSet", "SelectFunctionSet",
     "SelectFunctionGet", "MouseSelectFunctionSet", "MouseSelectFunctionGet", "KeyWaitFunctionSet",
     "KeyWaitFunctionGet", "SelectID"},
    // message: the history ring and its viewer
    {"PF", "HistoryRecord", "HistoryReset", "HistorySoundGroupSet", "HistorySoundIconSet",
     "HistorySoundNumberSet", "HistoryExitToNext", "HistoryMode"},
    // message: input areas, system keys, key scripts, mode icons
    {"AreaSetHistoryMode",
     "AreaSetSkip",
     "AreaSetAlreadySkip",
     "AreaSetAutoMode",
     "AreaSetAutoModeExecute",
     "AreaSetWindowErase",
     "AreaSetHistoryPageSize",
     "AreaSetSkipCheck",
     "AreaSetAlreadySkipCheck",
     "AreaSetMouseLeftScript",
     "AreaSetIndicate",
     "AreaSetMouseAreaScript",
     "AreaSetKeyInScript",
     "KeySetScript",
     "SystemKeySetDecide",
     "SystemKeySetSelectPrev",
     "SystemKeySetSelectNext",
     "SystemKeySetWindowErase",
     "SystemKeySetAutoMode",
     "SystemKeySetHistoryMode",
     "SystemKeySetKeyInSkip",
     "SystemKeySetSkip",
     "IconSetAutoMode",
     "IconSetAlreadySkip",
     "IconSetSkip",
     "IconSetAlready",
     "SubMenuScript",
     "AreaSetHistoryNext",
     "AreaSetHistoryPrev",
     "AreaSetHistoryPageNext",
     "AreaSetHistoryPagePrev",
     "AreaSetHistoryLast",
     "AreaSetHistoryHead",
     "AreaSetHistoryExit",
     "AreaSetHistoryMouseR",
     "AreaSetHistoryIndicate",
     "AreaSetHistoryScrollBarH",
     "AreaSetHistoryScrollBarV"},
    // message: the text-input box
    {"TextBoxSet", "TextBoxDelete", "TextBoxStringGet", "TextBoxStringSet"},
    // sound: slots, groups and restraint
    {"SoundLoad",
     "SoundLoadStream",
     "SoundDelete",
     "SoundDeleteToFade",
     "SoundPlayLoop",
     "SoundPlay",
     "SoundPlayOneOnly",
     "SoundStop",
     "SoundStopToFade",
     "SoundLoopSet",
     "SoundLoopGet",
     "SoundVolume",
     "SoundVolumeToFade",
     "SoundStopALL",
     "SoundPlayCheck",
     "SoundSilentSet",
     "SoundSilentGet",
     "SoundGroupSet",
     "SoundGroupVolumeSet",
     "SoundGroupVolumeGet",
     "SoundGroupSilentSet",
     "SoundGroupSilentGet",
     "SoundGroupAutomodeSkipSet",
     "SoundGroupAutomodeSkipGet",
     "SoundGroupRestrainTarget",
     "SoundPlayWait",
     "SoundGroupVolumeSetToFade",
     "SoundGroupSilentSetToFade"},
    // sound: the movie player
    {"MovieVolumeSet", "MovieVolumeGet", "MoviePlay"},
    // sound: MIDI and CD audio
    {"CDPlayMode", "CD", "CDPlayTime", "CDSilentSet", "CDSilentGet", "MIDIPlay", "MIDIStop",
     "CDNameSet", "CDWait"},
    // app: the persistent files
    {"SystemDataWrite", "AlreadyDataWrite"},
    // app: the window, the system and files
    {"SaveEnableMode",
     "LoadEnableMode",
     "SubMenuEnableMode",
     "WindowNameSet",
     "ScriptExit",
     "SavePopMenu",
     "LoadPopMenu",
     "FontPopMenu",
     "TransitionMode",
     "TransitionModeSet",
     "TransitionModeGet",
     "TransitionSkip",
     "TransitionSkipSet",
     "TransitionSkipGet",
     "FullScreenMode",
     "FullScreenModeSet",
     "FullScreenModeGet",
     "Confirmation",
     "CursorShow",
     "CursorHide",
     "CursorLoad",
     "CursorAutoHide",
     "MouseXPointGet",
     "MouseYPointGet",
     "MousePointSet",
     "FileExtract",
     "FileExtractDialog",
     "FileExistCheck",
     "FileExistCheckFromVXC",
     "WindowIconChange",
     "WindowAutoRegionMode",
     "DebugModeCheck",
     "Execute"},
    // graphics: layer commands
    {"GraphicLoad",
     "GraphicLoadHide",
     "GraphicLoadADD",
     "GraphicLoadHideADD",
     "GraphicLoadSUB",
     "GraphicLoadHideSUB",
     "GraphicMove",
     "GraphicScroll",
     "GraphicScrollLoop",
     "GraphicScrollWait",
     "GraphicCopy",
     "GraphicCopy2",
     "GraphicShow",
     "GraphicHide",
     "GraphicVisible",
     "GraphicDelete",
     "GraphicSwap",
     "GraphicFilter",
     "GraphicRefresh",
     "GraphicCache",
     "GraphicCacheDelete",
     "GraphicTextRect",
     "GraphicPositionX",
     "GraphicPositionY",
     "GraphicTransmittance",
     "GraphicTransmittanceScroll",
     "GraphicTransmittanceScrollWait",
     "GraphicAddColor",
     "GraphicSubColor",
     "GraphicSepia",
     "GraphicMonochrome",
     "GraphicNegaposi",
     "GraphicScale",
     "GraphicScaleCenter",
     "GraphicScaleScroll",
     "GraphicRotate",
     "GraphicRotateCenter",
     "GraphicRotateScroll",
     "GraphicRotateScrollLoop",
     "GraphicRasterScroll"},
    // graphics: sprite, screen and particle commands
    {"SpriteCreate", "SpriteCreateHide", "SpriteShow", "SpriteHide", "SpriteMove", "SpriteDelete",
     "SpriteIs", "SpriteMotionWait", "DrawStop", "SnowEffect", "Snow", "SakuraEffect"},
    // graphics: scene changes
    {"DrawStart", "Transition", "UserTransition", "Effect"},
    // save: slot files and slot commands
    {"SaveDataCheck", "SaveDataDelete", "SaveDataCopy", "SaveDataThumbnailChange",
     "SaveDataCommentChange", "SaveDataLoad", "SaveDataSave", "Index"},
    // save: the slot display
    {"GraphicCreateSaveData", "SaveDataDisplaySetToFont", "SaveDataDisplaySetToGraphic",
     "SaveDataDisplaySetToDate", "SaveDataDisplaySetToComment1", "SaveDataDisplaySetToComment2",
     "SaveDataDisplaySetToComment1Font", "SaveDataDisplaySetToComment2Font"},
};

// Shared first step of the tests below. It returns void because ASSERT_TRUE can only leave a void
// function, and it prints the installer's own sentence when a step fails. Calling it again in the
// same process is fine: the run-once rule is checked at the end of the first test.
void InstallAll() {
    std::string error;
    ASSERT_TRUE(EngineSubsystemsInstall(&error)) << error;
}

TEST(SubsystemInstall, EveryInstallerBuildsItsCommandsAndNothingElse) {
    // Each test that needs a filled table installs it itself, so it also works when it is run
    // alone or in another order.
    InstallAll();
    std::set<std::string> expected;
    for (const std::vector<std::string>& names : kBuilt) {
        for (const std::string& name : names) {
            // The find gives a position, and a negative one means the name is unknown. The fatal
            // check on the next line keeps a negative position from being used as an index.
            const int position = CommandTableFind(name);
            ASSERT_GE(position, 0) << name;
            EXPECT_TRUE(CommandTableIsBuilt(position)) << name;
            // insert().second is false when the set already holds the name, so a command entered
            // under two subsystems fails here. The same set then serves as the list of permitted
            // names for the reverse check.
            EXPECT_TRUE(expected.insert(name).second) << name << " is listed twice";
        }
    }
    // The reverse direction walks the whole table, and a name missing from kBuilt must have no
    // handler. Whoever binds a new command therefore has to add its name to kBuilt, or this loop
    // fails with "is built".
    for (int position = 0; position < CommandTableCount(); ++position) {
        const std::string name = CommandTableEntry(position).name;
        if (!expected.count(name)) {
            EXPECT_FALSE(CommandTableIsBuilt(position)) << name << " is built";
        }
    }
    // The steps run once: asking again gives the same answer and binds nothing.
    const uint32_t binds = CommandTableBindCount();
    InstallAll();
    // The count was taken between the two installs, so a single bind made by the second one would
    // show up here as a difference.
    EXPECT_EQ(CommandTableBindCount(), binds);
}

// A handler whose address differs from the real ones. The tests only bind it or offer it for
// binding, so its null result plays no part, and finding it in the table would mean that a refused
// install went through.
std::unique_ptr<Value> Intruder(ScriptEngine&, int, ScriptArguments&) {
    return nullptr;
}

TEST(SubsystemInstall, ATableThatCannotBeBoundIsRefusedWholeAndSaysWhy) {
    // The real commands have to be in place first: the cases below expect "=", "StrOut",
    // "SystemDataWrite" and "SoundPlay" to be taken already, and the handlers saved next must be
    // the real ones.
    InstallAll();
    // Three commands free for the test: unbound here, put back at the end.
    const char* const kFree[] = {"TextBoxSet", "TextBoxDelete", "TextBoxStringGet"};
    // Keeps the handlers in the order of kFree, so that bound[i] belongs to kFree[i] when they are
    // put back at the end.
    std::vector<CommandHandler> bound;
    for (const char* name : kFree) {
        // The handler must be read before the next line binds null over it, or there would be
        // nothing left to restore.
        bound.push_back(CommandTableEntry(CommandTableFind(name)).handler);
        // Binding null directly is how a command is released. CommandTableInstall, by contrast,
        // refuses a null handler, as the last case shows.
        ASSERT_TRUE(CommandTableBind(name, nullptr)) << name;
        ASSERT_FALSE(CommandTableIsBuilt(CommandTableFind(name))) << name;
    }
    // Each row holds a label for failure messages, the table to offer and the exact error
    // expected. The error names the entry that was refused, not the first entry of the table.
    struct Case {
        const char* what;
        std::vector<CommandBinding> table;
        std::string error;
    } cases[] = {
        {"a name that is no command",
         {{"NoSuchCommand", &Intruder}},
         "command \"NoSuchCommand\" is not in the command table"},
        {"a name the script subsystem built", {{"=", &Intruder}}, "command \"=\" is bound twice"},
        {"a name the message install bound",
         {{"TextBoxSet", &Intruder}, {"StrOut", &Intruder}},
         "command \"StrOut\" is bound twice"},
        {"a name the app install bound",
         {{"SystemDataWrite", &Intruder}},
         "command \"SystemDataWrite\" is bound twice"},
        {"a name the sound install bound",
         {{"SoundPlay", &Intruder}},
         "command \"SoundPlay\" is bound twice"},
        {"one name twice in one table",
         {{"TextBoxDelete", &Intruder}, {"TextBoxDelete", &Intruder}},
         "command \"TextBoxDelete\" is bound twice"},
        {"a good name before a bad one",
         {{"TextBoxSet", &Intruder}, {"Textboxset", &Intruder}},
         "command \"Textboxset\" is not in the command table"},
        {"no handler",
         {{"TextBoxStringGet", nullptr}},
         "command \"TextBoxStringGet\" has no handler"},
    };
    // The cases share one command table, so each relies on the refusals before it leaving no
    // trace. TextBoxSet is offered twice: had the case with "StrOut" kept it, the later case with
    // "Textboxset" would report TextBoxSet as bound twice instead of the misspelt name as unknown.
    for (const Case& c : cases) {
        // Handlers as they stand just before the attempt, in table order, so before[i] can be
        // compared with the entry named by c.table[i].
        std::vector<CommandHandler> before;
        for (const CommandBinding& b : c.table)
            before.push_back(CommandTableEntry(CommandTableFind(b.name)).handler);
        const uint32_t binds = CommandTableBindCount();
        std::string error;
        EXPECT_FALSE(CommandTableInstall(c.table, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // A second witness besides the handlers: a table that was bound in part and then undone
        // would leave the same handlers behind, but the count is there to show that no bind took
        // place at all.
        EXPECT_EQ(CommandTableBindCount(), binds) << c.what;
        // Covers the good entries of a refused table as well. In the case that offers TextBoxSet
        // before Textboxset, the valid first name must still be unbound after the second is
        // refused.
        for (size_t i = 0; i < c.table.size(); ++i)
            EXPECT_EQ(CommandTableEntry(CommandTableFind(c.table[i].name)).handler, before[i])
                << c.what << ": " << c.table[i].name << " changed";
    }
    // Nothing of a refused table was bound or claimed: the three install.
    for (size_t i = 0; i < std::size(kFree); ++i)
        EXPECT_FALSE(CommandTableIsBuilt(CommandTableFind(kFree[i]))) << kFree[i];
    std::vector<CommandBinding> back;
    // Pairs each name with its saved handler by index, which works because both lists were filled
    // in the order of kFree.
    for (size_t i = 0; i < std::size(kFree); ++i) back.push_back({kFree[i], bound[i]});
    std::string error;
    // Putting them back through the install rather than a direct bind is itself a check, because
    // the install refuses a name that is already taken. It also leaves the table complete for
    // tests that run later in this process.
    EXPECT_TRUE(CommandTableInstall(back, &error)) << error;
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

// Counts the steps that ran. It is a global because a step is a plain function that receives only
// the error string, and the test has to set it to zero before each run.
int gStepsRun = 0;

// Leaves the error string alone, so the empty string checked after the successful run also shows
// that SubsystemsInstall writes nothing when all goes well.
bool GoodStep(std::string*) {
    ++gStepsRun;
    return true;
}

// A subsystem whose table names a command that another already bound.
bool ClashingStep(std::string* error) {
    // Counted before the clash, so a step that fails still counts as one that ran.
    ++gStepsRun;
    static const CommandBinding kTable[] = {{"StrOut", &Intruder}};
    // The table's own sentence goes back through the error pointer, and SubsystemsInstall puts the
    // name of the step in front of it.
    return CommandTableInstall(kTable, error);
}

TEST(SubsystemInstall, TheFirstFailingStepStopsTheRestAndIsNamed) {
    // StrOut has to be bound before the steps run. Otherwise the clashing step would succeed and
    // leave Intruder in the table.
    InstallAll();
    // Traced through: "first" makes the count 1, "clashing" makes it 2 and returns false, and
    // "last" is not reached. A count of 3 would mean that the run went on after the failure.
    const SubsystemInstaller steps[] = {
        {"first", &GoodStep}, {"clashing", &ClashingStep}, {"last", &GoodStep}};
    gStepsRun = 0;
    std::string error;
    EXPECT_FALSE(SubsystemsInstall(steps, &error));
    EXPECT_EQ(gStepsRun, 2);
    EXPECT_EQ(error, "the clashing subsystem's install failed: command \"StrOut\" is bound twice");
    EXPECT_EQ(error.find('\n'), std::string::npos) << "start-up says it on one line";

    gStepsRun = 0;
    // The failed run left its message in the string, which would spoil the check for an empty one.
    error.clear();
    // Only the first step is passed this time. It has run before and still has to be counted
    // again, so SubsystemsInstall itself keeps no memory of finished steps; the run-once rule
    // belongs to EngineSubsystemsInstall.
    EXPECT_TRUE(SubsystemsInstall(std::span(steps).first(1), &error));
    EXPECT_EQ(gStepsRun, 1);
    EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

// A clash found at start-up stops the program before anything opens, with
// one line that names the step and the command.  Run in a child process: the
// install steps run once per process.
[[noreturn]] void StartWithSystemDataWriteTaken() {
    // Takes a name that the app subsystem binds, before any install step has run in this process.
    // The app step then finds it bound and is the one that fails.
    static const CommandBinding kClaim[] = {{"SystemDataWrite", &Intruder}};
    // If the claim itself fails, the child ends with 99, which cannot be mistaken for the expected
    // exit code 1. _Exit ends the process without running exit handlers.
    if (!CommandTableInstall(kClaim, nullptr)) std::_Exit(99);
    // Turns the result of StartupMain into the exit code that the test reads. Both paths end the
    // process, as [[noreturn]] promises.
    std::exit(StartupMain(StartupOptions{}));
}

TEST(SubsystemInstallDeathTest, StartUpStopsWithOneLineWhenAStepFails) {
    // In this style the child starts the test program afresh and runs only this test. A child that
    // was merely forked could inherit a table filled by earlier tests, and the claim on
    // SystemDataWrite would then fail with 99.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Checks the exit code and the child's error output together. The pattern is anchored at both
    // ends, so a further line before or after the message fails the test.
    EXPECT_EXIT(StartWithSystemDataWriteTaken(), testing::ExitedWithCode(1),
                "^vexa: start-up stopped: the app subsystem's install failed: "
                "command \"SystemDataWrite\" is bound twice\n$");
}

}  // namespace
}  // namespace vexa::test

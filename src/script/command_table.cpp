// The command table.  Its order is the order scripts have always been run
// against; a compiled record caches a position in it, so entries are never
// reordered and new commands are never inserted in the middle.
#include "script/command_table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/not_built.h"
#include "script/script_commands.h"

namespace vexa {

namespace {

// Maps command names to fixed positions, and positions to the handlers that run them. The entries
// are built at compile time, with the script's own handlers in place and a reporting stub
// everywhere else. CommandTableFind turns a name into a position through a hash index built on
// first use. CommandTableInstall then binds a whole set of handlers or none of it and claims their
// positions, while CommandTableBind replaces or restores a single one. Both raise the bind count
// when they succeed.
struct NameAndFlag {
    const char* name;
    uint32_t flag;
};

// A command's index here is its position everywhere else: in the entries, the not-built stubs, the
// name index and the install claims. Names are matched by exact case, which is why "If" and "if"
// are separate entries. The flag is copied unchanged into the entry.
constexpr NameAndFlag kCommandNames[] = {
    {"WindowNameSet", 1},
    {"MouseXPointGet", 1},
    {"MouseYPointGet", 1},
    {"MousePointSet", 1},
    {"TransitionMode", 1},
    {"TransitionModeSet", 1},
    {"TransitionModeGet", 1},
    {"TransitionSkip", 1},
    {"TransitionSkipSet", 1},
    {"TransitionSkipGet", 1},
    {"FullScreenMode", 1},
    {"FullScreenModeSet", 1},
    {"FullScreenModeGet", 1},
    {"CursorShow", 1},
    {"CursorHide", 1},
    {"CursorLoad", 1},
    {"CursorAutoHide", 1},
    {"WindowIconChange", 1},
    {"DebugModeCheck", 1},
    {"WindowAutoRegionMode", 1},
    {"SaveEnableMode", 0},
    {"LoadEnableMode", 0},
    {"SavePopMenu", 0},
    {"LoadPopMenu", 0},
    {"ScriptExit", 0},
    {"FontPopMenu", 0},
    {"SubMenuEnableMode", 0},
    {"Confirmation", 0},
    {"FileExtract", 0},
    {"FileExtractDialog", 0},
    {"FileExistCheck", 0},
    {"FileExistCheckFromVXC", 0},
    {"Execute", 0},
    {"SystemDataWrite", 0},
    {"AlreadyDataWrite", 0},
    {"FlagReset", 1},
    {"=", 1},
    {"If", 1},
    {"if", 1},
    {"Case", 0},
    {"Case2", 0},
    {"TTE", 0},
    {"MouseCase", 0},
    {"MouseCase2", 0},
    {"MouseCase2Already", 0},
    {"MouseKeyCase", 0},
    {"KeyCase", 0},
    {"KeyTableCase", 0},
    {"IndicateUsualCase", 0},
    {"IndicateCase", 0},
    {"IndicateUsualTimeCase", 0},
    {"TimeInterrupt", 0},
    {"IntervalInterrupt", 0},
    {"AlreadyIndicatePreceding", 0},
    {"IndicateString", 0},
    {"IndicateStringC", 0},
    {"KeyOverPrev", 0},
    {"KeyOverNext", 0},
    {"TogetherIndicateCase", 0},
    {"ScriptCall", 1},
    {"ScriptJump", 0},
    {"Return", 0},
    {"Restart", 0},
    {"Random", 1},
    {"TimerStart", 1},
    {"TimerGet", 1},
    {"sin", 1},
    {"cos", 1},
    {"tan", 1},
    {"StringLength", 1},
    {"Year", 1},
    {"Month", 1},
    {"Day", 1},
    {"Hour", 1},
    {"Minute", 1},
    {"Second", 1},
    {"Millisecond", 1},
    {"Week", 1},
    {"PlayTime", 1},
    {"PlayTimeReset", 1},
    {"NumberToString", 1},
    {"TimerWait", 0},
    {"Wait", 0},
    {"GraphicScroll", 1},
    {"GraphicScrollLoop", 1},
    {"GraphicCopy", 1},
    {"GraphicCopy2", 1},
    {"GraphicLoadHide", 1},
    {"GraphicLoadHideADD", 1},
    {"GraphicLoadHideSUB", 1},
    {"GraphicLoad", 1},
    {"GraphicLoadADD", 1},
    {"GraphicLoadSUB", 1},
    {"GraphicMove", 1},
    {"GraphicFilter", 1},
    {"GraphicTransmittance", 1},
    {"GraphicTransmittanceScroll", 1},
    {"GraphicDelete", 1},
    {"GraphicShow", 1},
    {"GraphicHide", 1},
    {"GraphicSwap", 1},
    {"GraphicCache", 1},
    {"GraphicCacheDelete", 1},
    {"GraphicTextRect", 1},
    {"GraphicVisible", 1},
    {"GraphicRefresh", 1},
    {"GraphicPositionX", 1},
    {"GraphicPositionY", 1},
    {"GraphicAddColor", 1},
    {"GraphicSubColor", 1},
    {"GraphicSepia", 1},
    {"GraphicMonochrome", 1},
    {"GraphicNegaposi", 1},
    {"GraphicScale", 1},
    {"GraphicScaleCenter", 1},
    {"GraphicScaleScroll", 1},
    {"GraphicRotate", 1},
    {"GraphicRotateCenter", 1},
    {"GraphicRotateScroll", 1},
    {"GraphicRotateScrollLoop", 1},
    {"GraphicRasterScroll", 1},
    {"GraphicScrollWait", 0},
    {"GraphicTransmittanceScrollWait", 0},
    {"DrawStop", 1},
    {"DrawStart", 1},
    {"SnowEffect", 1},
    {"SakuraEffect", 1},
    {"Snow", 1},
    {"SpriteCreate", 1},
    {"SpriteCreateHide", 1},
    {"SpriteShow", 1},
    {"SpriteHide", 1},
    {"SpriteMove", 1},
    {"SpriteDelete", 1},
    {"SpriteIs", 1},
    {"Transition", 0},
    {"UserTransition", 0},
    {"Effect", 0},
    {"SpriteMotionWait", 0},
    {"GraphicTextNoWait", 1},
    {"TextSpeedSet", 1},
    {"TextSpeedGet", 1},
    {"StrOut", 0},
    {"StrOutNW", 0},
    {"StrOutNWC", 0},
    {"NameOut", 0},
    {"LF", 0},
    {"AlreadyNoWaitModeSet", 0},
    {"AlreadyNoWaitModeGet", 0},
    {"RubyFontSet", 1},
    {"FontSet", 1},
    {"KeyWaitGraphicShow", 0},
    {"KeyWaitGraphicHide", 0},
    {"TextWindowSet", 0},
    {"NameWindowSet", 0},
    {"TextColor", 0},
    {"TextColorFromGlobalFlag", 0},
    {"TextShadowColor", 0},
    {"TextBorderColor", 0},
    {"TextAlreadyColor", 0},
    {"RGB", 0},
    {"GraphicFontSet", 0},
    {"GraphicFont", 0},
    {"OriginalFontSet", 0},
    {"OriginalFont", 0},
    {"StrIn", 0},
    {"HistoryTextColor", 0},
    {"HistoryWindowSet", 0},
    {"DefaultFontSet", 0},
    {"DefaultTextWindowGroup", 0},
    {"DefaultFontEffect", 0},
    {"DefaultTextShadowColor", 0},
    {"DefaultTextBorderColor", 0},
    {"AreaSetHistoryMode", 0},
    {"AreaSetSkip", 0},
    {"AreaSetAlreadySkip", 0},
    {"AreaSetAutoMode", 0},
    {"AreaSetAutoModeExecute", 0},
    {"AreaSetWindowErase", 0},
    {"AreaSetHistoryPageSize", 0},
    {"AreaSetSkipCheck", 0},
    {"AreaSetAlreadySkipCheck", 0},
    {"AreaSetMouseLeftScript", 0},
    {"AreaSetIndicate", 0},
    {"AreaSetMouseAreaScript", 0},
    {"AreaSetKeyInScript", 0},
    {"KeySetScript", 0},
    {"SystemKeySetDecide", 0},
    {"SystemKeySetSelectPrev", 0},
    {"SystemKeySetSelectNext", 0},
    {"SystemKeySetWindowErase", 0},
    {"SystemKeySetAutoMode", 0},
    {"SystemKeySetHistoryMode", 0},
    {"SystemKeySetKeyInSkip", 0},
    {"SystemKeySetSkip", 0},
    {"IconSetAutoMode", 0},
    {"IconSetAlreadySkip", 0},
    {"IconSetSkip", 0},
    {"IconSetAlready", 0},
    {"SubMenuScript", 0},
    {"AutoSpeedSet", 1},
    {"AutoSpeedGet", 1},
    {"AutoModeCharactorWaitSet", 1},
    {"AutoModeCharactorWaitGet", 1},
    {"SkipScrollSpeed", 1},
    {"ScriptSkipMode", 0},
    {"ScriptSkipReset", 0},
    {"AllSkipModeReset", 0},
    {"SkipModeReset", 0},
    {"AutoModeReset", 0},
    {"AlreadySkipModeReset", 0},
    {"SkipModeSet", 0},
    {"AutoModeSet", 0},
    {"AlreadySkipModeSet", 0},
    {"SkipModeCheck", 0},
    {"AutoModeCheck", 0},
    {"AlreadySkipModeCheck", 0},
    {"ModeExclusive", 0},
    {"SkipNoDrawReset", 0},
    {"SkipNoDrawSet", 0},
    {"SkipNoDrawCheck", 0},
    {"SkipModeCancelLKey", 0},
    {"AutoModeCancelLKey", 0},
    {"AlreadySkipModeCancelLKey", 0},
    {"KeyWaitIcon", 1},
    {"KeyWaitIconPositionSet", 1},
    {"KeyWaitIconNumber", 1},
    {"KeyWaitTTELoop", 0},
    {"KeyWaitTTE", 0},
    {"KeyWait", 0},
    {"KeyVoiceWait", 0},
    {"KeyWaitNA", 0},
    {"TextWindowInvisible", 0},
    {"DefaultKeyinSoundStopSet", 0},
    {"DefaultKeyinSoundStopGet", 0},
    {"NowScriptStateGet", 0},
    {"PF", 0},
    {"HistoryReset", 0},
    {"HistoryRecord", 0},
    {"HistorySoundGroupSet", 0},
    {"HistorySoundIconSet", 0},
    {"HistorySoundNumberSet", 0},
    {"HistoryExitToNext", 0},
    {"HistoryMode", 0},
    {"AreaSetHistoryNext", 0},
    {"AreaSetHistoryPrev", 0},
    {"AreaSetHistoryPageNext", 0},
    {"AreaSetHistoryPagePrev", 0},
    {"AreaSetHistoryLast", 0},
    {"AreaSetHistoryHead", 0},
    {"AreaSetHistoryExit", 0},
    {"AreaSetHistoryMouseR", 0},
    {"AreaSetHistoryIndicate", 0},
    {"AreaSetHistoryScrollBarH", 0},
    {"AreaSetHistoryScrollBarV", 0},
    {"SelectTransitionSet", 1},
    {"KeyWaitFunctionSet", 0},
    {"KeyWaitFunctionGet", 0},
    {"SelectMode", 0},
    {"SelectPosition", 0},
    {"SelectFunctionSet", 0},
    {"SelectFunctionGet", 0},
    {"SelectID", 0},
    {"MouseSelectFunctionSet", 0},
    {"MouseSelectFunctionGet", 0},
    {"SelectTTELoop", 0},
    {"SelectTTE", 0},
    {"Select", 0},
    {"MouseSelectTTELoop", 0},
    {"MouseSelectTTE", 0},
    {"MouseSelect", 0},
    {"TextBoxSet", 0},
    {"TextBoxDelete", 0},
    {"TextBoxStringGet", 0},
    {"TextBoxStringSet", 0},
    {"SoundLoad", 1},
    {"SoundLoadStream", 1},
    {"SoundDelete", 1},
    {"SoundDeleteToFade", 1},
    {"SoundPlayLoop", 1},
    {"SoundPlay", 1},
    {"SoundPlayOneOnly", 1},
    {"SoundStop", 1},
    {"SoundStopToFade", 1},
    {"SoundLoopSet", 1},
    {"SoundLoopGet", 1},
    {"SoundVolume", 1},
    {"SoundVolumeToFade", 1},
    {"SoundStopALL", 1},
    {"SoundPlayCheck", 1},
    {"SoundSilentSet", 1},
    {"SoundSilentGet", 1},
    {"SoundGroupSet", 1},
    {"SoundGroupVolumeSet", 1},
    {"SoundGroupVolumeGet", 1},
    {"SoundGroupSilentSet", 1},
    {"SoundGroupSilentGet", 1},
    {"SoundGroupAutomodeSkipSet", 1},
    {"SoundGroupAutomodeSkipGet", 1},
    {"SoundGroupRestrainTarget", 1},
    {"SoundPlayWait", 0},
    {"SoundGroupVolumeSetToFade", 0},
    {"SoundGroupSilentSetToFade", 0},
    {"CDPlayMode", 1},
    {"CD", 1},
    {"CDPlayTime", 1},
    {"CDSilentSet", 1},
    {"CDSilentGet", 1},
    {"MIDIPlay", 1},
    {"MIDIStop", 1},
    {"CDNameSet", 0},
    {"CDWait", 0},
    {"MovieVolumeSet", 1},
    {"MovieVolumeGet", 1},
    {"MoviePlay", 0},
    {"SaveDataCheck", 1},
    {"SaveDataDelete", 1},
    {"SaveDataCopy", 1},
    {"SaveDataThumbnailChange", 1},
    {"SaveDataCommentChange", 1},
    {"SaveDataLoad", 0},
    {"Index", 1},
    {"SaveDataSave", 0},
    {"GraphicCreateSaveData", 1},
    {"SaveDataDisplaySetToFont", 0},
    {"SaveDataDisplaySetToGraphic", 0},
    {"SaveDataDisplaySetToDate", 0},
    {"SaveDataDisplaySetToComment1", 0},
    {"SaveDataDisplaySetToComment2", 0},
    {"SaveDataDisplaySetToComment1Font", 0},
    {"SaveDataDisplaySetToComment2Font", 0},
};

// Taken from the array itself, so the assertion below fails to compile when a command is added
// without raising kCommandTableCount, which sizes the public table.
constexpr int kCommandCount = static_cast<int>(sizeof(kCommandNames) / sizeof(kCommandNames[0]));
static_assert(kCommandCount == kCommandTableCount,
              "the table holds every command scripts may name");

// One not-built handler per position, so that it can say which command the
// script asked for; it reports once per name and returns nothing.
template <int Position>
std::unique_ptr<Value> NotBuiltHandler(ScriptEngine&, int, ScriptArguments&) {
    NotBuiltSay("vexa: command %s is not built yet", kCommandNames[Position].name);
    return nullptr;
}

// Expands the sequence 0, 1, 2 and so on into the addresses of NotBuiltHandler<0>,
// NotBuiltHandler<1> and onwards, so element i is the stub that reports name i.
template <int... Positions>
constexpr std::array<CommandHandler, kCommandCount> MakeNotBuilt(
    std::integer_sequence<int, Positions...>) {
    return {&NotBuiltHandler<Positions>...};
}

// Kept apart from the live table because CommandTableIsBuilt compares against it to see whether a
// position still has its own stub.
constexpr std::array<CommandHandler, kCommandCount> kNotBuilt =
    MakeNotBuilt(std::make_integer_sequence<int, kCommandCount>());

// Fills the one extra entry after the last command, which has an empty name. Running it does
// nothing and gives no result.
std::unique_ptr<Value> TerminatorHandler(ScriptEngine&, int, ScriptArguments&) {
    return nullptr;
}

// Stops at the first difference, which keeps building the table at compile
// time within the compilers' step limits.
constexpr bool SameName(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // True only when both strings ended together. For "Wait" and "WaitX" the loop stops at the end
    // of the first, and the zero there differs from the X.
    return *a == *b;
}

// Fills every position with its stub first and then lays the script's own handlers over them, so
// the order of the two passes matters. A name in kScriptCommands that the table lacks is passed
// over here; ScriptInstall is what reports it. Nothing is marked as installed at this stage.
constexpr std::array<CommandEntry, kCommandCount + 1> MakeEntries() {
    std::array<CommandEntry, kCommandCount + 1> entries{};
    for (int i = 0; i < kCommandCount; ++i) {
        entries[i] = {kCommandNames[i].name, kNotBuilt[i], kCommandNames[i].flag};
    }
    // Lies at index kCommandCount, one past the last real command, which is why the array has one
    // element more than the name list.
    entries[kCommandCount] = {"", &TerminatorHandler, 0};
    for (const CommandBinding& own : kScriptCommands) {
        for (int i = 0; i < kCommandCount; ++i) {
            if (SameName(own.name, kCommandNames[i].name)) entries[i].handler = own.handler;
        }
    }
    return entries;
}

// What a null bind puts back.
constexpr std::array<CommandEntry, kCommandCount + 1> kDefaultEntries = MakeEntries();

}  // namespace

// Built at compile time, so lookups need no guard and the table exists
// before any static constructor could ask for it.
constinit std::array<CommandEntry, kCommandTableCount + 1> gCommandEntries = kDefaultEntries;

namespace {

// The compiler looks up every word it reads: names go into an open-addressed
// hash table, built once, with room for four times the commands.
constexpr size_t kNameSlots = 2048;
// A power of two lets a mask stand in for the remainder when a hash becomes a slot. With at most a
// quarter of the slots filled, a search always meets an empty one, and that is what ends the
// probing loops below. It also keeps positions well within int16_t.
static_assert(kNameSlots >= 4 * kCommandCount && (kNameSlots & (kNameSlots - 1)) == 0);

// The 32-bit FNV-1a hash over the bytes of the name. The cast to uint8_t keeps the result the same
// whether char is signed or not.
uint32_t NameHash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

// An open-addressed table with linear probing: a slot holds a position in kCommandNames, and the
// length of each name is stored by position. It does not change once constructed, so lookups need
// no lock.
struct NameIndex {
    std::array<int16_t, kNameSlots> slots;  // a position, or -1
    std::array<uint16_t, kCommandCount> lengths;
    NameIndex() {
        // Must come before the first Lookup, which reads the slots while the index is still being
        // filled and takes -1 as the end of a search.
        slots.fill(-1);
        for (int i = 0; i < kCommandCount; ++i) {
            const std::string_view name = kCommandNames[i].name;
            // Stored before the slot is taken, because Lookup reads the length of any position it
            // finds in a slot.
            lengths[static_cast<size_t>(i)] = static_cast<uint16_t>(name.size());
            // A name given twice keeps its first position, as a scan would.
            if (Lookup(name) >= 0) continue;
            // Starts at the slot the hash gives and moves on by one until a free slot turns up,
            // wrapping from 2047 to 0. Lookup has to follow the same steps, or it would miss names
            // that were pushed along by a collision.
            size_t slot = NameHash(name) & (kNameSlots - 1);
            while (slots[slot] >= 0) slot = (slot + 1) & (kNameSlots - 1);
            slots[slot] = static_cast<int16_t>(i);
        }
    }
    // Follows the probe chain from the name's hash and returns its position, or -1 at the first
    // empty slot. The empty slot proves the name absent because entries are never removed.
    int Lookup(std::string_view name) const {
        for (size_t slot = NameHash(name) & (kNameSlots - 1);;
             slot = (slot + 1) & (kNameSlots - 1)) {
            const int position = slots[slot];
            if (position < 0) return -1;
            // Equal lengths are required first, so memcmp stays inside both strings and the view
            // needs no terminating zero. It also keeps "SoundPlay" from matching "SoundPlayLoop",
            // whose first nine bytes are the same.
            if (lengths[static_cast<size_t>(position)] == name.size() &&
                std::memcmp(kCommandNames[position].name, name.data(), name.size()) == 0)
                return position;
        }
    }
};

// Built on the first call; the language makes that initialization happen once even if several
// threads arrive together.
const NameIndex& TheNameIndex() {
    static const NameIndex index;
    return index;
}

}  // namespace

int CommandTableFind(std::string_view name) {
    // The terminator entry has an empty name, and this keeps it from being looked up as a command.
    if (name.empty()) return -1;
    return TheNameIndex().Lookup(name);
}

namespace {
// Goes up by one for each successful install or bind, including an install of an empty table, and
// stays put on failure. A caller that keeps an earlier count can tell from a difference that
// handlers may have changed.
uint32_t gBindCount = 0;

// The commands an install bound, so that no other can bind them again.
std::array<bool, kCommandCount> gInstalled{};

// Always returns false, so a caller can write the message and fail in one statement. A null error
// pointer drops the message, and a null name is shown as empty quotes.
bool InstallRefused(std::string* error, const char* name, const char* why) {
    if (error) *error = std::string("command \"") + (name ? name : "") + "\" " + why;
    return false;
}
}  // namespace

// Works in two passes: the first checks every binding and only collects positions, the second
// writes. A refusal therefore leaves the handlers, the claims and the bind count as they were,
// even when the bad binding is the last one.
bool CommandTableInstall(std::span<const CommandBinding> table, std::string* error) {
    std::vector<int> positions;
    positions.reserve(table.size());
    for (const CommandBinding& binding : table) {
        const int position = binding.name ? CommandTableFind(binding.name) : -1;
        if (position < 0) return InstallRefused(error, binding.name, "is not in the command table");
        if (!binding.handler) return InstallRefused(error, binding.name, "has no handler");
        // Catches a command claimed by an earlier install as well as one named twice in this
        // table. The second case needs the search through positions, because gInstalled is not
        // marked until the whole table has passed.
        if (gInstalled[static_cast<size_t>(position)] ||
            std::find(positions.begin(), positions.end(), position) != positions.end())
            return InstallRefused(error, binding.name, "is bound twice");
        positions.push_back(position);
    }
    // The first pass added exactly one position per binding or returned, so positions[i] belongs
    // to table[i].
    for (size_t i = 0; i < table.size(); ++i) {
        gCommandEntries[positions[i]].handler = table[i].handler;
        gInstalled[static_cast<size_t>(positions[i])] = true;
    }
    ++gBindCount;
    return true;
}

// A second call is refused, since the first one claimed these commands. It also fails if another
// install has already claimed one of them, so it belongs before the installs of other subsystems.
bool ScriptInstall(std::string* error) {
    // The table starts with these handlers in place, so that the compiler
    // and the interpreter work before any install; installing them claims
    // them, so that no other subsystem binds over the evaluator or the flow.
    return CommandTableInstall(kScriptCommands, error);
}

// Replaces one handler whether or not an install has claimed it, and returns false for an unknown
// name. A non-null handler does not claim the command: if nothing had installed it before, a later
// install may still bind over this one.
bool CommandTableBind(std::string_view name, CommandHandler handler) {
    const int position = CommandTableFind(name);
    if (position < 0) return false;
    // Null puts back the compile-time entry, which is the real handler for the script's own
    // commands and the reporting stub for the others.
    gCommandEntries[position].handler = handler ? handler : kDefaultEntries[position].handler;
    // Restoring the default also gives up the claim, so the command can be installed again.
    // Without this a later install would be refused as bound twice.
    if (!handler) gInstalled[static_cast<size_t>(position)] = false;
    ++gBindCount;
    return true;
}

uint32_t CommandTableBindCount() {
    return gBindCount;
}

namespace {
// A plain scan that can run at compile time, which the hash index cannot. It gives the first
// match, or -1 for a name that is not in the table.
constexpr int ConstantFind(const char* name) {
    for (int i = 0; i < kCommandCount; ++i) {
        if (SameName(name, kCommandNames[i].name)) return i;
    }
    return -1;
}
constexpr int kTextOutput[] = {ConstantFind("StrOut"), ConstantFind("StrOutNW"),
                               ConstantFind("StrOutNWC"), ConstantFind("NameOut")};
// Ties the four text commands to consecutive positions in this order, so that a range starting at
// kCommandTextOutputFirst covers them. Renaming or moving one stops the build here.
static_assert(kTextOutput[0] == kCommandTextOutputFirst &&
              kTextOutput[1] == kCommandTextOutputFirst + 1 &&
              kTextOutput[2] == kCommandTextOutputFirst + 2 &&
              kTextOutput[3] == kCommandTextOutputFirst + 3);
}  // namespace

// A position counts as built once its handler is no longer its own stub, and goes back to unbuilt
// if a null bind restores that stub. The terminator lies just past the accepted range and gives
// false.
bool CommandTableIsBuilt(int position) {
    if (position < 0 || position >= kCommandCount) return false;
    return gCommandEntries[position].handler != kNotBuilt[position];
}

namespace {
// One per thread, so threads that fall back to it do not write over each other's value.
thread_local int32_t gScratchCell = 0;
}

// For an integer argument this returns the argument's own cell, so writing through the pointer
// changes what the argument refers to. Otherwise it returns a scratch cell that reads as 0 and
// whose writes reach no argument.
int32_t* ArgumentCell(ScriptArguments& arguments, int count, int k) {
    if (ArgumentIsInteger(arguments, count, k)) return arguments.items[k].cell;
    // Cleared on each use so that nothing written earlier leaks into a new read. All fallbacks on
    // one thread share this cell: a second one returns the same pointer and wipes what was stored
    // through the first.
    gScratchCell = 0;
    return &gScratchCell;
}

}  // namespace vexa

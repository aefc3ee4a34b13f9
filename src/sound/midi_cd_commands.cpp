// The MIDI and CD-audio script commands.  The engine keeps the script's CD
// track and play mode (saved with the game); the CDPlayer keeps what was last
// asked of the drive.

#include <cstdint>
#include <memory>

#include "core/not_built.h"
#include "script/command_table.h"
#include "script/script_engine.h"
#include "sound/midi_player.h"
#include "sound/sound_install.h"
#include "sound/sound_lock.h"

namespace vexa {

namespace {

using Args = ScriptArguments;
using Result = std::unique_ptr<Value>;

int32_t Int(const Args& a, int n, int k) {
    return ArgumentInteger(a, n, k);
}

// The hook is optional; when none is set, the engine counts as not skipping.
bool Skipping(ScriptEngine& engine) {
    auto hook = ScriptHooksGlobal().isSkipping;
    return hook && hook(engine);
}

// MidiPlay stops the current song before it tries the new one, and its result is dropped, so the
// script is not told of a failure. Without an argument the current song plays on.
Result MidiPlayCommand(ScriptEngine&, int n, Args& a) {
    if (n >= 1) MidiPlay(ArgumentText(a, n, 0));
    return nullptr;
}

Result MidiStopCommand(ScriptEngine&, int, Args&) {
    MidiStop();
    return nullptr;
}

// With one argument the play mode of an earlier command stays in force; a second argument of 1
// sets mode 1 and any other value sets 0. Track 0 is a stop request.
Result CdCommand(ScriptEngine& e, int n, Args& a) {
    if (n != 1 && n != 2) return nullptr;
    e.cdTrack = Int(a, n, 0);
    if (n == 2) e.cdPlayMode = Int(a, n, 1) == 1 ? 1 : 0;
    if (e.cdTrack != 0) {
        // CDPlayerPlayRequest ignores a request for the track it already holds. Clearing the track
        // first lets it through: with track 3 held, it goes to 0 and then back to 3, taking the
        // new mode too.
        if (Skipping(e)) CDPlayerStopRequestReset();
        CDPlayerPlayRequest(e.cdTrack, static_cast<uint32_t>(e.cdPlayMode));
    } else if (Skipping(e)) {
        CDPlayerStopRequestReset();
    } else {
        CDPlayerStopRequest();
    }
    return nullptr;
}

// Updates the engine's copy and the player's together, leaving the track alone.
Result CdPlayModeCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    e.cdPlayMode = Int(a, n, 0) == 1 ? 1 : 0;
    CDPlayModeSet(static_cast<uint32_t>(e.cdPlayMode));
    return nullptr;
}

Result CdPlayTimeCommand(ScriptEngine&, int, Args&) {
    return nullptr;
}

// Turning silence off also clears the player's track unless it is set to loop.
Result CdSilentSetCommand(ScriptEngine&, int n, Args& a) {
    if (n >= 1) CDPlayerSilentSet(Int(a, n, 0) != 0 ? 1 : 0);
    return nullptr;
}

Result CdSilentGetCommand(ScriptEngine&, int, Args&) {
    SoundLockGuard hold;
    return ValueInteger(CDPlayerGlobal().silent == 1 ? 1 : 0);
}

Result CdNameSetCommand(ScriptEngine&, int n, Args& a) {
    if (n < 1) return nullptr;
    {
        // Only the first call searches, and the flag is set before the result is known, so a name
        // that matches no drive is not tried again until the player is reset. The block ends the
        // lock before the drives are listed.
        SoundLockGuard hold;
        CDPlayer& cd = CDPlayerGlobal();
        if (cd.named) return nullptr;
        cd.named = true;
    }
    CDDriveFindByVolumeName(ArgumentText(a, n, 0));
    return nullptr;
}

Result CdWaitCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    const int32_t t = Int(a, n, 0);
    // Zero and negative times end here, so the cast below cannot turn -1 into 4294967295.
    if (t < 1) return nullptr;
    if (auto wait = SoundHooksGlobal().screenWait)
        wait(e, static_cast<uint32_t>(t));
    else
        NotBuiltSay("vexa: not built yet, skipped: %s", "the CD-audio wait");
    return nullptr;
}

constexpr CommandBinding kMidiCdCommands[] = {
    {"CDPlayMode", CdPlayModeCommand},   {"CD", CdCommand},
    {"CDPlayTime", CdPlayTimeCommand},   {"CDSilentSet", CdSilentSetCommand},
    {"CDSilentGet", CdSilentGetCommand}, {"MIDIPlay", MidiPlayCommand},
    {"MIDIStop", MidiStopCommand},       {"CDNameSet", CdNameSetCommand},
    {"CDWait", CdWaitCommand},
};

}  // namespace

// The span points at a table with static storage, so it stays valid for the whole run.
std::span<const CommandBinding> MidiCdCommands() {
    return kMidiCdCommands;
}

}  // namespace vexa

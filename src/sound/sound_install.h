// The sound subsystem's install step, its command table and the calls it
// makes into parts of the program above it (input, modes, history), which
// those install.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "script/command_table.h"

namespace vexa {

class classWindow;
struct ScriptEngine;
struct SoundManager;

// Binds the sound commands and the return-to-title fade.  Once, at start-up,
// before any script runs; false (with `error` saying why) when a command
// cannot be bound.
bool SoundInstall(std::string* error);

// The sound commands (sound/sound_commands.cpp).
std::span<const CommandBinding> SoundCommands();
// The MIDI and CD-audio commands (sound/midi_cd_commands.cpp).
std::span<const CommandBinding> MidiCdCommands();

// Each is null until the part that owns it installs it.
struct SoundHooks {
    // The game window is in the foreground and a KeyInSkip key is held.
    bool (*skipKeyHeld)(ScriptEngine& engine) = nullptr;
    // Whether a key wait has passed since the last voice; clears the mark.
    bool (*voicePendingTake)(ScriptEngine& engine) = nullptr;
    // Whether a history voice group (HistorySoundGroupSet) holds the number.
    bool (*historyVoiceHolds)(ScriptEngine& engine, SoundManager& manager, int32_t id) = nullptr;
    // Adds a voice's name list to the line's pending voice text.
    void (*pendingVoiceAdd)(ScriptEngine& engine, const std::string& names) = nullptr;
    // The game window of the engine's run, in which movies play.
    classWindow* (*gameWindow)(ScriptEngine& engine) = nullptr;
    // An input wait of `ms` over the whole game screen that a click ends.
    void (*screenWait)(ScriptEngine& engine, uint32_t ms) = nullptr;
};

SoundHooks& SoundHooksGlobal();

// The return to the title: a 500 ms fade-out of every slot, 700 ms for it
// to sound, then every slot removed.  The sound lock is held around each
// step and never across the sleep, so the sound thread runs the fade.
void SoundTitleStop(ScriptEngine& engine);

}  // namespace vexa

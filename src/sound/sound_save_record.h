// The sound slots inside the state image: one 32-byte record per slot with
// its file names, so that a load rebuilds the slots and restarts the looping
// ones.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sound/sound_slot.h"

namespace vexa {

inline constexpr uint32_t kSoundSaveRecordSize = 32;

// Appends one record per slot not flagged for removal, under the sound lock.
// `first` and `count` get the first record's position and the number of
// records; false (both 0) when there is no slot or `file` is null.
bool SoundManagerWriteState(SoundManager& manager, std::vector<uint8_t>* file, uint32_t* first,
                            uint32_t* count);

// One record read and checked.
struct SoundSaved {
    int32_t number = 0;
    uint8_t playing = 0;
    uint8_t loop = 0;
    uint8_t streaming = 0;
    int32_t volume = 0;
    int32_t loopStart = 0;
    std::string names;
};

// Reads `count` records from `first`, following the next-record positions.
// False when any of them lies outside `file` (or the chain runs backwards).
bool SoundManagerParseState(std::span<const uint8_t> file, uint64_t first, uint32_t count,
                            std::vector<SoundSaved>* out);

// Removes every slot, then makes one per record in file order, loads its
// files, sets its flags and volume and plays the looping ones that played.
void SoundManagerRestoreState(SoundManager& manager, const std::vector<SoundSaved>& saved);

}  // namespace vexa

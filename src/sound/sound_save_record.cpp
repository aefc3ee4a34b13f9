/*
 * Turns a manager's slots into a chain of records inside the state image, and back. Writing and
 * restoring work on live slots under the sound lock, while parsing touches bytes alone, so a
 * caller can refuse a damaged image before SoundManagerRestoreState removes a slot. Records hold
 * absolute positions in the image, for the names and for the next record, so they must be parsed
 * against the same starting point.
 */
#include "sound/sound_save_record.h"

#include "core/save_bytes.h"
#include "sound/sound_lock.h"

namespace vexa {

bool SoundManagerWriteState(SoundManager& manager, std::vector<uint8_t>* file, uint32_t* first,
                            uint32_t* count) {
    *first = 0;
    *count = 0;
    if (!file) return false;
    SoundLockGuard lock;
    if (manager.slots.empty()) return false;
    std::vector<uint8_t>& f = *file;
    *first = static_cast<uint32_t>(f.size());
    for (SoundSlot& slot : manager.slots) {
        // Fading out to be removed: it would not survive the load anyway.
        if (slot.removeWhenStopped) continue;
        // The record is addressed by its index, not by a pointer, because appending the names can
        // move the vector's bytes. A record at 100 has its names at 132.
        const size_t at = f.size();
        f.resize(at + kSoundSaveRecordSize, 0);
        const int32_t state = SoundSlotPlayState(&slot);
        uint8_t playing = (state == 1 || state == 2) ? 1 : 0;
        int32_t volume = slot.volume;
        // A ramp under way is saved as it will end.
        if (slot.rampStep != 0.0) {
            if (slot.stopAtRampEnd) {
                // A fade-out under way is saved as already stopped, with the volume that the slot
                // gets back afterwards.
                playing = 0;
                volume = slot.volumeAfterStop;
            } else {
                volume = slot.rampTarget;
            }
        }
        const std::string names = SoundSlotNameList(&slot);
        const uint32_t namesAt = static_cast<uint32_t>(f.size());
        SaveAppendText(f, names);
        SavePutU32(f, at, kSoundSaveRecordSize);
        SavePutU32(f, at + 4, static_cast<uint32_t>(f.size()));
        SavePutU32(f, at + 8, static_cast<uint32_t>(slot.id));
        f[at + 12] = playing;
        f[at + 13] = slot.loop ? 1 : 0;
        f[at + 14] = slot.streaming ? 1 : 0;
        f[at + 15] = 0;
        SavePutU32(f, at + 16, namesAt);
        SavePutU32(f, at + 20, static_cast<uint32_t>(names.size() + 1));
        SavePutU32(f, at + 24, static_cast<uint32_t>(volume));
        SavePutU32(f, at + 28, static_cast<uint32_t>(slot.loopStart));
        *count += 1;
    }
    return true;
}

bool SoundManagerParseState(std::span<const uint8_t> file, uint64_t first, uint32_t count,
                            std::vector<SoundSaved>* out) {
    // Records gather in a local list, so `out` stays untouched when a later one fails.
    std::vector<SoundSaved> saved;
    uint64_t at = first;
    for (uint32_t i = 0; i < count; ++i) {
        // Each record holds its name list after it, so a next position that
        // does not move forward is a damaged chain, not a list of records.
        if (!SaveInside(file, at, kSoundSaveRecordSize)) return false;
        const uint8_t* p = file.data() + at;
        SoundSaved s;
        s.number = static_cast<int32_t>(platform::LoadU32Le(p + 8));
        s.playing = p[12];
        s.loop = p[13];
        s.streaming = p[14];
        s.volume = static_cast<int32_t>(platform::LoadU32Le(p + 24));
        s.loopStart = static_cast<int32_t>(platform::LoadU32Le(p + 28));
        if (!SaveReadText(file, platform::LoadU32Le(p + 16), platform::LoadU32Le(p + 20), &s.names))
            return false;
        const uint64_t next = platform::LoadU32Le(p + 4);
        // The last record's next position is not tested, since nothing is read there.
        if (i + 1 < count && next <= at) return false;
        saved.push_back(std::move(s));
        at = next;
    }
    *out = std::move(saved);
    return true;
}

void SoundManagerRestoreState(SoundManager& manager, const std::vector<SoundSaved>& saved) {
    SoundLockGuard lock;
    SoundManagerClearSlots(manager);
    for (const SoundSaved& s : saved) {
        // Two records with the same number share one slot, and the later one replaces the earlier.
        SoundSlot* slot = SoundManagerGetOrCreateSlot(manager, s.number);
        if (!slot) continue;
        // Loading comes first because it sets loop, streaming and loopStart back to 0.
        SoundSlotLoad(slot, s.names.c_str());
        slot->streaming = s.streaming ? 1 : 0;
        slot->loopStart = s.loopStart;
        slot->loop = s.loop ? 1 : 0;
        slot->volume = s.volume;
        SoundSlotApplyVolume(slot);
        // Playing comes last because it reads the flags set above; a sound that played once is
        // loaded but not restarted.
        if (s.playing == 1 && s.loop == 1) SoundSlotPlay(slot);
    }
}

}  // namespace vexa

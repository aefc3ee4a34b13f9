/*
 * Loads lists of sound files into slots, plays a slot through one device buffer and runs the tick
 * that moves fades and refills streams. A slot is loaded, given its flags and then played: either
 * its records are decoded into one buffer sized for them, or a fixed-size buffer is primed and
 * SoundSlotFeed keeps it filled through SoundSlotReadPcm. Fade calls just set ramp fields;
 * SoundManagerUpdate carries them out and then removes flagged slots that no longer sound. The
 * re-entrant sound lock guards this state, so these functions call one another while holding it.
 */
#include "sound/sound_slot.h"

#include <algorithm>
#include <cstring>

#include "core/file_utils.h"
#include "sound/sound_device.h"
#include "sound/sound_source.h"
#include "sound/sound_thread.h"

namespace vexa {

namespace {

// Priming a streaming buffer: eight refills.
constexpr int kPrimeFeeds = 8;

// The caller sets currentRecord itself; this only moves the records' read positions back to their
// start.
void RecordsRewindFrom(SoundSlot& slot, size_t first) {
    for (size_t i = first; i < slot.records.size(); ++i) SoundRecordRewind(slot.records[i]);
}

// The loop-start record as reading uses it: a loop start that names no
// record (a script's or a save file's value) loops the whole list.
size_t LoopStartIndex(const SoundSlot& slot) {
    // With three records, a loop start of 2 goes back to the third one, while 3 or -1 goes back to
    // the first.
    if (slot.loopStart < 0 || static_cast<size_t>(slot.loopStart) >= slot.records.size()) return 0;
    return static_cast<size_t>(slot.loopStart);
}

// The buffer goes first: it is silenced before the data it plays is freed.
void SlotDestroyContents(SoundSlot& slot) {
    DSoundBufferDelete(slot.buffer);
    slot.records.clear();
}

}  // namespace

SoundManager::SoundManager() {
    SoundThreadAdd(this, 1);
}

SoundManager::~SoundManager() {
    // An update that still arrives between these two calls finds an empty slot list.
    SoundManagerClearSlots(*this);
    SoundThreadRemove(this);
}

// --- the manager ---

SoundSlot* SoundManagerFindSlot(SoundManager& manager, int32_t id) {
    SoundLockGuard hold;
    // Slots flagged for removal are passed over, so a new slot can take a number while the old
    // sound with that number fades out. The list may therefore hold the same id more than once.
    for (SoundSlot& slot : manager.slots)
        if (slot.id == id && !slot.removeWhenStopped) return &slot;
    return nullptr;
}

SoundSlot* SoundManagerGetOrCreateSlot(SoundManager& manager, int32_t id) {
    SoundLockGuard hold;
    if (SoundSlot* found = SoundManagerFindSlot(manager, id)) return found;
    SoundSlot& slot = manager.slots.emplace_back();
    slot.id = id;
    slot.owner = &manager;
    return &slot;
}

bool SoundManagerDeleteSlot(SoundManager& manager, int32_t id) {
    SoundLockGuard hold;
    // The walk goes on after a match, because copies and slots that are fading out can share the
    // id.
    for (auto it = manager.slots.begin(); it != manager.slots.end();) {
        if (it->id == id) {
            SlotDestroyContents(*it);
            it = manager.slots.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

void SoundManagerClearSlots(SoundManager& manager) {
    SoundLockGuard hold;
    for (SoundSlot& slot : manager.slots) SlotDestroyContents(slot);
    manager.slots.clear();
}

SoundSlot* SoundManagerPlayCopy(SoundManager& manager, SoundSlot* source) {
    SoundLockGuard hold;
    if (!source) return nullptr;
    // The copy takes over the number and the file names. Loading leaves loop and streaming at 0,
    // so it is decoded whole and plays once, and the flag set below lets an update remove it when
    // it has stopped.
    const std::string names = SoundSlotNameList(source);
    SoundSlot& copy = manager.slots.emplace_back();
    copy.id = source->id;
    copy.owner = &manager;
    SoundSlotLoad(&copy, names.c_str());
    SoundSlotPlay(&copy);
    copy.removeWhenStopped = 1;
    return &copy;
}

bool SoundManagerUpdate(SoundManager* manager, uint32_t dt) {
    if (!manager) return false;
    SoundLockGuard hold;

    // Restraint: the restrained groups go down while a trigger sound plays
    // once, and back to 1000 when none does.
    if (manager->restrainLevel != 1000) {
        bool active = false;
        for (SoundSlot& slot : manager->slots) {
            // A looping slot does not count as a trigger, even when a trigger group holds its
            // number.
            if (slot.loop || SoundSlotPlayState(&slot) != 1) continue;
            for (int32_t trigger : manager->restrainTriggers) {
                if (SoundManagerGroupHoldsId(*manager, trigger, slot.id)) {
                    active = true;
                    break;
                }
            }
            if (active) break;
        }
        for (int32_t number : manager->restrainedGroups) {
            SoundGroup* group = SoundManagerFindGroup(*manager, number);
            // A running ramp is left to finish. Starting it again on each tick would spread the
            // remaining distance over the full time again, and the volume would creep towards its
            // level.
            if (!group || group->rampStep != 0.0) continue;
            if (active && group->volume != manager->restrainLevel)
                SoundGroupVolumeToFade(*group, manager->restrainLevel, 200);
            else if (!active && group->volume != 1000)
                SoundGroupVolumeToFade(*group, 1000, 500);
        }
    }

    // Every step runs, whatever the ones before reported: a slot's step also
    // refills its streaming buffer.
    bool changed = SoundGroupFadeStep(SoundMasterVolume(), dt);
    for (auto& [number, group] : manager->groups) changed |= SoundGroupFadeStep(group, dt);
    for (SoundSlot& slot : manager->slots) changed |= SoundSlotFadeStep(&slot, dt);

    // A group or master change can affect many slots, so the volume of each sounding slot is
    // applied again, not just that of a slot whose own ramp moved.
    if (changed)
        for (SoundSlot& slot : manager->slots)
            if (SoundSlotPlayState(&slot) != 0) SoundSlotApplyVolume(&slot);

    for (auto it = manager->slots.begin(); it != manager->slots.end();) {
        // This comes after the fade steps, so a slot whose fade-out ended in this tick goes in the
        // same tick. A flagged slot that is not sounding goes without waiting for its ramp.
        if (it->removeWhenStopped && SoundSlotPlayState(&*it) == 0) {
            SlotDestroyContents(*it);
            it = manager->slots.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

// --- slots ---

bool SoundSlotLoad(SoundSlot* slot, const char* nameList) {
    if (!slot) return false;
    SoundLockGuard hold;
    // Stopping also clears the ramp and its stop flag, so a fade begun for the old sound cannot
    // end the new one. The slot's volume is kept.
    SoundSlotStop(slot);
    SlotDestroyContents(*slot);
    slot->loop = 0;
    slot->streaming = 0;
    slot->loopStart = 0;
    slot->currentRecord = 0;
    if (!nameList) return true;
    std::string field;
    // Names are separated by tabs, and each field becomes one record, in order; a null list leaves
    // the slot empty and still gives true.
    for (int n = 0; StrFieldGetString(nameList, &field, '\t', n); ++n)
        slot->records.emplace_back(field);
    return true;
}

bool SoundSlotPlay(SoundSlot* slot) {
    if (!slot) return false;
    // Held throughout, reading and decoding included: another thread (the
    // input wait, the history viewer) may load or delete this slot, and the
    // records must not go while they are read.  A streaming buffer holds four
    // seconds, so a tick delayed by a long decode is not heard.
    SoundLockGuard hold;
    if (slot->records.empty()) return false;

    for (SoundRecord& record : slot->records) SoundRecordWaveFormat(record, nullptr);
    // The sum is kept in 64 bits so that many long records cannot wrap it; the 32-bit limit is
    // tested before the buffer is created.
    uint64_t total = 0;
    if (slot->streaming) {
        total = kSoundStreamBufferBytes;
    } else {
        for (SoundRecord& record : slot->records) {
            const uint8_t* data = nullptr;
            uint32_t size = 0;
            if (SoundRecordDecodeAll(record, &data, &size)) total += size;
        }
    }

    // A replay has to begin at the start of the first record, not where an earlier streaming play
    // stopped reading.
    for (SoundRecord& record : slot->records) SoundRecordRewind(record);
    slot->currentRecord = 0;
    slot->playing = 1;
    if (!slot->streaming && total == 0) return true;

    DSoundBufferDelete(slot->buffer);
    PcmFormat format{};
    // The buffer takes the first record's format for the whole list. If it cannot be created, the
    // calls below do nothing and SoundSlotPlayState reports 0, though `playing` is 1.
    if (total <= UINT32_MAX && SoundRecordWaveFormat(slot->records[0], &format))
        slot->buffer = DSoundBufferCreate(format, static_cast<uint32_t>(total));

    if (slot->streaming) {
        // The buffer is filled before it starts, and one feed adds at most kSoundStreamFeedBytes,
        // hence several in a row.
        for (int i = 0; i < kPrimeFeeds; ++i) SoundSlotFeed(slot);
    } else if (slot->buffer) {
        for (SoundRecord& record : slot->records) {
            const uint8_t* data = nullptr;
            uint32_t size = 0;
            if (SoundRecordDecodeAll(record, &data, &size) && data && size)
                DSoundBufferAppend(slot->buffer.get(), data, size);
        }
    }

    // A new device buffer starts as loud as recorded, so the volume must be set before playing or
    // the first samples would sound too loud.
    SoundSlotApplyVolume(slot);
    // A streaming buffer loops on the device even for a sound that plays once, because it is a
    // ring that the feeds refill; the slot's own loop is handled in SoundSlotReadPcm.
    DSoundBufferPlay(slot->buffer.get(), slot->streaming || slot->loop);
    return true;
}

bool SoundSlotStop(SoundSlot* slot) {
    if (!slot) return false;
    SoundLockGuard hold;
    slot->rampStep = 0.0;
    slot->rampCarry = 0.0;
    slot->playing = 0;
    slot->rampTarget = 0;
    slot->stopAtRampEnd = 0;
    // This silences the device buffer alone. The slot's volume stays, and the next play applies it
    // to a new buffer.
    DSoundBufferSetVolume(slot->buffer.get(), 0.0);
    DSoundBufferStop(slot->buffer.get());
    return true;
}

int32_t SoundSlotPlayState(SoundSlot* slot) {
    if (!slot) return 0;
    SoundLockGuard hold;
    // The flag alone is not enough: a buffer that plays once stops by itself at its end, and
    // DSoundBufferWritable stops a finished stream, both leaving `playing` at 1. The result is 1
    // for a sound that plays once and 2 for a loop.
    if (!slot->playing || !DSoundBufferIsPlaying(slot->buffer.get())) return 0;
    return slot->loop ? 2 : 1;
}

void SoundSlotVolumeToFade(SoundSlot* slot, int32_t target, int32_t ms) {
    if (!slot) return;
    SoundLockGuard hold;
    slot->rampTarget = target;
    slot->rampCarry = 0.0;
    const double difference = static_cast<double>(target) - slot->volume;
    // With no time given, the step is the whole difference per millisecond. The next tick
    // overshoots, and SoundSlotFadeStep cuts the result to the target, so no separate flag is
    // needed here.
    slot->rampStep = ms <= 0 ? difference : difference / ms;
}

namespace {

void FadeToZero(SoundSlot& slot, int32_t ms) {
    slot.stopAtRampEnd = 1;
    slot.rampTarget = 0;
    slot.rampCarry = 0.0;
    // A volume of 800 faded over 400 ms gives a step of -2 per ms.
    slot.rampStep =
        ms < 1 ? -static_cast<double>(slot.volume) : -static_cast<double>(slot.volume) / ms;
}

}  // namespace

void SoundSlotStopToFade(SoundSlot* slot, int32_t ms) {
    if (!slot) return;
    SoundLockGuard hold;
    // The fade brings the volume down to 0, so the present value is kept and put back once the
    // slot has stopped.
    slot->volumeAfterStop = slot->volume;
    FadeToZero(*slot, ms);
}

void SoundSlotDeleteToFade(SoundSlot* slot, int32_t ms) {
    if (!slot) return;
    SoundLockGuard hold;
    // From here on SoundManagerFindSlot no longer returns this slot, and its number is free for a
    // new one while this one fades.
    slot->removeWhenStopped = 1;
    FadeToZero(*slot, ms);
}

bool SoundSlotStopAndWait(SoundSlot* slot, int32_t ms, const std::function<bool()>& interrupted,
                          const std::function<void(uint32_t)>& sleep) {
    if (!slot) return false;
    if (ms <= 0) return SoundSlotStop(slot);
    SoundSlotStopToFade(slot, ms);
    // The lock is not taken around the wait, as ticks need it to run the fade. An interruption
    // ends just the wait: the fade goes on, and the result is still true.
    SoundWaitSliced(static_cast<uint32_t>(ms), interrupted, sleep);
    return true;
}

void SoundWaitSliced(uint32_t ms, const std::function<bool()>& interrupted,
                     const std::function<void(uint32_t)>& sleep) {
    for (uint32_t left = ms; left > 0;) {
        // The question is asked before each slice, so the wait ends at most about one slice late.
        // `interrupted` may be empty, but `sleep` must hold a function whenever ms is above 0.
        if (interrupted && interrupted()) break;
        const uint32_t slice = std::min(left, kSoundThreadInterval);
        sleep(slice);
        left -= slice;
    }
}

void SoundSlotApplyVolume(SoundSlot* slot) {
    if (!slot) return;
    SoundLockGuard hold;
    // The divisor is a double because an integer division would turn 999 into 0. An effective
    // volume outside 0..1000 gives a factor that the device refuses, and the old volume stays.
    DSoundBufferSetVolume(slot->buffer.get(), SoundSlotEffectiveVolume(*slot) / 1000.0);
}

std::string SoundSlotNameList(SoundSlot* slot) {
    std::string names;
    if (!slot) return names;
    SoundLockGuard hold;
    for (size_t i = 0; i < slot->records.size(); ++i) {
        // Joined with the same tab that SoundSlotLoad splits at, so the list can be loaded again
        // as it is.
        if (i) names += '\t';
        names += slot->records[i].name;
    }
    return names;
}

uint32_t SoundSlotRecordCount(SoundSlot* slot) {
    if (!slot) return 0;
    SoundLockGuard hold;
    return static_cast<uint32_t>(slot->records.size());
}

uint32_t SoundSlotReadPcm(SoundSlot* slot, uint8_t* destination, uint32_t n) {
    if (!slot || !destination) return 0;
    SoundLockGuard hold;
    const size_t count = slot->records.size();
    uint32_t written = 0;
    // Records in a row that gave nothing: more than a whole pass of them
    // means a loop without any data, which ends reading instead of spinning.
    size_t emptyRun = 0;
    while (written < n && slot->currentRecord < count) {
        const uint32_t got =
            SoundRecordRead(slot->records[slot->currentRecord], destination + written, n - written);
        if (got > 0) {
            written += std::min(got, n - written);
            emptyRun = 0;
            continue;
        }
        if (!slot->loop) break;
        // With two records that hold no data, the third empty read in a row ends the loop.
        if (++emptyRun > count) break;
        const size_t next = slot->currentRecord + 1;
        if (next < count) {
            slot->currentRecord = static_cast<uint32_t>(next);
            // An earlier pass may have left this record at its end, where it would give nothing.
            SoundRecordRewind(slot->records[next]);
        } else {
            // Records before the loop start play once, as a lead-in: three records with a loop
            // start of 1 play as 0, 1, 2, 1, 2 and so on.
            const size_t start = LoopStartIndex(*slot);
            RecordsRewindFrom(*slot, start);
            slot->currentRecord = static_cast<uint32_t>(start);
        }
    }
    return written;
}

bool SoundSlotFeed(SoundSlot* slot) {
    if (!slot) return false;
    SoundLockGuard hold;
    if (!slot->buffer) return false;
    // This call also follows the device's cursors and stops the buffer once the end has been
    // played, so it has to run on each feed, even when there is no room to write.
    uint32_t n = DSoundBufferWritable(slot->buffer.get());
    n = std::min(n, kSoundStreamFeedBytes);
    if (n == 0) return true;
    slot->feedScratch.resize(n);
    // A short read is appended as it is; the end of the data is recognised on a later feed, when
    // the read gives 0.
    const uint32_t m = SoundSlotReadPcm(slot, slot->feedScratch.data(), n);
    if (m == 0) {
        // Silence behind the end, so the looping buffer does not play old
        // data again before it reaches the end and stops.
        DSoundBufferSetEndPosition(slot->buffer.get());
        std::fill(slot->feedScratch.begin(), slot->feedScratch.end(), uint8_t{0});
        DSoundBufferAppend(slot->buffer.get(), slot->feedScratch.data(), n);
    } else {
        DSoundBufferAppend(slot->buffer.get(), slot->feedScratch.data(), m);
    }
    return true;
}

bool SoundSlotFadeStep(SoundSlot* slot, uint32_t dt) {
    if (!slot) return false;
    SoundLockGuard hold;
    // Feeding comes before the ramp test, because a slot without a ramp returns there and its
    // stream would run dry.
    if (slot->streaming) SoundSlotFeed(slot);
    if (slot->rampStep == 0.0 && !slot->stopAtRampEnd) return false;
    const bool rising = slot->rampStep > 0.0 && slot->rampTarget > slot->volume;
    const bool falling = slot->rampStep < 0.0 && slot->rampTarget < slot->volume;
    if (rising || falling) {
        const double moved = dt * slot->rampStep + slot->rampCarry;
        const int32_t v = SoundTruncate(moved + slot->volume);
        // A ramp of less than one unit per tick keeps its fraction; without
        // it a slow fade would never move and never end.
        slot->rampCarry = v == slot->volume ? moved : 0.0;
        // Unlike a group's ramp, this one does not pass its target: from 500 towards 490 with a
        // step of -2 and a tick of 16 ms, 468 is cut to 490. The tick after that ends the ramp.
        slot->volume = rising ? std::min(v, slot->rampTarget) : std::max(v, slot->rampTarget);
        return true;
    }
    // The ramp ends.  A fade-out started at volume 0 has a step of 0 and
    // ends here too, on its first tick, instead of never.
    slot->volume = slot->rampTarget;
    SoundSlotApplyVolume(slot);
    slot->rampStep = 0.0;
    slot->rampCarry = 0.0;
    if (slot->stopAtRampEnd) {
        slot->stopAtRampEnd = 0;
        SoundSlotStop(slot);
        // Set after the stop, so that a later play or a save finds the volume from before the fade
        // instead of 0.
        slot->volume = slot->volumeAfterStop;
    }
    return true;
}

}  // namespace vexa

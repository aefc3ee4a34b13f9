/*
 * Stores the running game's state as one image inside a save file and brings it back. The image is
 * a header of 32-bit words, addressed by byte offset, followed by blocks whose file positions and
 * sizes or counts stand in the header. StateImageWrite appends the blocks first and fills the
 * header last. StateImageRestore lets Parse read everything into a StateImageParsed and only then
 * resets the engine and applies it part by part. The numeric field offsets are shared by these
 * three functions and must change together. The engine keeps its own header copy, which carries
 * fields set by none of them.
 */
#include "save/state_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/class_window.h"
#include "core/clock.h"
#include "core/lock_order.h"
#include "core/not_built.h"
#include "core/save_bytes.h"
#include "core/system_data.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_load.h"
#include "graphics/layer_list_state.h"
#include "graphics/layer_save_record.h"
#include "graphics/particles.h"
#include "message/message_state.h"
#include "save/frame_record.h"
#include "script/script_frame.h"
#include "sound/sound_lock.h"
#include "sound/sound_save_record.h"
#include "sound/sound_slot.h"

namespace vexa {

namespace {

constexpr uint32_t kFlagBlockSize = static_cast<uint32_t>(kFlagCount) * 4;
// Each string takes two words in the table, its file offset and its length.
constexpr uint32_t kStringTableSize = static_cast<uint32_t>(kStringCount) * 8;
constexpr uint32_t kCursorNameMax = 259;

// Where each SelectMode / SelectPosition value of the settings goes in the
// header, by the settings' index.
constexpr size_t kSelectSettingOffset[kSelectSettingCount] = {152, 156, 304, 308, 160, 164,
                                                              168, 172, 176, 180, 184, 188};
// The three system-area bit sets: Select, MouseSelect, key waits.
constexpr size_t kSystemAreaOffset[3] = {192, 196, 340};

bool Listed(const std::vector<int32_t>& list, int32_t number) {
    return std::find(list.begin(), list.end(), number) != list.end();
}

// Returns where the text starts, counted from the beginning of the file. Callers store size + 1 as
// the length, to include the NUL.
uint32_t AppendName(std::vector<uint8_t>& f, const std::string& text) {
    const uint32_t at = static_cast<uint32_t>(f.size());
    SaveAppendText(f, text);
    return at;
}

// Everything a restore needs, read and checked before anything changes.
struct StateImageParsed {
    StateImageHeader header;
    std::vector<int32_t> flags;  // as many as the block held
    // An entry without a value is a string that was not set, which is different from one set to
    // empty text.
    std::vector<std::optional<std::string>> strings;
    std::vector<SoundSaved> sounds;
    std::vector<LayerSaved> layers;
    std::vector<ScriptFrameSaved> frames;
    std::string particleName;
    std::string voice;
    std::optional<std::string> normalCursor, selectCursor;
};

// Honest images copy each stored byte once; a damaged one may point many
// records at the same bytes, which must not multiply into gigabytes.
struct CopyBudget {
    uint64_t left;
    // Compared before subtracting, so left cannot wrap. A refused request takes nothing.
    bool Take(uint64_t n) {
        if (n > left) return false;
        left -= n;
        return true;
    }
};

// Estimates the bytes one parsed layer holds, sprites and their texts and frames included, as the
// amount charged to the budget.
uint64_t LayerCopied(const LayerSaved& l) {
    uint64_t n = l.imageName.size() + l.alphaName.size() + kLayerSaveHeaderSize;
    for (const SpriteSaved& s : l.sprites)
        n += kSpriteSaveRecordSize + s.string.size() + s.frames.size() * sizeof(FrameRecord);
    return n;
}

// Counts 4 bytes per code word, 16 per record and 12 plus the text per temporary value; a frame
// without a script is charged only for its other parts.
uint64_t FrameCopied(const ScriptFrameSaved& f) {
    uint64_t n = kScriptFrameSaveRecordSize + f.name.size();
    if (f.script)
        n += f.script->code.size() * 4 + f.script->records.size() * 16 + f.script->data.size();
    for (const Value& v : f.temps) n += 12 + v.text.size();
    return n;
}

// Returns false at the first block that does not fit the file. It changes nothing in the engine,
// so the caller can still give up without loss.
bool Parse(ScriptEngine& engine, std::span<const uint8_t> file, uint64_t at, StateImageParsed* p) {
    SystemData& system = ScriptEngineSystem(engine);
    uint32_t size = 0;
    if (!SaveReadU32(file, at, &size)) return false;
    // A shorter header leaves the fields past it as the engine's copy has them.
    p->header = StateImageStateOf(engine).header;
    // Never more than the header known here, and whole words only: a stored size of 303 keeps 300
    // bytes, and the fields from 300 on stay as the engine had them. Sizes 0 to 3 come out as 0
    // and are refused below.
    const uint32_t kept = std::min(size, kStateImageHeaderSize) & ~3u;
    if (kept < 4 || !SaveInside(file, at, kept)) return false;
    for (uint32_t i = 0; i < kept; i += 4)
        p->header.words[i / 4] = platform::LoadU32Le(file.data() + at + i);
    const StateImageHeader& h = p->header;
    CopyBudget budget{file.size() + 4096};

    // A shorter or uneven flag block is accepted: 10 bytes give 8, which is two flags.
    // StateImageRestore sets the remaining flags to 0.
    const uint32_t flagBytes = std::min(h.At(24), kFlagBlockSize) & ~3u;
    if (!SaveInside(file, h.At(20), flagBytes)) return false;
    p->flags.resize(flagBytes / 4);
    for (uint32_t i = 0; i < flagBytes / 4; ++i)
        p->flags[i] =
            static_cast<int32_t>(platform::LoadU32Le(file.data() + h.At(20) + uint64_t{i} * 4));

    const uint32_t entries = std::min<uint32_t>(h.At(276) / 8, kStringCount);
    if (!SaveInside(file, h.At(272), uint64_t{entries} * 8)) return false;
    p->strings.resize(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = file.data() + h.At(272) + uint64_t{i} * 8;
        const uint32_t offset = platform::LoadU32Le(e), length = platform::LoadU32Le(e + 4);
        // Either word being 0 marks an unset string. A string set to empty text has length 1, for
        // its NUL, and so does not end up here.
        if (offset == 0 || length == 0) continue;
        std::string text;
        if (!SaveReadText(file, offset, length, &text) || !budget.Take(text.size())) return false;
        p->strings[i] = std::move(text);
    }

    if (h.At(32) != 0 && !SoundManagerParseState(file, h.At(28), h.At(32), &p->sounds))
        return false;

    // The count in the file may be far too large. Every pass must parse a record inside the file,
    // pay for it from the budget and, unless it is the last, point further on, so a wrong count
    // ends in failure rather than a long loop.
    uint64_t next = h.At(36);
    for (uint32_t i = 0; i < h.At(40); ++i) {
        LayerSaved layer;
        if (!GraphicLayerSaveDataParse(file, next, &layer)) return false;
        if (!budget.Take(LayerCopied(layer))) return false;
        // The chain only ever moves forward through the file.
        if (i + 1 < h.At(40) && layer.Next() <= next) return false;
        next = layer.Next();
        p->layers.push_back(std::move(layer));
    }

    next = h.At(44);
    const bool withoutScripts = system.SaveDataWithoutScriptData.load();
    for (uint32_t i = 0; i < h.At(48); ++i) {
        ScriptFrameSaved frame;
        if (!ScriptFrameSaveDataParse(file, next, withoutScripts, &frame)) return false;
        if (!budget.Take(FrameCopied(frame))) return false;
        if (i + 1 < h.At(48) && frame.next <= next) return false;
        next = frame.next;
        p->frames.push_back(std::move(frame));
    }

    if (h.At(80) != 0 && !SaveReadText(file, h.At(76), h.At(80), &p->particleName)) return false;
    if (h.At(292) != 0 && h.At(296) != 0 && !SaveReadText(file, h.At(292), h.At(296), &p->voice))
        return false;
    // The length stands one word after the offset. Both being 0 means no name was stored: that is
    // a success and leaves the value unset, so the restore keeps the current cursor. Longer names
    // are cut to 259 bytes.
    auto cursor = [&](size_t field, std::optional<std::string>* out) {
        if (h.At(field) == 0 && h.At(field + 4) == 0) return true;
        std::string name;
        if (!SaveReadText(file, h.At(field), h.At(field + 4), &name)) return false;
        if (name.size() > kCursorNameMax) name.resize(kCursorNameMax);
        *out = std::move(name);
        return true;
    };
    return cursor(316, &p->normalCursor) && cursor(324, &p->selectCursor);
}

}  // namespace

// Offsets are taken from the size of *file, so it has to hold the save from its first byte, with
// whatever comes before the image already in it.
void StateImageWrite(ScriptEngine& engine, std::vector<uint8_t>* file) {
    if (!file) return;
    std::vector<uint8_t>& f = *file;
    SystemData& system = ScriptEngineSystem(engine);
    MessageState& message = MessageStateOf(engine);
    StateImageHeader& h = StateImageStateOf(engine).header;
    const size_t at = f.size();
    h.Set(0, kStateImageHeaderSize);
    // Reserves the header's place with zeros, since the offsets are known only once the blocks are
    // written. The place is kept as an index because the vector may move as it grows.
    f.resize(at + kStateImageHeaderSize, 0);

    h.Set(8, static_cast<uint32_t>(message.textWindowLayerNumber));
    h.Set(344, static_cast<uint32_t>(message.nameWindowLayerNumber));
    h.Set(12, static_cast<uint32_t>(engine.cdTrack));
    h.Set(16, static_cast<uint32_t>(engine.cdPlayMode));

    h.Set(20, static_cast<uint32_t>(f.size()));
    h.Set(24, kFlagBlockSize);
    // Writes kFlagCount words however many flags the engine holds, with 0 for those past its end,
    // so the block always has the size stored in field 24.
    for (int32_t i = 0; i < kFlagCount; ++i)
        SaveAppendU32(f, static_cast<uint32_t>(i < static_cast<int32_t>(engine.Flag.size())
                                                   ? engine.Flag[static_cast<size_t>(i)]
                                                   : 0));

    // The texts go out before the table, which needs their positions. If string 5 is "abc" and
    // lands at 2000, table[10] is 2000 and table[11] is 4; unset strings leave two zeros.
    std::vector<uint32_t> table(static_cast<size_t>(kStringCount) * 2, 0);
    for (size_t i = 0; i < engine.String.size() && i < static_cast<size_t>(kStringCount); ++i) {
        if (!engine.String[i]) continue;
        table[i * 2] = AppendName(f, *engine.String[i]);
        table[i * 2 + 1] = static_cast<uint32_t>(engine.String[i]->size() + 1);
    }
    h.Set(272, static_cast<uint32_t>(f.size()));
    h.Set(276, kStringTableSize);
    for (uint32_t v : table) SaveAppendU32(f, v);

    uint32_t first = 0, count = 0;
    SoundManagerWriteState(SoundManagerOf(engine), file, &first, &count);
    h.Set(28, first);
    h.Set(32, count);

    // The header copy outlives each save, so position and count are cleared first. Otherwise an
    // engine without a layer list would write the values of an earlier image.
    h.Set(36, 0);
    h.Set(40, 0);
    if (GraphicLayerList* list = EngineLayerList(engine)) {
        // Held for the whole walk, so the list cannot change between writing the records and
        // storing their count.
        FrameLockGuard lock;
        h.Set(36, static_cast<uint32_t>(f.size()));
        count = 0;
        for (GraphicLayer* layer = list->first; layer; layer = layer->next) {
            GraphicLayerSaveDataWrite(*layer, file);
            ++count;
        }
        h.Set(40, count);
    }

    // Cleared for the same reason as the layer fields: with no frames on the stack, old values
    // would remain.
    h.Set(44, 0);
    h.Set(48, 0);
    if (!engine.frames.empty()) {
        h.Set(44, static_cast<uint32_t>(f.size()));
        const bool withoutScripts = system.SaveDataWithoutScriptData.load();
        for (const auto& frame : engine.frames)
            ScriptFrameSaveDataWrite(*frame, withoutScripts, file);
        h.Set(48, static_cast<uint32_t>(engine.frames.size()));
    }

    h.Set(52, system.saveAllowed.load() ? 1 : 0);
    h.Set(56, system.loadAllowed.load() ? 1 : 0);
    h.Set(68, static_cast<uint32_t>(engine.selectTransition[0]));
    h.Set(72, static_cast<uint32_t>(engine.selectTransition[1]));

    {
        FrameLockGuard lock;
        ParticleSettings& particles = ParticleSettingsGlobal();
        h.Set(76, 0);
        h.Set(80, 0);
        if (particles.picture && !particles.picture->fileName.empty()) {
            h.Set(80, static_cast<uint32_t>(particles.picture->fileName.size() + 1));
            h.Set(76, AppendName(f, particles.picture->fileName));
        }
        h.Set(84, static_cast<uint32_t>(particles.area.left));
        h.Set(88, static_cast<uint32_t>(particles.area.top));
        h.Set(92, static_cast<uint32_t>(particles.area.right));
        h.Set(96, static_cast<uint32_t>(particles.area.bottom));
        h.Set(100, static_cast<uint32_t>(particles.effect));
        const auto& layers = ParticleLayerTable();
        for (int i = 0; i < kParticleLayerCount; ++i)
            h.Set(104 + 4 * static_cast<size_t>(i), static_cast<uint32_t>(layers[i]));
        h.Set(144, static_cast<uint32_t>(particles.interval));
        h.Set(148, static_cast<uint32_t>(particles.countdown));
    }
    for (int i = 0; i < kSelectSettingCount; ++i)
        h.Set(kSelectSettingOffset[i], static_cast<uint32_t>(system.selectSettings[i].load()));
    for (int i = 0; i < 3; ++i) h.Set(kSystemAreaOffset[i], message.systemAreaBits[i]);

    // Each timer as its start relative to now, so that the time it has run
    // goes on from here after a load, whenever that is.
    const uint32_t now = ClockNow();
    // The subtraction is meant to wrap. A timer started at 1000 and saved at 5000 is stored as
    // 4294963296, which is -4000 modulo 2^32.
    for (int i = 0; i < kTimerCount; ++i)
        h.Set(200 + 4 * static_cast<size_t>(i), system.timers[i].load() - now);

    h.Set(264, ScriptTteValue().load());
    classWindow* window = EngineGameWindow(engine);
    // Comes back as noRedrawAfterLoad, which makes SaveDataLoadServe leave out its transition.
    h.Set(288, window && window->PresentHeld() ? 1 : 0);
    std::string voice;
    if (MessageHooksGlobal().pendingVoiceGet) {
        voice = MessageHooksGlobal().pendingVoiceGet(engine);
    } else {
        MessageNotBuilt("the pending voice text of a save");
    }
    h.Set(292, 0);
    h.Set(296, 0);
    if (!voice.empty()) {
        h.Set(296, static_cast<uint32_t>(voice.size() + 1));
        h.Set(292, AppendName(f, voice));
    }
    h.Set(300, engine.keyWaitIconOn ? 1 : 0);
    h.Set(312, message.keyWaitIconCharacter);

    const std::string normal = CursorNameInUse(system, false);
    const std::string select = CursorNameInUse(system, true);
    // Cursor names are written even when empty, with length 1, so Parse finds a value here and not
    // an unset name.
    h.Set(320, static_cast<uint32_t>(normal.size() + 1));
    h.Set(316, AppendName(f, normal));
    h.Set(328, static_cast<uint32_t>(select.size() + 1));
    h.Set(324, AppendName(f, select));

    // Last of all, when every field has its final value, the words go into the place reserved at
    // the start.
    for (size_t i = 0; i < h.words.size(); ++i) SavePutU32(f, at + i * 4, h.words[i]);
}

bool StateImageRestore(ScriptEngine& engine, std::span<const uint8_t> file, size_t imageOffset) {
    // This is the only step that can refuse the image. After it the current state is torn down,
    // and the function has no other failing return.
    StateImageParsed p;
    if (!Parse(engine, file, imageOffset, &p)) {
        std::fprintf(stderr, "vexa: the state image of the save is damaged; nothing was loaded\n");
        return false;
    }
    SystemData& system = ScriptEngineSystem(engine);
    MessageState& message = MessageStateOf(engine);
    const StateImageHeader& h = p.header;

    // Parse has to be finished by now, as it takes its header defaults from the engine. p holds
    // its own copies, so the reset does not reach them.
    ScriptEngineReset(engine);
    StateImageStateOf(engine).header = h;
    engine.cdTrack = static_cast<int32_t>(h.At(12));
    engine.cdPlayMode = static_cast<int32_t>(h.At(16));

    // All flags are cleared first, because the image may hold fewer than the engine has.
    std::fill(engine.Flag.begin(), engine.Flag.end(), 0);
    std::copy_n(p.flags.begin(), std::min(p.flags.size(), engine.Flag.size()), engine.Flag.begin());
    for (auto& text : engine.String) text.reset();
    for (size_t i = 0; i < p.strings.size() && i < engine.String.size(); ++i)
        if (p.strings[i]) engine.String[i] = std::make_unique<std::string>(*p.strings[i]);

    SoundManager& sounds = SoundManagerOf(engine);
    {
        // The old sounds are sent off before the saved ones are put into the slots further down.
        SoundLockGuard lock;
        for (SoundSlot& slot : sounds.slots) SoundSlotDeleteToFade(&slot, 500);
    }

    bool iconFromLayer = false;
    if (GraphicLayerList* list = EngineLayerList(engine)) {
        const std::vector<int32_t>& keep = system.SaveDataWithoutGraphicLayer;
        // Stays 0 while layers are deleted and rebuilt, and gets the saved number after the loop.
        message.textWindowLayerNumber = 0;
        // Numbers are collected first and deleted afterwards, since deleting during the walk would
        // destroy the layer whose next pointer is needed. Layers on the keep list are neither
        // deleted here nor overwritten below.
        std::vector<int32_t> doomed;
        for (GraphicLayer* layer = list->first; layer; layer = layer->next) {
            const bool saved =
                std::any_of(p.layers.begin(), p.layers.end(),
                            [&](const LayerSaved& l) { return l.Number() == layer->number; });
            if (!saved && !Listed(keep, layer->number)) doomed.push_back(layer->number);
        }
        for (int32_t number : doomed) list->Delete(number);
        for (const LayerSaved& saved : p.layers) {
            const int32_t number = saved.Number();
            if (Listed(keep, number)) continue;
            GraphicLayer* layer = list->Find(number);
            if (!layer) layer = list->Create(number);
            if (!layer) continue;
            // These values are copied before GraphicLayerSaveDataRead overwrites the layer. The
            // names are copies, not references, because the image they come from may be replaced.
            const double transparency = layer->transparency;
            const int32_t level = layer->level;
            const int32_t kind = layer->image ? layer->image->kind : 0;
            const std::string imageName = layer->image ? layer->image->fileName : std::string();
            const std::string maskName = layer->image ? layer->image->alphaFileName : std::string();
            GraphicLayerSaveDataRead(*layer, saved);
            // For these layers the picture shown before the load is loaded again by name, while
            // the rest of the layer comes from the save. An empty mask name is passed as null.
            if (Listed(system.SaveDataWithoutGraphicFile, number)) {
                layer->ImageLoad(imageName.c_str(), maskName.empty() ? nullptr : maskName.c_str());
                FrameLockGuard lock;
                if (layer->image) layer->image->kind = kind;
            }
            if (Listed(system.SaveDataWithoutGraphicTransmittance, number)) {
                FrameLockGuard lock;
                layer->transparency = transparency;
                layer->level = level;
            }
            // A layer with this flag turns the icon on and overrides the stored icon field, which
            // is used further down only when no such layer was restored.
            if (layer->reservedFlag == 1) {
                engine.keyWaitIconOn = 1;
                iconFromLayer = true;
            }
        }
        message.nameWindowLayerNumber = static_cast<int32_t>(h.At(344));
        message.textWindowLayerNumber = static_cast<int32_t>(h.At(8));
    }

    {
        SoundLockGuard lock;
        SoundManagerRestoreState(sounds, p.sounds);
    }

    // Frames are pushed in the order StateImageWrite stored them, so the stack is built up in its
    // old sequence.
    for (const ScriptFrameSaved& saved : p.frames) {
        ScriptFrame* frame = ScriptFramePush(engine);
        ScriptFrameSaveDataRead(system, *frame, saved);
    }

    system.saveAllowed = h.At(52) != 0;
    system.loadAllowed = h.At(56) != 0;
    engine.selectTransition = {static_cast<int32_t>(h.At(68)), static_cast<int32_t>(h.At(72))};

    std::shared_ptr<Surface> picture;
    if (h.At(80) != 0) {
        // Loaded outside the frame lock: a broken file asks the player.
        picture = std::make_shared<Surface>();
        SurfaceLoad(*picture, p.particleName.c_str());
    }
    {
        FrameLockGuard lock;
        ParticleSettings& particles = ParticleSettingsGlobal();
        // The old picture is released and replaced under the frame lock. If the save named no
        // picture, the new pointer is null and the particles end up without one.
        if (particles.picture) SurfaceRelease(*particles.picture);
        particles.picture = picture;
        particles.area =
            SurfaceRect{static_cast<int32_t>(h.At(84)), static_cast<int32_t>(h.At(88)),
                        static_cast<int32_t>(h.At(92)), static_cast<int32_t>(h.At(96))};
        auto& layers = ParticleLayerTable();
        for (int i = 0; i < kParticleLayerCount; ++i)
            layers[i] = static_cast<int32_t>(h.At(104 + 4 * static_cast<size_t>(i)));
        particles.effect = static_cast<int32_t>(h.At(100));
        particles.interval = static_cast<int32_t>(h.At(144));
        particles.countdown = static_cast<int32_t>(h.At(148));
    }

    for (int i = 0; i < kSelectSettingCount; ++i)
        system.selectSettings[i] = static_cast<int32_t>(h.At(kSelectSettingOffset[i]));
    for (int i = 0; i < 3; ++i) message.systemAreaBits[i] = h.At(kSystemAreaOffset[i]);

    const uint32_t now = ClockNow();
    // Undoes the wrapped subtraction of the save: 4294963296 plus a clock of 90000 wraps to 86000,
    // so the timer again shows 4000 elapsed.
    for (int i = 0; i < kTimerCount; ++i)
        system.timers[i] = h.At(200 + 4 * static_cast<size_t>(i)) + now;

    ScriptTteValue() = h.At(264);
    engine.noRedrawAfterLoad = h.At(288) ? 1 : 0;

    if (MessageHooksGlobal().pendingVoiceSet) {
        MessageHooksGlobal().pendingVoiceSet(engine, p.voice);
    } else {
        MessageNotBuilt("the pending voice text of a save");
    }
    // Only the low byte counts: 0x100 leaves the icon off, 0x101 turns it on.
    if (!iconFromLayer) engine.keyWaitIconOn = (h.At(300) & 0xFF) ? 1 : 0;
    // The icon character and the cursors are taken from the save only when their settings ask for
    // it; otherwise the current ones stay.
    if (system.SaveDataIntoKeyWaitIconNumber) message.keyWaitIconCharacter = h.At(312);
    if (system.SaveDataIntoMouseCursor) {
        if (p.normalCursor) {
            CursorNameInUseSet(system, false, *p.normalCursor);
            CursorReload(system);
        }
        if (p.selectCursor) {
            CursorNameInUseSet(system, true, *p.selectCursor);
            CursorReload(system);
        }
    }
    return true;
}

}  // namespace vexa

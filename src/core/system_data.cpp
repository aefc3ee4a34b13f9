/*
 * Resets the engine-wide settings to their defaults and gives threads guarded access to the parts
 * they share. Global flags are read and written one by one as relaxed atomics. Texts and cursor
 * images are immutable objects behind shared pointers: a setter swaps the pointer under a lock,
 * and a getter copies it under the same lock and uses the object after letting go. Font records
 * and cursor names are copied whole under those locks. The text and cursor locks are never held
 * together here, so they have no order between them.
 */
#include "core/system_data.h"

#include <cstdio>
#include <cstring>

#include "core/clock.h"
#include "platform/threads.h"

namespace vexa {

namespace {

// "、。」』］】）！？　っッァィゥェォ": characters that may not begin a line.
constexpr char kDefaultLineHead[] =
    "\x81\x41\x81\x42\x81\x76\x81\x78\x81\x6e\x81\x7a\x81\x6a\x81\x49\x81\x48"
    "\x81\x40\x82\xc1\x83\x62\x83\x40\x83\x42\x83\x44\x83\x46\x83\x48";

// A font slot's pitch and line height before anything sets them.
constexpr uint32_t kFontSlotStartSize = 24;

// The text up to its first NUL: engine texts are C strings.
std::string_view CutAtNul(std::string_view text) {
    // Bytes after the NUL are dropped: "ab", NUL, "cd" becomes "ab". A view without a NUL passes
    // unchanged.
    const size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

}  // namespace

SystemData::SystemData() {
    // Static construction: empty key lists and number lists, as before Init.
    KeyListClear(KeyInSkip);
    KeyListClear(Skip);
    KeyListClear(Decide);
    KeyListClear(WindowErase);
    KeyListClear(AutoMode);
    KeyListClear(HistoryMode);
    KeyListClear(SelectPrev);
    KeyListClear(SelectNext);
    // Set here as well as in Init, so that LineHeadManageCharacterGet does not return null before
    // Init has run.
    texts.lineHeadManageCharacter = std::make_shared<const std::string>(kDefaultLineHead);
}

SystemData::~SystemData() = default;

bool SystemData::Init(void* instance) {
    return SystemDataInit(*this, instance);
}

// Puts every setting below back to its starting value and always returns true. Only the texts,
// font records and cursors are reset under a lock. The rest is stored piece by piece, so a thread
// running at the same time could see a mixture of old and new values; call it while no other
// thread uses the data.
bool SystemDataInit(SystemData& d, void* instanceHandle) {
    d.instanceHandle = instanceHandle;
    d.ApplicationWindow = nullptr;
    d.instanceMutex = nullptr;

    d.fullScreen = false;
    d.saveAllowed = false;
    d.loadAllowed = false;
    d.stopNow = false;
    d.loadRequest = false;
    d.loadSlot = 0;
    d.titleRequest = false;
    d.quitRequest = false;

    // These are plain writes, unlike those of GlobalFlagSet, so no other thread may touch the
    // flags during the reset.
    d.GlobalFlag.fill(0);
    {
        std::lock_guard<std::mutex> hold(d.texts.lock);
        // Null, not an empty text, marks a string that has not been set.
        for (auto& s : d.texts.globalString) s.reset();
        d.texts.protagonistName.reset();
        d.texts.lineHeadManageCharacter = std::make_shared<const std::string>(kDefaultLineHead);
        // The pitch and line height every font slot starts with: a file whose
        // older font block holds only the faces leaves these in place.
        d.fontRecords = {};
        for (auto& r : d.fontRecords)
            r.fixedCharacterWidth = r.characterHeight = kFontSlotStartSize;
    }

    KeyListSet1(d.KeyInSkip, vk::kControl);
    // An empty list matches no key, so this action has no key until one is added.
    KeyListClear(d.Skip);
    KeyListSet1(d.Decide, vk::kReturn);
    KeyListSet1(d.WindowErase, vk::kSpace);
    KeyListClear(d.AutoMode);
    // Either key matches, since Contains looks through both codes.
    KeyListSet2(d.HistoryMode, vk::kLeft, vk::kPrior);
    d.historyViewerKeys[0] = static_cast<int32_t>(vk::kLeft);
    d.historyViewerKeys[1] = static_cast<int32_t>(vk::kRight);
    d.historyViewerKeys[2] = static_cast<int32_t>(vk::kPrior);
    d.historyViewerKeys[3] = static_cast<int32_t>(vk::kNext);
    KeyListSet1(d.SelectPrev, vk::kUp);
    KeyListSet1(d.SelectNext, vk::kDown);

    d.textSpeed = 30;
    d.autoSpeed = 1000;
    d.skipMode = false;
    d.alreadySkipMode = false;
    d.autoMode = false;
    d.desktopBitsPerPixel = 0;
    d.desktopHeight = 0;
    d.desktopWidth = 0;
    d.screenEffectSpeed = 2;
    d.effectsOff = false;
    for (auto& v : d.storedValue) v = 0;
    for (auto& f : d.selectEngineFlag) f = false;

    d.DefaultFontEffect = 2;
    d.DefaultTextShadowColor = 0;
    d.DefaultTextBorderColor = 0;
    d.DefaultTextWindowGroupCount = 0;
    for (auto& l : d.DefaultTextWindowGroup) l = 0;
    for (auto& h : d.historySound) h = 0;
    for (auto& t : d.timers) t = 0;
    // Values go by position, and the array takes its length from kSelectSettingCount: a setting
    // added at the end without a value here starts at 0.
    static constexpr int32_t kSelectDefaults[kSelectSettingCount] = {
        0x030303, 0xFFFFFF, -1, -1, 0, 0, 0, 0, 0, 0, 0, 30};
    for (int32_t i = 0; i < kSelectSettingCount; ++i) d.selectSettings[i] = kSelectDefaults[i];
    d.DefaultKeyinSoundStop = false;
    d.RubyFont = 0;

    {
        // Images and names are reset in one hold of the lock, so SystemCursorsGet cannot return
        // one old and one cleared cursor.
        std::lock_guard<std::mutex> hold(d.cursors.lock);
        d.cursors.normal.reset();
        d.cursors.select.reset();
        d.cursors.normalNameInUse.clear();
        d.cursors.selectNameInUse.clear();
        d.cursors.NomalCursor.clear();
        d.cursors.SelectCursor.clear();
        // Counted on, not set back to 0, so the cleared state cannot be mistaken for an earlier
        // pair with the same number.
        d.cursors.generation.fetch_add(1);
    }

    d.HistoryExitToNext = false;
    d.playSeconds = 0;
    // Play time runs from this mark. SystemPlaySeconds adds the time since it to playSeconds, so
    // the two are reset together.
    d.playStart = ClockNow();
    d.cursorAutoHide = 0;
    d.AutoModeCancelLKey = true;
    d.AlreadySkipModeCancelLKey = true;
    d.SkipModeCancelLKey = true;
    d.TextAlreadyColor = -1;

    d.graphicsMode = 0;
    d.savedGraphicsMode = 0;
    d.desktopSizeDisplay = false;
    d.flipDisplay = false;
    for (auto& f : d.stateFlag) f = false;

    d.AutoModeCharactorWait = 0;
    d.autoModeWaitAccumulator = 0;
    d.SkipScrollSpeed = 1;
    d.HistoryFontEffectSet = -1;
    d.ModeExclusive = false;
    d.SelectIsCenterIndicateOn = true;
    d.skipNoDraw = false;

    d.fullScreenWidth = 0;
    d.fullScreenHeight = 0;
    d.chosenFullScreenWidth = 0;
    d.chosenFullScreenHeight = 0;
    // The client area starts at the same size as the game picture set further down, which goes
    // with letterbox offsets of 0.
    d.windowClientWidth = kDefaultGameWidth;
    d.windowClientHeight = kDefaultGameHeight;
    d.letterboxX = 0;
    d.letterboxY = 0;
    d.windowSizeVariable = false;
    d.fullScreenSizeMode = 0;

    d.gameWidth = kDefaultGameWidth;
    d.gameHeight = kDefaultGameHeight;
    d.SaveDataIndexCommentStartLength = 0;
    d.TransitionWaitType = 0;
    d.SelectPointSaveDataEnable = false;
    d.SaveDataIntoHistoryData = true;
    d.SaveDataDirectory.clear();
    d.FileWriteFalseContinue = false;
    d.HistoryStringVisibleCompleteOnly = false;
    d.HistoryRowsMargin = 30;
    d.HistoryLineMargin = 0;
    d.HistorySoundIconPositionType = 9;
    d.HistorySoundIconPositionX = 0;
    d.HistorySoundIconPositionY = 0;
    d.PopmenuDisableHistoryMode = false;
    d.PopmenuDisableViewMode = false;
    d.SkipDrawSmooth = false;
    d.SelectIDAutoSet = false;
    d.SoundVolumeType = false;
    d.FontShadowThickSize = 2;
    d.FontBorderThickSize = 2;
    d.SaveDataIntoKeyWaitIconNumber = false;
    d.SaveDataIntoMouseCursor = false;
    d.SaveDataWithoutScriptData = false;
    d.SaveDataWithoutGraphicTransmittance.clear();
    d.SaveDataWithoutGraphicLayer.clear();
    d.SaveDataWithoutGraphicFile.clear();
    d.SpriteWithoutGraphicAttribute.clear();

    d.systemFileLoaded = false;
    return true;
}

int32_t GlobalFlagGet(const SystemData& d, int32_t index) {
    // An index outside the table reads as 0, which a caller cannot tell from a flag that holds 0.
    if (index < 0 || index >= kGlobalFlagCount) return 0;
    // The cast is there because atomic_ref needs a non-const object; the flag is only loaded.
    // Relaxed order keeps one flag whole but says nothing about the order in which changes to
    // different flags are seen.
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(d.GlobalFlag[index]))
        .load(std::memory_order_relaxed);
}

bool GlobalFlagSet(SystemData& d, int32_t index, int32_t value) {
    if (index < 0 || index >= kGlobalFlagCount) return false;
    std::atomic_ref<int32_t>(d.GlobalFlag[index]).store(value, std::memory_order_relaxed);
    return true;
}

// Hands out the bare cell, so the index is checked once and later accesses go around GlobalFlagGet
// and GlobalFlagSet. While another thread may use the same flag, access through the pointer has to
// go through atomic_ref too.
int32_t* GlobalFlagCell(SystemData& d, int32_t index) {
    if (index < 0 || index >= kGlobalFlagCount) return nullptr;
    return &d.GlobalFlag[index];
}

// Null means a bad index or a string that is not set, so test the result before use. A text that
// was returned stays valid and unchanged even if the string is set again.
SharedText GlobalStringGet(const SystemData& d, int32_t index) {
    if (index < 0 || index >= kGlobalStringCount) return nullptr;
    std::lock_guard<std::mutex> hold(d.texts.lock);
    return d.texts.globalString[index];
}

bool GlobalStringSet(SystemData& d, int32_t index, std::string_view text) {
    // A bad index is refused before anything is built. An empty text is stored as a real, empty
    // string, which differs from the null left by GlobalStringReset.
    if (index < 0 || index >= kGlobalStringCount) return false;
    // Build the new text before taking the lock; the old one lives on in any
    // reader that still holds it.
    auto fresh = std::make_shared<const std::string>(CutAtNul(text));
    std::lock_guard<std::mutex> hold(d.texts.lock);
    d.texts.globalString[index] = std::move(fresh);
    return true;
}

bool GlobalStringReset(SystemData& d, int32_t index) {
    if (index < 0 || index >= kGlobalStringCount) return false;
    // Declared before the guard, so it is destroyed after the guard: if this was the last holder,
    // the text is freed with the lock already released.
    SharedText old;
    std::lock_guard<std::mutex> hold(d.texts.lock);
    old.swap(d.texts.globalString[index]);
    return true;
}

void GlobalStringResetAll(SystemData& d) {
    // Takes all the old texts at once and, being declared before the guard, frees them after the
    // unlock.
    std::array<SharedText, kGlobalStringCount> old;
    std::lock_guard<std::mutex> hold(d.texts.lock);
    old.swap(d.texts.globalString);
}

// One hold of the lock covers the whole array, so the strings all belong to the same moment. Only
// pointers are copied, not the texts.
std::array<SharedText, kGlobalStringCount> GlobalStringSnapshot(const SystemData& d) {
    std::lock_guard<std::mutex> hold(d.texts.lock);
    return d.texts.globalString;
}

// Null until a name has been set, and again after Init.
SharedText ProtagonistNameGet(const SystemData& d) {
    std::lock_guard<std::mutex> hold(d.texts.lock);
    return d.texts.protagonistName;
}

void ProtagonistNameSet(SystemData& d, std::string_view text) {
    auto fresh = std::make_shared<const std::string>(CutAtNul(text));
    std::lock_guard<std::mutex> hold(d.texts.lock);
    d.texts.protagonistName = std::move(fresh);
}

SharedText LineHeadManageCharacterGet(const SystemData& d) {
    std::lock_guard<std::mutex> hold(d.texts.lock);
    return d.texts.lineHeadManageCharacter;
}

void LineHeadManageCharacterSet(SystemData& d, std::string_view text) {
    auto fresh = std::make_shared<const std::string>(CutAtNul(text));
    std::lock_guard<std::mutex> hold(d.texts.lock);
    d.texts.lineHeadManageCharacter = std::move(fresh);
}

// The records lie outside d.texts but are guarded by its lock. The caller gets its own copy.
std::array<StoredFontRecord, kFontRecordCount> SystemFontRecordsGet(const SystemData& d) {
    std::lock_guard<std::mutex> hold(d.texts.lock);
    return d.fontRecords;
}

void SystemFontRecordsSet(SystemData& d,
                          const std::array<StoredFontRecord, kFontRecordCount>& records) {
    std::lock_guard<std::mutex> hold(d.texts.lock);
    d.fontRecords = records;
    // Forces an end onto every face name, so that a record filled to its last byte cannot make a
    // C-string reader run past the array.
    for (auto& r : d.fontRecords) r.logFont.faceName.back() = '\0';
}

CursorPair SystemCursorsGet(const SystemData& d) {
    std::lock_guard<std::mutex> hold(d.cursors.lock);
    // The number is read under the same lock as the images, so it belongs to exactly this pair.
    return CursorPair{d.cursors.normal, d.cursors.select, d.cursors.generation.load()};
}

std::string CursorNameInUse(const SystemData& d, bool select) {
    std::lock_guard<std::mutex> hold(d.cursors.lock);
    return select ? d.cursors.selectNameInUse : d.cursors.normalNameInUse;
}

namespace {

// Cut short, a name would name another file: one that does not fit is refused.
bool CursorNameStore(SystemCursors& cursors, std::string SystemCursors::*field,
                     std::string_view name) {
    // Cut before measuring, so bytes behind a NUL do not count towards the limit. A name of
    // exactly kPathCapacity bytes is accepted; one byte more is refused and the stored name stays
    // as it was.
    name = CutAtNul(name);
    if (name.size() > kPathCapacity) {
        std::fprintf(stderr, "cursor name longer than %zu bytes refused\n", kPathCapacity);
        return false;
    }
    std::lock_guard<std::mutex> hold(cursors.lock);
    // The member pointer picks the field, so the in-use and configured names of both cursors share
    // this one check.
    cursors.*field = std::string(name);
    return true;
}

}  // namespace

bool CursorNameInUseSet(SystemData& d, bool select, std::string_view name) {
    return CursorNameStore(
        d.cursors, select ? &SystemCursors::selectNameInUse : &SystemCursors::normalNameInUse,
        name);
}

bool CursorConfiguredNameSet(SystemData& d, bool select, std::string_view name) {
    return CursorNameStore(
        d.cursors, select ? &SystemCursors::SelectCursor : &SystemCursors::NomalCursor, name);
}

void CursorSet(SystemData& d, bool select, std::shared_ptr<const platform::Cursor> cursor) {
    // Declared before the guard, so an image nobody else holds is destroyed only after the lock is
    // released.
    std::shared_ptr<const platform::Cursor> old;
    std::lock_guard<std::mutex> hold(d.cursors.lock);
    auto& slot = select ? d.cursors.select : d.cursors.normal;
    // The old images stay alive for whoever still holds them (the window may
    // be showing them); they go when the last holder lets go.
    old.swap(slot);
    slot = std::move(cursor);
    // Raised inside the lock, so SystemCursorsGet cannot pair the new image with the old number.
    d.cursors.generation.fetch_add(1);
}

// Only looks: the requests stay set until something else clears them. The four flags are loaded
// one after another, not as a single snapshot.
bool SystemRequestPending(const SystemData& d) {
    return d.loadRequest.load() || d.titleRequest.load() || d.quitRequest.load() ||
           d.stopNow.load();
}

uint32_t SystemPlaySeconds(const SystemData& d) {
    // Whole seconds only. With playSeconds at 120, a start mark of 5000 and a clock of 12500, 7500
    // ms add 7 and the result is 127.
    return d.playSeconds.load() + (ClockNow() - d.playStart.load()) / 1000u;
}

}  // namespace vexa

// SystemData: the one process-wide settings object.  It holds the values of
// "default.ini", the settings the player changes (kept in "System.dat"), the
// global script variables, the system key lists, the cross-thread request
// flags, the window and full-screen sizes and the two cursors.
//
// Every subsystem reads it, so this header stays light.  Fields that more than
// one thread touches after start-up are atomics (plain loads and stores are
// all they need).  The global strings, the protagonist name, the font records
// and the cursors are replaced by one thread while another reads them: they sit
// behind locks and are reached only through the functions below, which hand
// out shared, immutable texts so that a reader keeps its text alive while a
// writer installs a new one.
//
// Configuration-only values (the save folder, the number lists) are written by
// the window thread before any other thread exists and only read afterwards.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/font_record.h"
#include "core/key_list.h"

namespace vexa {

namespace platform {
struct Cursor;  // platform/cursor.h: images with hot spots, frames and rates
}

inline constexpr int32_t kGlobalFlagCount = 10000;
inline constexpr int32_t kGlobalStringCount = 10000;
inline constexpr int32_t kTimerCount = 16;
inline constexpr int32_t kTextWindowGroupCapacity = 16;
inline constexpr int32_t kSelectSettingCount = 12;
// Cursor names and the save folder are kept to what the original's 260-byte
// fields could hold, NUL included.
inline constexpr size_t kPathCapacity = 259;
inline constexpr int32_t kDefaultGameWidth = 640;
inline constexpr int32_t kDefaultGameHeight = 480;

// A shared, immutable Shift-JIS text.  Null means "never set" (the script
// engine tells an unset slot from an empty one).
using SharedText = std::shared_ptr<const std::string>;

// Texts that one thread replaces while another reads them.  Use the
// functions below; the members are public only so that the struct stays plain.
struct SystemTexts {
    mutable std::mutex lock;
    std::array<SharedText, kGlobalStringCount> globalString;
    SharedText protagonistName;  // the named string variable "主人公"
    SharedText lineHeadManageCharacter;
};

// The two cursors and their file names.  The window layer picks the images up
// by generation: whenever `generation` differs from the one it last applied,
// it calls SystemCursorsGet and installs what it gets (null normal = the
// system arrow, null select = none).
struct SystemCursors {
    mutable std::mutex lock;
    std::shared_ptr<const platform::Cursor> normal;
    std::shared_ptr<const platform::Cursor> select;
    std::string normalNameInUse;  // set by a successful load or CursorLoad
    std::string selectNameInUse;
    std::string NomalCursor;  // configured fall-back names (key spelled so)
    std::string SelectCursor;
    std::atomic<uint32_t> generation{0};
};

struct SystemData {
    SystemData();
    ~SystemData();
    SystemData(const SystemData&) = delete;
    SystemData& operator=(const SystemData&) = delete;

    // SystemDataInit and SystemDataLoadConfig (app/config_file.h) by the
    // names the rest of the engine knows them by.
    bool Init(void* instance);
    bool LoadConfig();

    // --- process (set at start-up) ---
    void* instanceHandle = nullptr;
    std::atomic<void*> ApplicationWindow{nullptr};  // the window layer's object
    void* instanceMutex = nullptr;

    // --- screen and menu state ---
    std::atomic<bool> fullScreen{false};   // stored in the system file
    std::atomic<bool> saveAllowed{false};  // SaveEnableMode
    std::atomic<bool> loadAllowed{false};  // LoadEnableMode

    // --- cross-thread requests: set by the window thread, polled by the game thread ---
    std::atomic<bool> stopNow{false};      // game window closed or ScriptExit
    std::atomic<bool> loadRequest{false};  // serve `loadSlot` between statements
    std::atomic<int32_t> loadSlot{0};
    std::atomic<bool> titleRequest{false};  // back to the title
    std::atomic<bool> quitRequest{false};

    // --- global script variables (stored in the system file) ---
    // Plain cells: the interpreter binds a variable argument as the address of
    // its cell.  Only the game thread writes them; the system file's writer
    // reads them while the game thread waits for it or has stopped.  The
    // functions below and the system file reach them through std::atomic_ref,
    // so writers that do the same race with nothing.
    std::array<int32_t, kGlobalFlagCount> GlobalFlag{};
    SystemTexts texts;  // GlobalString slots, protagonist name, line-head characters

    // --- system key lists ---
    KeyList KeyInSkip;  // skip while held
    KeyList Skip;       // toggle skip mode
    KeyList Decide;
    KeyList WindowErase;                                      // cancel / hide the text window
    KeyList AutoMode;                                         // toggle auto mode
    KeyList HistoryMode;                                      // open the history viewer
    std::array<std::atomic<int32_t>, 4> historyViewerKeys{};  // up, down, page up, page down
    KeyList SelectPrev;
    KeyList SelectNext;

    // --- speeds and modes ---
    std::atomic<int32_t> textSpeed{30};    // ms per character; stored
    std::atomic<int32_t> autoSpeed{1000};  // auto-mode wait in ms
    std::atomic<bool> skipMode{false};
    std::atomic<bool> alreadySkipMode{false};
    std::atomic<bool> autoMode{false};
    std::atomic<int32_t> desktopBitsPerPixel{0};
    std::atomic<int32_t> desktopHeight{0};
    std::atomic<int32_t> desktopWidth{0};
    // -1 effects off, 0 speed first, 1 normal, 2 quality first; stored.
    std::atomic<int32_t> screenEffectSpeed{2};
    std::atomic<bool> effectsOff{false};  // TransitionSkip

    // --- stored values with no other use, selection engine flags ---
    std::array<std::atomic<int32_t>, 2> storedValue{};
    std::array<std::atomic<bool>, 2> selectEngineFlag{};

    // --- text ---
    std::atomic<int32_t> DefaultFontEffect{2};
    std::atomic<int32_t> DefaultTextShadowColor{0};
    std::atomic<int32_t> DefaultTextBorderColor{0};
    std::atomic<int32_t> DefaultTextWindowGroupCount{0};
    std::array<std::atomic<int32_t>, kTextWindowGroupCapacity> DefaultTextWindowGroup{};
    std::array<std::atomic<int32_t>, 2> historySound{};  // HistorySoundNumberSet
    std::array<std::atomic<uint32_t>, kTimerCount> timers{};
    // SelectMode / SelectPosition values.
    std::array<std::atomic<int32_t>, kSelectSettingCount> selectSettings{};
    // Holds the inverse of the setting: false (the default) means key waits
    // stop the cut-on-advance sounds.  Stored.
    std::atomic<bool> DefaultKeyinSoundStop{false};
    std::atomic<int32_t> RubyFont{0};  // RubyFontSet

    // --- cursors ---
    SystemCursors cursors;

    // --- history, play time, cursor hiding, mode cancelling ---
    std::atomic<bool> HistoryExitToNext{false};
    std::atomic<uint32_t> playSeconds{0};    // earlier runs; stored
    std::atomic<uint32_t> playStart{0};      // TickCount at Init
    std::atomic<int32_t> cursorAutoHide{0};  // ms, 0 = off
    std::atomic<bool> AutoModeCancelLKey{true};
    std::atomic<bool> AlreadySkipModeCancelLKey{true};
    std::atomic<bool> SkipModeCancelLKey{true};
    std::atomic<int32_t> TextAlreadyColor{-1};  // -1 = none

    // --- graphics mode and display options ---
    std::atomic<int32_t> graphicsMode{0};          // in effect (copied at start-up)
    std::atomic<int32_t> savedGraphicsMode{0};     // stored
    std::atomic<bool> desktopSizeDisplay{false};   // stored
    std::atomic<bool> flipDisplay{false};          // stored
    std::array<std::atomic<bool>, 2> stateFlag{};  // kept in the state image

    // --- text output and modes ---
    std::atomic<int32_t> AutoModeCharactorWait{0};
    std::atomic<int32_t> autoModeWaitAccumulator{0};
    std::atomic<int32_t> SkipScrollSpeed{1};
    std::atomic<int32_t> HistoryFontEffectSet{-1};
    std::atomic<bool> ModeExclusive{false};
    std::atomic<bool> SelectIsCenterIndicateOn{true};
    std::atomic<bool> skipNoDraw{false};

    // --- window and full-screen sizes ---
    std::atomic<int32_t> fullScreenWidth{0};  // display mode in effect
    std::atomic<int32_t> fullScreenHeight{0};
    std::atomic<int32_t> chosenFullScreenWidth{0};  // stored
    std::atomic<int32_t> chosenFullScreenHeight{0};
    std::atomic<int32_t> windowClientWidth{kDefaultGameWidth};
    std::atomic<int32_t> windowClientHeight{kDefaultGameHeight};
    std::atomic<int32_t> letterboxX{0};
    std::atomic<int32_t> letterboxY{0};
    std::atomic<bool> windowSizeVariable{false};
    // 0 automatic, 1 the desktop's resolution, 2 the chosen size; stored.
    std::atomic<int32_t> fullScreenSizeMode{0};

    // --- configuration values ("default.ini") ---
    // The logical screen (`WindowSize`); never 0 or negative.
    std::atomic<int32_t> gameWidth{kDefaultGameWidth};
    std::atomic<int32_t> gameHeight{kDefaultGameHeight};
    std::atomic<int32_t> SaveDataIndexCommentStartLength{0};
    std::atomic<int32_t> TransitionWaitType{0};
    std::atomic<bool> SelectPointSaveDataEnable{false};  // also SaveDataIntoSelectPointData
    std::atomic<bool> SaveDataIntoHistoryData{true};
    // The save folder, ending in '\', or empty for the current directory.
    // Also the folder of the system file and the already-read file.
    std::string SaveDataDirectory;
    std::atomic<bool> FileWriteFalseContinue{false};  // quiet persistent-file errors
    std::atomic<bool> HistoryStringVisibleCompleteOnly{false};
    std::atomic<int32_t> HistoryRowsMargin{30};
    std::atomic<int32_t> HistoryLineMargin{0};
    std::atomic<int32_t> HistorySoundIconPositionType{9};
    std::atomic<int32_t> HistorySoundIconPositionX{0};
    std::atomic<int32_t> HistorySoundIconPositionY{0};
    std::atomic<bool> PopmenuDisableHistoryMode{false};
    std::atomic<bool> PopmenuDisableViewMode{false};
    std::atomic<bool> SkipDrawSmooth{false};
    std::atomic<bool> SelectIDAutoSet{false};
    std::atomic<bool> SoundVolumeType{false};  // logarithmic volumes (sounds and movies)
    std::atomic<int32_t> FontShadowThickSize{2};
    std::atomic<int32_t> FontBorderThickSize{2};
    std::atomic<bool> SaveDataIntoKeyWaitIconNumber{false};
    std::atomic<bool> SaveDataIntoMouseCursor{false};
    std::atomic<bool> SaveDataWithoutScriptData{false};
    std::vector<int32_t> SaveDataWithoutGraphicTransmittance;
    std::vector<int32_t> SaveDataWithoutGraphicLayer;
    std::vector<int32_t> SaveDataWithoutGraphicFile;
    std::vector<int32_t> SpriteWithoutGraphicAttribute;

    // --- the system file ---
    // Set by every run of the system file's reader, whatever its outcome; no
    // write happens before it.
    std::atomic<bool> systemFileLoaded{false};
    // Font slot faces and sizes kept in the system file.  The font code copies
    // its slots in before a write and takes them out after a load (SystemFontRecords*).
    std::array<StoredFontRecord, kFontRecordCount> fontRecords{};  // under texts.lock
};

// Sets every default, in one pass, before anything else runs.  Always true.
bool SystemDataInit(SystemData& data, void* instanceHandle);

// --- global integer variables ---
// 0 outside 0..9999.
int32_t GlobalFlagGet(const SystemData& data, int32_t index);
// False (nothing stored) outside 0..9999.
bool GlobalFlagSet(SystemData& data, int32_t index, int32_t value);
// The cell's address for argument binding, null outside 0..9999.
int32_t* GlobalFlagCell(SystemData& data, int32_t index);

// --- global string variables ---
// Null when the slot was never set or the index is outside 0..9999.
SharedText GlobalStringGet(const SystemData& data, int32_t index);
// The slot becomes a new text (cut at the first NUL, as the engine's texts
// are C strings).  False outside 0..9999.
bool GlobalStringSet(SystemData& data, int32_t index, std::string_view text);
// The slot becomes unset.  False outside 0..9999.
bool GlobalStringReset(SystemData& data, int32_t index);
void GlobalStringResetAll(SystemData& data);
// All slots at once, under one hold of the lock (the system file's writer).
std::array<SharedText, kGlobalStringCount> GlobalStringSnapshot(const SystemData& data);

SharedText ProtagonistNameGet(const SystemData& data);  // null when never set
void ProtagonistNameSet(SystemData& data, std::string_view text);

SharedText LineHeadManageCharacterGet(const SystemData& data);  // never null after Init
void LineHeadManageCharacterSet(SystemData& data, std::string_view text);

// --- font records of the system file ---
std::array<StoredFontRecord, kFontRecordCount> SystemFontRecordsGet(const SystemData& data);
void SystemFontRecordsSet(SystemData& data,
                          const std::array<StoredFontRecord, kFontRecordCount>& records);

// --- cursors ---
struct CursorPair {
    std::shared_ptr<const platform::Cursor> normal;  // null = the system arrow
    std::shared_ptr<const platform::Cursor> select;  // null = none
    uint32_t generation = 0;
};
CursorPair SystemCursorsGet(const SystemData& data);
std::string CursorNameInUse(const SystemData& data, bool select);
// Sets the name in use (scripts' CursorLoad, a loaded save).  A name longer
// than kPathCapacity bytes is refused (false, the old name stays): cut short
// it would name another file.
bool CursorNameInUseSet(SystemData& data, bool select, std::string_view name);
// The configured fall-back name (`NomalCursor` / `SelectCursor`); refused
// like the name in use.
bool CursorConfiguredNameSet(SystemData& data, bool select, std::string_view name);
// Installs a cursor; null clears it (normal: back to the system arrow).
void CursorSet(SystemData& data, bool select, std::shared_ptr<const platform::Cursor> cursor);

// Reads the named cursor file (archives first, then disk) and parses it.
// Null, with the reason on standard error, when it is missing or invalid.
std::shared_ptr<const platform::Cursor> CursorLoadFromArchive(const char* name);
// Reloads both cursors from the names in use, or the configured names when
// those are empty; a cursor that cannot be loaded leaves the old one.
void CursorReload(SystemData& data);

// --- requests ---
// True when a load, a return to the title, quitting or stop-now is asked for:
// what every wait polls.
bool SystemRequestPending(const SystemData& data);

// Seconds of play in all runs (the earlier runs' and this one's so far), as
// the system file stores it.
uint32_t SystemPlaySeconds(const SystemData& data);

}  // namespace vexa

/*
 * Holds a script at a wait until the player's input, a timeout or the end of a sound lets it go
 * on, and acts on what was chosen. One routine serves the plain and the voice wait: it leaves at
 * once while skipping, otherwise changes layers and adds an icon, then loops over a selecter whose
 * result ids are numbered afresh for that wait. Whatever the wait put on screen is taken away
 * before a chosen script is called. Modes live in the system data and are shared with other code,
 * while settings and the history timestamp live in the message state. Features built elsewhere are
 * reached through global hooks that may be null.
 */
#include "message/key_wait.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_load.h"
#include "graphics/layer_list_state.h"
#include "graphics/sprite.h"
#include "message/message_state.h"
#include "message/modes.h"
#include "message/selecter.h"
#include "message/text_output.h"
#include "message/window_link.h"
#include "platform/threads.h"
#include "script/command_table.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "script/script_loader.h"

namespace vexa {

namespace {

// Half the int32 range, so that even the width of a rectangle from -kEverywhere to kEverywhere,
// 0x7FFFFFFE, still fits a signed 32-bit integer.
constexpr int32_t kEverywhere = 0x3FFFFFFF;

SystemData& Sys(ScriptEngine& engine) {
    return ScriptEngineSystem(engine);
}

// The stored flag has the opposite sense: true means the sounds are left alone. A script that sets
// 1 stores false, and this then returns true.
bool KeyinSoundStopOn(ScriptEngine& engine) {
    return !Sys(engine).DefaultKeyinSoundStop.load();
}

void StopCutOnAdvance(ScriptEngine& engine) {
    if (auto stop = MessageHooksGlobal().stopCutOnAdvance) {
        stop(engine, 100);
    } else {
        MessageNotBuilt("stopping the sounds cut when the text advances");
    }
}

// Without the hook the answer is false, so a timed wait never polls for the end of a sound and
// runs on its timeout alone.
bool CutOnAdvancePlaying(ScriptEngine& engine) {
    auto playing = MessageHooksGlobal().cutOnAdvancePlaying;
    return playing && playing(engine);
}

void AlreadyIconShow(ScriptEngine& engine, bool show) {
    if (auto icon = MessageHooksGlobal().alreadyIconShow) icon(engine, show);
}

bool StatementRead(ScriptEngine& engine) {
    return engine.currentStatementAlreadyRead != 0;
}

// The layers the show and hide lists changed, to be put back afterwards.
struct ListChanges {
    // Layer numbers, not pointers: scripts or the history viewer may run before the undo, and a
    // number can be looked up again.
    std::vector<int32_t> shown;
    std::vector<int32_t> hidden;
};

// Records just the layers whose visibility really changed. A layer on the show list that was
// visible already is not recorded, so the undo does not hide it. The count is capped by the array
// size, so a larger count cannot read past the numbers.
ListChanges ApplyShowHideLists(ScriptEngine& engine) {
    ListChanges changes;
    const auto& show = MessageStateOf(engine).keyWaitShowLayers;
    const auto& hide = MessageStateOf(engine).keyWaitHideLayers;
    for (size_t i = 0; i < std::min<size_t>(show.count, show.numbers.size()); ++i) {
        GraphicLayer* layer = MessageLayerFind(engine, static_cast<int32_t>(show.numbers[i]));
        if (layer && !layer->visible) {
            layer->VisibleSet(1);
            changes.shown.push_back(layer->number);
        }
    }
    for (size_t i = 0; i < std::min<size_t>(hide.count, hide.numbers.size()); ++i) {
        GraphicLayer* layer = MessageLayerFind(engine, static_cast<int32_t>(hide.numbers[i]));
        if (layer && layer->visible) {
            layer->VisibleSet(0);
            changes.hidden.push_back(layer->number);
        }
    }
    return changes;
}

// Each layer is looked up again by its number; one that no longer exists is passed over.
void UndoShowHideLists(ScriptEngine& engine, const ListChanges& changes) {
    for (int32_t number : changes.shown) {
        if (GraphicLayer* layer = MessageLayerFind(engine, number)) layer->VisibleSet(0);
    }
    for (int32_t number : changes.hidden) {
        if (GraphicLayer* layer = MessageLayerFind(engine, number)) layer->VisibleSet(1);
    }
}

bool RequestPending(ScriptEngine& engine) {
    return ScriptRequestPending(engine);
}

// The sub-menu script and its flags: the input-area code's when it installed
// its own, else what `SubMenuScript` left in the message state.
bool SubMenuScriptGet(ScriptEngine& engine, std::string* script, int32_t* flags) {
    if (auto subMenu = MessageHooksGlobal().subMenuScript) return subMenu(engine, script, flags);
    const MessageState& state = MessageStateOf(engine);
    // An empty script name means that no sub-menu is set; the outputs are then left untouched, so
    // callers initialise them and test the return value first.
    if (state.subMenuScript.empty()) return false;
    *script = state.subMenuScript;
    *flags = static_cast<int32_t>(state.subMenuValue);
    return true;
}

// False also when there is no window link at all. The waits then give their whole-screen item the
// focus by hand, since no pointer can do it.
bool PointerKnown() {
    MessageWindowLink* link = MessageWindowLinkGet();
    int32_t x = 0, y = 0;
    return link && link->CursorPosGet(&x, &y);
}

// What a key wait decided to run once it has tidied up.
struct PendingCall {
    bool set = false;
    std::string script;
};

// The sub-menu sequence: the key wait runs again when the called script
// returns (and when the temporary state is loaded), the temporary state is
// written, and the script is called as a system script.  Run after the key
// wait has taken its icon, buttons and list changes away, so that the
// temporary state holds none of them.
void SubMenuRun(ScriptEngine& engine, const std::string& script) {
    ScriptFrame* frame = ScriptEngineTop(engine);
    if (!frame) return;
    // Must come before the save, so that the written state already points back at the key wait.
    frame->nextPc = frame->pc;
    if (auto save = MessageHooksGlobal().saveTemporary) {
        save(engine);
    } else {
        MessageNotBuilt("writing the temporary save \"savedata.---\"");
    }
    bool called;
    if (auto call = MessageHooksGlobal().scriptCallFile) {
        called = call(engine, script);
    } else {
        called = ScriptCallFile(engine, script);
    }
    // Only a frame that the call itself pushed gets the system mark. If the call failed or the top
    // is still the caller's frame, marking it would turn the running script into a system script.
    ScriptFrame* top = ScriptEngineTop(engine);
    if (called && top && top != frame) top->systemScript = 1;
}

// An id of -1 means the row is not offered. A timed-out wait also gives the result -1, which is
// why the comparisons against optional ids test for >= 0 as well.
struct KeyWaitIds {
    int32_t history = -1, erase = -1, skip = -1, autoMode = -1, already = -1, keyInSkip = -1,
            menu = -1, scriptBase = -1;
};

// Fills the selecter with the key wait's items; the ids follow the rows
// whose bit is set, from 2 upward.
KeyWaitIds BuildItems(ScriptEngine& engine, classSelecter& selecter, SelectItem** wheelDown,
                      SelectItem** everywhere) {
    SystemData& data = Sys(engine);
    const uint32_t bits = MessageStateOf(engine).systemAreaBits[2];
    KeyWaitIds ids;
    // Id 1 is kept for plain advancing. With bits = 11 (1 + 2 + 8), history gets 2, erase 3,
    // keyInSkip 4 and scriptBase 5; a result of 7 is then script area 7 - 5 = 2.
    int32_t next = 2;
    if (bits & 1) ids.history = next++;
    if (bits & 2) ids.erase = next++;
    if (bits & 32) ids.skip = next++;
    if (bits & 16) ids.autoMode = next++;
    if (bits & 64) ids.already = next++;
    // The one row numbered whatever the bits are, so its result needs no check for -1.
    ids.keyInSkip = next++;
    if (bits & 4) ids.menu = next++;
    // Has to stay last: every result from scriptBase upward is read as a script area, so an id
    // given out after it would be mistaken for one.
    if (bits & 8) ids.scriptBase = next;

    SelectItem* all = selecter.ItemAdd(1);
    SelectItemRectSet(*all, -kEverywhere, -kEverywhere, kEverywhere, kEverywhere);
    *everywhere = all;
    // Shares id 1 with the whole-screen item, so both end the wait alike. The caller tells them
    // apart by comparing the decided item's pointer, which it needs for ignoring the wheel just
    // after the history viewer closes.
    SelectItem* down = selecter.ItemAdd(1);
    SelectItemMouseSet(*down, 5);
    *wheelDown = down;

    if (ids.history >= 0) {
        // Several items may carry the same id: keys, mouse and area buttons for one function all
        // come back as one result. Bits 512 and 256 choose which of the first two exist, while the
        // id itself depends on bit 1 alone.
        if (bits & 512) SelectItemKeyListAssign(*selecter.ItemAdd(ids.history), data.HistoryMode);
        if (bits & 256) SelectItemMouseSet(*selecter.ItemAdd(ids.history), 4);
    }
    if (ids.erase >= 0) {
        if (bits & 128) SelectItemKeyListAssign(*selecter.ItemAdd(ids.erase), data.WindowErase);
        SelectItemMessageSet(*selecter.ItemAdd(ids.erase), pm::kHideTextWindow);
    }
    if (ids.autoMode >= 0) SelectItemKeyListAssign(*selecter.ItemAdd(ids.autoMode), data.AutoMode);
    SelectItem* skipKeys = selecter.ItemAdd(ids.keyInSkip);
    SelectItemKeyListAssign(*skipKeys, data.KeyInSkip);
    skipKeys->held = 1;  // key repeats decide too
    if (ids.menu >= 0) {
        std::string script;
        int32_t flags = 0;
        ScriptFrame* frame = ScriptEngineTop(engine);
        // The id stays reserved even when no item is added here. The same two conditions are
        // tested again when the result comes in.
        if (SubMenuScriptGet(engine, &script, &flags) && frame && frame->subMenuAllowed) {
            SelectItemMouseSet(*selecter.ItemAdd(ids.menu), 2);
        }
    }
    // The hook reads these by position, so the order is part of its contract. Rows switched off
    // are passed as -1.
    const int32_t areaIds[6] = {ids.history,  ids.erase,   ids.skip,
                                ids.autoMode, ids.already, ids.scriptBase};
    if (auto add = MessageHooksGlobal().areaButtonsAdd) {
        add(engine, selecter, areaIds);
    } else if (bits & (1 | 2 | 8 | 16 | 32 | 64)) {
        MessageNotBuilt("the key wait's area buttons (input areas)");
    }
    return ids;
}

// Returns a borrowed pointer: the layer owns the sprite once it is added. Null means that there is
// no layer, that the icon is switched off or that its picture could not be set, and the callers
// accept null.
Sprite* IconAdd(ScriptEngine& engine, GraphicLayer* layer) {
    if (!layer || !engine.keyWaitIconOn) return nullptr;
    int32_t x = 0, y = 0;
    KeyWaitIconPosition(layer->keyWaitIconMode, layer->keyWaitIconX, layer->keyWaitIconY,
                        layer->textRect.left, layer->textRect.top, layer->textRect.right,
                        layer->textRect.bottom, layer->penX, layer->penY, &x, &y);
    auto sprite = std::make_unique<Sprite>();
    if (!SpriteSet(*sprite, &SystemGraphicSurface(),
                   static_cast<int32_t>(MessageStateOf(engine).keyWaitIconCharacter), x, y, 2, 1)) {
        return nullptr;  // no system graphic or no such cell: no icon
    }
    Sprite* added = layer->SpriteAdd(std::move(sprite));
    layer->Invalidate();
    return added;
}

// Looks the layer up by number and asks whether it still holds the sprite before deleting, because
// the layer or the sprite may have gone during the wait. The pointer is not dereferenced until
// that is known.
void IconRemove(ScriptEngine& engine, int32_t layerNumber, Sprite* icon) {
    if (!icon) return;
    GraphicLayer* layer = MessageLayerFind(engine, layerNumber);
    if (layer && layer->SpriteContains(icon)) layer->SpriteDelete(icon);
}

// Runs in the order: use up old input, leave if skipping, change the screen, loop over the
// selecter, restore the screen, call the chosen script. With voiceWait the wait is timed even
// outside automatic mode, so it ends by itself when the sound is over.
void KeyWaitRun(ScriptEngine& engine, bool voiceWait) {
    SystemData& data = Sys(engine);
    MessageState& state = MessageStateOf(engine);

    // Input that made this skip is used up here.
    if (IsSkipping(engine) &&
        (InputUnconsumed(InputKind::Decide) || InputUnconsumed(InputKind::Left))) {
        data.skipMode.store(false);
        data.alreadySkipMode.store(false);
    }
    // Consumed only after the test above, which needs to see the input. Left unconsumed, the click
    // that stopped the skip could also end the wait that follows.
    InputConsume(InputKind::Decide);
    InputConsume(InputKind::Left);
    state.voicePending = 1;
    bool stopVoice = true;

    // Skipping: no wait at all.
    if (IsSkipping(engine)) {
        WindowPresentLocked();
        platform::SleepMs(0);
        if (KeyinSoundStopOn(engine)) StopCutOnAdvance(engine);
        return;
    }

    // Mode icons, the already-read icon and the layers shown and hidden while waiting.
    ModeIconsSyncNow(engine);
    // Shown only while the wait lasts and switched off again after the loop.
    AlreadyIconShow(engine, StatementRead(engine));
    const ListChanges changes = ApplyShowHideLists(engine);
    PendingCall call;

    GraphicLayer* window = TextOutputLayer(engine);
    // The number is remembered for the clean-up, where the layer is found afresh.
    const int32_t windowNumber = window ? window->number : 0;
    if (data.skipMode.load() || (data.alreadySkipMode.load() && StatementRead(engine))) {
        // A skip mode in a section that forbids skipping: pass without waiting.
        if (window) window->Invalidate();
    } else {
        // The icon and the items.
        Sprite* icon = IconAdd(engine, window);
        classSelecter selecter(&data);
        SelectItem* wheelDown = nullptr;
        SelectItem* everywhere = nullptr;
        const KeyWaitIds ids = BuildItems(engine, selecter, &wheelDown, &everywhere);

        // Automatic mode waits for the characters put out and its own delay.
        uint32_t timeout =
            data.autoMode.load() ? AutoModeDelay(data) : (voiceWait ? 0 : platform::kInfinite);
        // Once set, it stays set for the rest of this wait: the next timeout that finds the sounds
        // finished ends it.
        bool voicePolling = false;
        bool timedOut = false;

        // Passes of the wait until one ends it.
        bool again;
        do {
            // After a timeout the focus is kept, so that polling every 100 ms does not disturb the
            // button under the pointer. It is cleared only before a pass that follows real input,
            // and before the first one.
            if (!timedOut) {
                selecter.focused = nullptr;
                selecter.decided = nullptr;
                // The whole-screen item takes the focus from the pointer; when
                // the pointer has never been over the window it takes it here,
                // so that the decide key still ends the wait.
                if (!PointerKnown()) selecter.focused = everywhere;
            }
            again = false;
            // Worked out anew on each pass, because automatic mode can be switched during the
            // wait. When it goes off in a plain key wait, the next pass waits without limit,
            // whatever timeout holds.
            const bool timed = data.autoMode.load() || voiceWait;
            // While a sound plays, the delay gives way to steps of 100. With a sound that lasts
            // 250 ms, the passes time out at about 100 and 200 and go on, and the one at about 300
            // ends the wait.
            if (timed && CutOnAdvancePlaying(engine)) {
                voicePolling = true;
                timeout = 100;
            }
            int32_t result = selecter.Wait(timed ? timeout : platform::kInfinite);
            timedOut = selecter.waitResult == kWaitTimedOut;
            if (timedOut) {
                // -1 matches no branch below, so a timeout ends the loop unless the next line asks
                // for another pass.
                result = -1;
                if (voicePolling && CutOnAdvancePlaying(engine)) again = true;
            }

            // Cancelling.  A wait abandoned by the window (the Skip key, a
            // mode chosen in the menu) is no player input to this wait: the
            // mode just switched must stay as the player set it.
            if (result == ids.menu && ids.menu >= 0) {
                data.skipMode.store(false);
                data.alreadySkipMode.store(false);
            } else if (!timedOut && !selecter.aborted) {
                // With this option, input during automatic mode only cancels the mode. The result
                // is replaced by -1, so a click neither advances the text nor triggers the button
                // it hit, and the wait goes on.
                if (data.AutoModeCancelLKey.load() && data.autoMode.load()) {
                    result = -1;
                    again = true;
                }
                if (data.AutoModeCancelLKey.load() && result != ids.autoMode)
                    data.autoMode.store(false);
                // The mode's own button is excepted. If it were cancelled here first, the toggle
                // in its branch below would find the mode off and switch it on again. The skip
                // mode follows the same rule.
                if (data.AlreadySkipModeCancelLKey.load() && result != ids.already) {
                    data.alreadySkipMode.store(false);
                }
                if (data.SkipModeCancelLKey.load() && result != ids.skip)
                    data.skipMode.store(false);
            }

            // Leaves the loop at once without acting on the result; the clean-up after the loop
            // still runs.
            if (RequestPending(engine)) break;

            if (state.historyClosed) {
                // Wheel-down is ignored for 500 ms after the history viewer closes, so that
                // scrolling out of the viewer does not also advance the text. Closed at 1000, a
                // turn at 1300 is dropped, while one at 1600 clears the flag and ends the wait.
                // The unsigned difference stays right when the clock wraps.
                const uint32_t since = ClockNow() - state.historyClosedAt;
                if (since < 500) {
                    if (selecter.decided == wheelDown && wheelDown) {
                        result = -1;
                        again = true;
                    }
                } else {
                    state.historyClosed = 0;
                }
            }

            ScriptFrame* frame = ScriptEngineTop(engine);
            // A result that no branch takes leaves "again" as the steps above set it.
            if (result == 1) {
                // ends the wait (KeyVoiceWait likewise: no branch of its own)
            } else if (result == ids.erase && ids.erase >= 0) {
                // In automatic mode the erase input only stops the mode; the window is hidden by
                // the next one.
                if (data.autoMode.load()) {
                    data.autoMode.store(false);
                } else {
                    TextWindowHideUntilInput(engine);
                }
                // A request that arrived in the meantime must not be held up by another pass of
                // the wait.
                again = !RequestPending(engine);
            } else if (result == ids.history && ids.history >= 0 &&
                       !(frame && frame->systemScript)) {
                if (auto view = MessageHooksGlobal().historyView) {
                    // The icon is hidden while the viewer runs and comes back only if it was
                    // visible before.
                    const bool iconShown = icon && icon->visible;
                    if (iconShown) SelecterSpriteHide(icon);
                    StopCutOnAdvance(engine);
                    view(engine);
                    state.historyClosed = 1;
                    state.historyClosedAt = ClockNow();
                    if (iconShown) SelecterSpriteShow(icon);
                } else {
                    MessageNotBuilt("the history viewer");
                }
                again = !RequestPending(engine);
            } else if (result == ids.skip && ids.skip >= 0) {
                // "again" stays false, so pressing the skip button ends this wait whether the mode
                // went on or off.
                data.skipMode.store(!data.skipMode.load());
                if (data.ModeExclusive.load()) {
                    data.autoMode.store(false);
                    data.alreadySkipMode.store(false);
                }
            } else if (result == ids.already && ids.already >= 0) {
                data.alreadySkipMode.store(!data.alreadySkipMode.load());
                if (data.ModeExclusive.load()) {
                    data.autoMode.store(false);
                    data.skipMode.store(false);
                }
                // Only a mode that is now on, at a statement read before, lets the wait end.
                // Otherwise there is nothing to skip here and the player keeps waiting; with the
                // cancel option the mode is dropped again at once, and icons and buttons are
                // brought up to date to show it.
                if (!(data.alreadySkipMode.load() && StatementRead(engine))) {
                    again = true;
                    if (data.AlreadySkipModeCancelLKey.load()) data.alreadySkipMode.store(false);
                    ModeIconsSyncNow(engine);
                    if (auto refresh = MessageHooksGlobal().areaButtonsRefresh)
                        refresh(engine, selecter, 1);
                }
            } else if (result == ids.autoMode && ids.autoMode >= 0) {
                data.autoMode.store(!data.autoMode.load());
                if (data.ModeExclusive.load()) {
                    data.skipMode.store(false);
                    data.alreadySkipMode.store(false);
                }
                again = true;
                // Switched on with no sound playing, the next pass times out at once and the
                // script goes on. With a sound playing, the timeout is raised to 100 and the wait
                // lasts until the sound ends.
                timeout = 0;
                // The voice wait skips the refresh at the end of the pass, so the change of mode
                // has to be shown here.
                if (voiceWait) {
                    ModeIconsSyncNow(engine);
                    if (auto refresh = MessageHooksGlobal().areaButtonsRefresh)
                        refresh(engine, selecter, 0);
                }
            } else if (result == ids.menu && ids.menu >= 0) {
                // Assumes another pass; only a sub-menu that can really be called lets the wait
                // end.
                again = true;
                if (data.autoMode.load()) {
                    data.autoMode.store(false);
                } else {
                    std::string script;
                    int32_t flags = 0;
                    if (SubMenuScriptGet(engine, &script, &flags) && frame &&
                        frame->subMenuAllowed) {
                        call.set = true;
                        call.script = script;
                        // Bit 0 of the flags keeps the sounds playing while the sub-menu script
                        // runs.
                        if (flags & 1) stopVoice = false;
                        again = false;
                    }
                }
            } else if (result == ids.keyInSkip) {
                // ends the wait
            } else if (ids.scriptBase >= 0 && result >= ids.scriptBase) {
                std::string script;
                int32_t mode = 0;
                auto area = MessageHooksGlobal().scriptAreaScript;
                // The hook gets the area's index counted from zero. An area without a script runs
                // nothing, and the wait goes on.
                if (area && area(engine, result - ids.scriptBase, &script, &mode) &&
                    !script.empty()) {
                    call.set = true;
                    call.script = script;
                    state.scriptState = 0;
                    if (mode & 1) stopVoice = false;
                } else {
                    again = true;
                }
            }

            if (!voiceWait) {
                ModeIconsSyncNow(engine);
                // 16 is the automatic-mode row; without it there is no such button to redraw.
                if (state.systemAreaBits[2] & 16) {
                    if (auto refresh = MessageHooksGlobal().areaButtonsRefresh)
                        refresh(engine, selecter, 0);
                }
            }
        } while (again);

        // The wait's own sprites go.
        if (auto remove = MessageHooksGlobal().areaButtonsRemove) remove(engine, selecter);
        IconRemove(engine, windowNumber, icon);
    }

    // Putting back what the wait changed; the input it saw is used up.
    UndoShowHideLists(engine, changes);
    // stopVoice is false only when the chosen script's own flag asked for the sounds to go on.
    if (stopVoice && KeyinSoundStopOn(engine)) StopCutOnAdvance(engine);
    AlreadyIconShow(engine, false);
    InputConsume(InputKind::Decide);
    InputConsume(InputKind::Left);
    InputConsume(InputKind::Right);
    data.autoModeWaitAccumulator.store(0);

    // Comes last, so that the state saved for the sub-menu has the layers restored and the icons
    // gone. A pending request takes precedence and the chosen script is dropped.
    if (call.set && !RequestPending(engine)) SubMenuRun(engine, call.script);
}

std::unique_ptr<Value> KeyWaitCommand(ScriptEngine& e, int, ScriptArguments&) {
    KeyWaitExecute(e);
    return nullptr;
}

// Statements already read are passed without a wait, and without the input handling a wait would
// do.
std::unique_ptr<Value> KeyWaitNACommand(ScriptEngine& e, int, ScriptArguments&) {
    if (!StatementRead(e)) KeyWaitExecute(e);
    return nullptr;
}

std::unique_ptr<Value> KeyVoiceWaitCommand(ScriptEngine& e, int, ScriptArguments&) {
    KeyVoiceWaitExecute(e);
    return nullptr;
}

// Stores how long the wait lasted, by the clock's count. The unsigned subtraction gives the right
// span even if the clock wraps in between.
std::unique_ptr<Value> KeyWaitTTECommand(ScriptEngine& e, int, ScriptArguments&) {
    const uint32_t start = ClockNow();
    KeyWaitExecute(e);
    ScriptTteValue().store(ClockNow() - start);
    return nullptr;
}

std::unique_ptr<Value> KeyWaitTTELoopCommand(ScriptEngine& e, int, ScriptArguments&) {
    const uint32_t start = ClockNow();
    KeyWaitExecute(e);
    // Keeps the stored time within 0 to 9999: a wait of 23456 is stored as 3456.
    ScriptTteValue().store((ClockNow() - start) % 10000u);
    return nullptr;
}

std::unique_ptr<Value> TextWindowInvisibleCommand(ScriptEngine& e, int, ScriptArguments&) {
    TextWindowHideUntilInput(e);
    return nullptr;
}

// Values other than 0 and 1 leave the switch as it was. It is read when a wait begins, so an icon
// already on screen is not affected.
std::unique_ptr<Value> KeyWaitIconCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    if (n >= 1) {
        const int32_t b = ArgumentInteger(a, n, 0);
        if (b == 0) e.keyWaitIconOn = 0;
        if (b == 1) e.keyWaitIconOn = 1;
    }
    return nullptr;
}

std::unique_ptr<Value> KeyWaitIconPositionSetCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    // Needs exactly four arguments; with another count, or for a layer that does not exist,
    // nothing changes. The values are stored as they come, and an unknown mode falls back to the
    // default corner later.
    if (n != 4) return nullptr;
    if (GraphicLayer* layer = MessageLayerFind(e, ArgumentInteger(a, n, 0))) {
        layer->keyWaitIconMode = ArgumentInteger(a, n, 1);
        layer->keyWaitIconX = ArgumentInteger(a, n, 2);
        layer->keyWaitIconY = ArgumentInteger(a, n, 3);
    }
    return nullptr;
}

std::unique_ptr<Value> KeyWaitIconNumberCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    if (n == 1)
        MessageStateOf(e).keyWaitIconCharacter = static_cast<uint32_t>(ArgumentInteger(a, n, 0));
    return nullptr;
}

// Returns the setting in the script's sense, 1 for stopping the sounds. Without an argument it
// only reads; any non-zero argument counts as 1.
std::unique_ptr<Value> DefaultKeyinSoundStopSetCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    SystemData& data = Sys(e);
    if (n >= 1) data.DefaultKeyinSoundStop.store(ArgumentInteger(a, n, 0) == 0);
    return ValueInteger(data.DefaultKeyinSoundStop.load() ? 0 : 1);
}

std::unique_ptr<Value> DefaultKeyinSoundStopGetCommand(ScriptEngine& e, int, ScriptArguments&) {
    return ValueInteger(Sys(e).DefaultKeyinSoundStop.load() ? 0 : 1);
}

std::unique_ptr<Value> NowScriptStateGetCommand(ScriptEngine& e, int, ScriptArguments&) {
    return ValueInteger(MessageStateOf(e).scriptState);
}

}  // namespace

// Mode 1 is absolute, 2 counts from the text rectangle's top left, 3 from its bottom right and 4
// from the pen, so that the icon follows the text. With right 800 and bottom 600, mode 3 with x =
// -20, y = -10 gives (780, 590), and the default gives (770, 570) whatever x and y are.
void KeyWaitIconPosition(int32_t mode, int32_t x, int32_t y, int32_t left, int32_t top,
                         int32_t right, int32_t bottom, int32_t penX, int32_t penY, int32_t* outX,
                         int32_t* outY) {
    switch (mode) {
        case 1:
            *outX = x;
            *outY = y;
            break;
        case 2:
            *outX = left + x;
            *outY = top + y;
            break;
        case 3:
            *outX = right + x;
            *outY = bottom + y;
            break;
        case 4:
            *outX = penX + x;
            *outY = penY + y;
            break;
        default:  // 0, and any mode that has no meaning
            *outX = right - 30;
            *outY = bottom - 30;
            break;
    }
}

void KeyWaitExecute(ScriptEngine& engine) {
    KeyWaitRun(engine, false);
}
void KeyVoiceWaitExecute(ScriptEngine& engine) {
    KeyWaitRun(engine, true);
}

// Hides the visible layers of the text window group, waits for one input and shows the same layers
// again. Which input ended it is not reported. Saving is off meanwhile, and both ways out put the
// former permission back.
void TextWindowHideUntilInput(ScriptEngine& engine) {
    SystemData& data = Sys(engine);
    const bool saveAllowed = data.saveAllowed.exchange(false);
    std::vector<GraphicLayer*> group;
    // The count comes from shared data, so it is clamped to keep the index inside the table.
    const int32_t count =
        std::clamp(data.DefaultTextWindowGroupCount.load(), 0, kTextWindowGroupCapacity);
    for (int32_t i = 0; i < count; ++i) {
        GraphicLayer* layer =
            MessageLayerFind(engine, data.DefaultTextWindowGroup[static_cast<size_t>(i)].load());
        // The table may name a layer twice; it is collected once. Layers hidden already are left
        // out, so they are not made visible at the end.
        if (layer && layer->visible &&
            std::find(group.begin(), group.end(), layer) == group.end()) {
            group.push_back(layer);
        }
    }
    // With nothing to hide there is no wait either: the player would see no reason for having to
    // click.
    if (group.empty()) {
        data.saveAllowed.store(saveAllowed);
        return;
    }
    MessageWindowLink* link = MessageWindowLinkGet();
    bool detached = false;
    if (link && link->PopupAttached() && data.PopmenuDisableViewMode.load()) {
        link->PopupDetach();
        // Remembered so that a popup which was not attached on entry is not attached on leaving.
        detached = true;
    }
    std::vector<int32_t> hidden;
    {
        // Held while the layers go, so that they vanish in one frame; the
        // hold is put back as it was (a DrawStop before stays in force).
        FrameThread* frame = WindowFrameThread();
        const bool held = frame && frame->presentHeld.exchange(true);
        for (GraphicLayer* layer : group) {
            layer->VisibleSet(0);
            hidden.push_back(layer->number);
        }
        // The lock guard is a temporary that lives to the end of this statement, so the lock is
        // held for the whole invalidation and released before the wait for a frame below.
        if (GraphicLayerList* list = EngineLayerList(engine))
            list->InvalidateAll(FrameLockGuard().token());
        if (frame) {
            frame->presentHeld.store(held);
            FrameThreadWaitFrame(*frame, &data);
        }
    }
    {
        // The inner scope ends the selecter before the layers come back. Any of the three items
        // will do: a click anywhere, a window-erase key or the mouse input of the last one.
        classSelecter selecter(&data);
        SelectItem* everywhere = selecter.ItemAdd(0);
        SelectItemRectSet(*everywhere, -kEverywhere, -kEverywhere, kEverywhere, kEverywhere);
        SelectItemKeyListAssign(*selecter.ItemAdd(1), data.WindowErase);
        SelectItemMouseSet(*selecter.ItemAdd(2), 2);
        if (!PointerKnown()) selecter.focused = everywhere;
        selecter.WaitInfinite();
    }
    for (int32_t number : hidden) {
        // Looked up again by number, as a layer may have been deleted during the wait.
        if (GraphicLayer* layer = MessageLayerFind(engine, number)) {
            layer->VisibleSet(1);
            layer->Invalidate();
        }
    }
    WindowPresentLocked();
    if (detached && link) link->PopupAttach();
    data.saveAllowed.store(saveAllowed);
}

// Waits for a click on the game screen for at most ms. The result is dropped, so the caller cannot
// tell a click from a timeout. The rectangle is the game's own size, and the focus is given up
// when the pointer leaves it.
void ScreenClickWait(ScriptEngine& engine, uint32_t ms) {
    SystemData& data = ScriptEngineSystem(engine);
    classSelecter selecter(&data);
    SelectItem* screen = selecter.ItemAdd(0);
    SelectItemRectSet(*screen, 0, 0, data.gameWidth.load(), data.gameHeight.load());
    selecter.dropFocusOnLeave = 1;
    selecter.Wait(ms);
}

namespace {

constexpr CommandBinding kKeyWaitCommands[] = {
    {"KeyWait", KeyWaitCommand},
    {"KeyWaitNA", KeyWaitNACommand},
    {"KeyVoiceWait", KeyVoiceWaitCommand},
    {"KeyWaitTTE", KeyWaitTTECommand},
    {"KeyWaitTTELoop", KeyWaitTTELoopCommand},
    {"TextWindowInvisible", TextWindowInvisibleCommand},
    {"KeyWaitIcon", KeyWaitIconCommand},
    {"KeyWaitIconPositionSet", KeyWaitIconPositionSetCommand},
    {"KeyWaitIconNumber", KeyWaitIconNumberCommand},
    {"DefaultKeyinSoundStopSet", DefaultKeyinSoundStopSetCommand},
    {"DefaultKeyinSoundStopGet", DefaultKeyinSoundStopGetCommand},
    {"NowScriptStateGet", NowScriptStateGetCommand},
};

}  // namespace

// The span refers to a constant table with static storage, so it stays valid for the whole run.
std::span<const CommandBinding> KeyWaitCommands() {
    return kKeyWaitCommands;
}

}  // namespace vexa

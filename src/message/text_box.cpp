/*
 * Gives scripts a text-input box: one command makes it, two read and write its text, and one
 * removes it. The box is owned by per-engine state, and the commands go through that state each
 * time, so they do nothing harmful when no box exists. Making one goes through a replaceable maker
 * shared by all engines, with a default that falls back to a box without a screen part.
 */
#include "message/text_box.h"

#include <atomic>
#include <string>

#include "core/class_window.h"
#include "core/key_list.h"
#include "core/system_data.h"
#include "graphics/font_slot.h"
#include "graphics/layer_list_state.h"
#include "platform/messagebox.h"
#include "script/script_engine.h"
#include "script/subsystem_state.h"
#include "script/value.h"

namespace vexa {

namespace {

// A box that holds its text only: there is nobody to type into it.
class HeldTextBox : public platform::EditBox {
  public:
    std::string Text() override { return text_; }
    void TextSet(const std::string& cp932) override { text_ = cp932; }

  private:
    std::string text_;
};

// Does not return null: a missing window or handle, a non-interactive run and a failed creation
// all end in the held box.
std::unique_ptr<platform::EditBox> DefaultMaker(ScriptEngine& engine,
                                                const platform::EditBoxDesc& desc) {
    classWindow* window = EngineGameWindow(engine);
    platform::NativeWindow* handle = window ? window->handle.load() : nullptr;
    if (handle && !platform::NonInteractive()) {
        if (auto box = platform::EditBoxCreate(handle, desc)) return box;
    }
    return std::make_unique<HeldTextBox>();
}

// Null stands for DefaultMaker.
std::atomic<TextBoxMaker> gMaker{nullptr};

struct TextBoxState : SubsystemState {
    std::unique_ptr<platform::EditBox> box;
};

TextBoxState& StateOf(ScriptEngine& engine) {
    return engine.State<TextBoxState>();
}

using Args = ScriptArguments;
using Result = std::unique_ptr<Value>;

Result TextBoxSetCommand(ScriptEngine& e, int n, Args& a) {
    // With fewer than four arguments the command stops here, and an existing box stays.
    if (n < 4) return nullptr;
    TextBoxState& state = StateOf(e);
    // The assignment further down would drop the old box only after the new one was built, so both
    // would exist for a moment.
    state.box.reset();  // the old box and its text go first
    platform::EditBoxDesc desc;
    desc.x = ArgumentInteger(a, n, 0);
    desc.y = ArgumentInteger(a, n, 1);
    desc.width = ArgumentInteger(a, n, 2);
    desc.height = ArgumentInteger(a, n, 3);
    desc.colour = n >= 5 ? static_cast<uint32_t>(ArgumentInteger(a, n, 4)) : 0;
    // The face comes from font slot 0; if that slot is missing, the description keeps its default
    // face.
    if (FontSlot* slot = FontSlotGet(0)) desc.faceCp932 = slot->font.faceName.data();
    // The decide keys are copied as they stand when the box is made.
    const KeyList& decide = ScriptEngineSystem(e).Decide;
    for (int32_t i = 0; i < KeyListCount(decide); ++i)
        desc.decideKeys.push_back(KeyListAt(decide, i));
    TextBoxMaker maker = gMaker.load();
    // A replacement maker may return null, which leaves the engine without a box.
    state.box = (maker ? maker : &DefaultMaker)(e, desc);
    return nullptr;
}

Result TextBoxDeleteCommand(ScriptEngine& e, int, Args&) {
    StateOf(e).box.reset();
    return nullptr;
}

Result TextBoxStringGetCommand(ScriptEngine& e, int, Args&) {
    auto v = std::make_unique<Value>();
    // The kind is set even without a box, so the script gets a text value either way.
    v->kind = kValueText;
    if (platform::EditBox* box = StateOf(e).box.get()) v->text = box->Text();
    return v;
}

Result TextBoxStringSetCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1 || !ArgumentIsText(a, n, 0)) return nullptr;
    if (platform::EditBox* box = StateOf(e).box.get()) box->TextSet(ArgumentText(a, n, 0));
    return nullptr;
}

constexpr CommandBinding kTextBoxCommands[] = {
    {"TextBoxSet", TextBoxSetCommand},
    {"TextBoxDelete", TextBoxDeleteCommand},
    {"TextBoxStringGet", TextBoxStringGetCommand},
    {"TextBoxStringSet", TextBoxStringSetCommand},
};

}  // namespace

// Returns the maker that was in place, so the caller can put it back later.
TextBoxMaker TextBoxMakerSet(TextBoxMaker maker) {
    return gMaker.exchange(maker);
}

// The state keeps ownership; the pointer dies with the next TextBoxDelete or a TextBoxSet that
// replaces the box.
platform::EditBox* TextBoxOf(ScriptEngine& engine) {
    return StateOf(engine).box.get();
}

std::span<const CommandBinding> TextBoxCommands() {
    return kTextBoxCommands;
}

}  // namespace vexa

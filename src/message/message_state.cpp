#include "message/message_state.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "script/value.h"

namespace vexa {

namespace {

struct StateTable {
    std::mutex lock;
    std::map<const ScriptEngine*, std::unique_ptr<MessageState>> states;
};

StateTable& Table() {
    static StateTable* table = new StateTable;  // outlives every engine
    return *table;
}

}  // namespace

MessageState& MessageStateOf(ScriptEngine& engine) {
    StateTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    std::unique_ptr<MessageState>& state = table.states[&engine];
    if (!state) state = std::make_unique<MessageState>();
    return *state;
}

void MessageStateReset(ScriptEngine& engine) {
    StateTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    std::unique_ptr<MessageState>& state = table.states[&engine];
    state = std::make_unique<MessageState>();
}

MessageHooks& MessageHooksGlobal() {
    static MessageHooks hooks;
    return hooks;
}

void MessageNotBuilt(const char* what) {
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> hold(lock);
    if (said.insert(what).second) std::fprintf(stderr, "vexa: not built yet, skipped: %s\n", what);
}


}  // namespace vexa

/*
 * Holds the one hook table that all callers share.
 */
#include "message/message_state.h"

namespace vexa {

MessageHooks& MessageHooksGlobal() {
    static MessageHooks hooks;
    return hooks;
}

}  // namespace vexa

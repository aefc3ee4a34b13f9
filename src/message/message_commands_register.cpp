#include "message/message_commands_register.h"

#include "message/key_wait.h"
#include "message/modes.h"
#include "message/text_output.h"
#include "message/text_window.h"

namespace vexa {

void MessageCommandsRegister() {
    ModesInstall();
    TextOutputCommandsBind();
    TextWindowCommandsBind();
    KeyWaitCommandsBind();
}

}  // namespace vexa

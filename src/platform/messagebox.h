// Message boxes.  The engine asks through MessageBoxShow; who answers is a
// replaceable handler: until the game window exists (and always under
// VEXA_NONINTERACTIVE=1, where the window layer installs none) the default handler writes the
// caption and text to standard error and answers at once; the window layer installs real boxes;
// tests install a recorder.
#pragma once

#include <string>

namespace vexa::platform {

enum class MbButtons { Ok, OkCancel, RetryCancel, AbortRetryIgnore, YesNo, YesNoCancel };
enum class MbIcon { None, Exclamation, Information, Question, Stop };
// The original's answer codes (IDOK ... IDNO).
enum class MbResult { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageBoxRequest {
    std::string text;     // CP932
    std::string caption;  // CP932
    MbButtons buttons = MbButtons::Ok;
    MbIcon icon = MbIcon::None;
    // The button a player gets by pressing Enter at once.  Left unset, it is
    // the first button, as on the original.
    int defaultButton = 0;
    bool ownedByGameWindow = false;
};

class MessageBoxHandler {
  public:
    virtual ~MessageBoxHandler() = default;
    virtual MbResult Show(const MessageBoxRequest& request) = 0;
};

// Shows a box and waits for the answer.  Safe from any thread.
MbResult MessageBoxShow(const MessageBoxRequest& request);
MbResult MessageBoxShow(const std::string& text, const std::string& caption,
                        MbButtons buttons = MbButtons::Ok, MbIcon icon = MbIcon::None);

// Installs a handler (not owned); nullptr restores the default.  Returns the
// previous one.
MessageBoxHandler* MessageBoxSetHandler(MessageBoxHandler* handler);

// The answer a box gets when nobody can press a button: its default button,
// except that Retry is never chosen, since retrying with nobody to mend the
// cause would repeat the failure for ever; Cancel or Ignore stand in.
MbResult MessageBoxHeadlessAnswer(const MessageBoxRequest& request);

// True when VEXA_NONINTERACTIVE=1 is set in the environment.
bool NonInteractive();

}  // namespace vexa::platform

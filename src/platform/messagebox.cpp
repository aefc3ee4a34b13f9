/*
 * Answers message boxes through one replaceable handler, kept in an atomic pointer. A null pointer
 * stands for the built-in handler, which prints the box to standard error and answers by itself.
 * The text-and-caption form fills in a request and passes it to the request form, which picks the
 * handler and returns its answer.
 */
#include "platform/messagebox.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/sjis.h"

namespace vexa::platform {

namespace {

// An index with no button of its own falls back to the first button: for YesNoCancel, 2 gives
// Cancel and 5 gives Yes.
MbResult ButtonAt(MbButtons buttons, int index) {
    switch (buttons) {
        case MbButtons::Ok:
            return MbResult::Ok;
        case MbButtons::OkCancel:
            return index == 1 ? MbResult::Cancel : MbResult::Ok;
        case MbButtons::RetryCancel:
            return index == 1 ? MbResult::Cancel : MbResult::Retry;
        case MbButtons::AbortRetryIgnore:
            return index == 1 ? MbResult::Retry : index == 2 ? MbResult::Ignore : MbResult::Abort;
        case MbButtons::YesNo:
            return index == 1 ? MbResult::No : MbResult::Yes;
        case MbButtons::YesNoCancel:
            return index == 1 ? MbResult::No : index == 2 ? MbResult::Cancel : MbResult::Yes;
    }
    return MbResult::Ok;
}

class StderrHandler : public MessageBoxHandler {
  public:
    MbResult Show(const MessageBoxRequest& request) override {
        MbResult answer = MessageBoxHeadlessAnswer(request);
        // One lock for all threads, so that two boxes shown at once do not mix their output.
        static std::mutex outputLock;
        std::lock_guard<std::mutex> lock(outputLock);
        std::string caption = Cp932ToUtf8(request.caption);
        std::string text = Cp932ToUtf8(request.text);
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
        return answer;
    }
};

StderrHandler g_stderrHandler;
std::atomic<MessageBoxHandler*> g_handler{nullptr};

}  // namespace

MbResult MessageBoxHeadlessAnswer(const MessageBoxRequest& request) {
    MbResult answer = ButtonAt(request.buttons, request.defaultButton);
    // RetryCancel with default 0 turns from Retry into Cancel; AbortRetryIgnore with default 1
    // turns into Ignore, while its default 0 stays Abort.
    if (answer == MbResult::Retry) {
        answer =
            request.buttons == MbButtons::AbortRetryIgnore ? MbResult::Ignore : MbResult::Cancel;
    }
    return answer;
}

bool NonInteractive() {
    const char* v = std::getenv("VEXA_NONINTERACTIVE");
    return v && v[0] == '1';
}

MbResult MessageBoxShow(const MessageBoxRequest& request) {
    // Read once into a local, so a handler swapped meanwhile cannot turn null between the test and
    // the call. A replaced handler may still be answering a box here, so its owner must not
    // destroy it at once.
    MessageBoxHandler* handler = g_handler.load(std::memory_order_acquire);
    if (!handler) handler = &g_stderrHandler;
    return handler->Show(request);
}

MbResult MessageBoxShow(const std::string& text, const std::string& caption, MbButtons buttons,
                        MbIcon icon) {
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.buttons = buttons;
    request.icon = icon;
    return MessageBoxShow(request);
}

MessageBoxHandler* MessageBoxSetHandler(MessageBoxHandler* handler) {
    return g_handler.exchange(handler, std::memory_order_acq_rel);
}

}  // namespace vexa::platform

/*
 * Takes over as the platform's message box handler while it lives, recording each request before
 * answering it. Nested recorders must end in reverse order, since each puts back the handler it
 * found.
 */
#include "support/message_box_recorder.h"

namespace vexa::test {

MessageBoxRecorder::MessageBoxRecorder() {
    previous_ = platform::MessageBoxSetHandler(this);
}

MessageBoxRecorder::~MessageBoxRecorder() {
    platform::MessageBoxSetHandler(previous_);
}

platform::MbResult MessageBoxRecorder::Show(const platform::MessageBoxRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.push_back(request);
    if (!answers_.empty()) {
        platform::MbResult r = answers_.front();
        answers_.pop_front();
        return r;
    }
    return platform::MessageBoxHeadlessAnswer(request);
}

// Returns a copy, so the caller can walk it unlocked while Show adds more.
std::vector<platform::MessageBoxRequest> MessageBoxRecorder::boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

size_t MessageBoxRecorder::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_.size();
}

}  // namespace vexa::test

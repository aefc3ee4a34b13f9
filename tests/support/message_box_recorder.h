// Records every message box the engine shows and answers from a script of
// answers (then from the box's headless default).
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/messagebox.h"

namespace vexa::test {

class MessageBoxRecorder : public platform::MessageBoxHandler {
  public:
    MessageBoxRecorder();
    ~MessageBoxRecorder() override;

    platform::MbResult Show(const platform::MessageBoxRequest& request) override;
    void Answer(platform::MbResult result) { answers_.push_back(result); }
    std::vector<platform::MessageBoxRequest> boxes() const;
    size_t count() const;

  private:
    mutable std::mutex mutex_;
    std::deque<platform::MbResult> answers_;
    std::vector<platform::MessageBoxRequest> boxes_;
    platform::MessageBoxHandler* previous_;
};

}  // namespace vexa::test

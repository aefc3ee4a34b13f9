// Whether a thread other than the caller can take the frame lock right now:
// what the window thread needs to paint while a box waits for the player.
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "core/frame_thread.h"
#include "support/message_box_recorder.h"

namespace vexa::test {

inline bool FrameLockFreeForOtherThreads() {
    bool taken = false;
    std::thread other([&taken] {
        taken = FrameLock().TryEnter();
        if (taken) FrameLock().Leave();
    });
    other.join();
    return taken;
}

// Answers like the recorder, and notes for every box whether another thread
// could take the frame lock while it was up.
class LockProbingBoxes : public MessageBoxRecorder {
  public:
    platform::MbResult Show(const platform::MessageBoxRequest& request) override {
        lockFree.push_back(FrameLockFreeForOtherThreads());
        if (whileShown) whileShown();
        return MessageBoxRecorder::Show(request);
    }
    std::function<void()> whileShown;  // runs while each box is up
    std::vector<bool> lockFree;
};

}  // namespace vexa::test

// The state that a subsystem keeps for one script engine between commands.
// Each subsystem defines its own state type in its own headers, derived from
// SubsystemState; the engine holds one owned slot per type and destroys them
// with itself.  The engine needs none of their definitions, so a field added
// to one rebuilds that subsystem only.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace vexa {

struct SubsystemState {
    virtual ~SubsystemState() = default;
};

// Room for every subsystem folder's state type, with a few to spare.
inline constexpr int kSubsystemSlotCapacity = 16;

namespace subsystem_state_detail {
// The next free slot; each state type takes one the first time it is asked for.
int SlotTake();
template <class T>
int SlotOf() {
    static const int slot = SlotTake();
    return slot;
}
}  // namespace subsystem_state_detail

class SubsystemSlots {
  public:
    SubsystemSlots() = default;
    SubsystemSlots(const SubsystemSlots&) = delete;
    SubsystemSlots& operator=(const SubsystemSlots&) = delete;

    // The state of type T, made on first use.  Once made, finding it costs
    // one atomic load: the window thread reads some of it while the game
    // thread holds still, and either may be the first to ask.
    template <class T>
    T& Get() {
        const int slot = subsystem_state_detail::SlotOf<T>();
        if (SubsystemState* state = ready_[slot].load(std::memory_order_acquire))
            return static_cast<T&>(*state);
        std::lock_guard<std::mutex> hold(lock_);
        if (!owned_[slot]) Put(slot, std::make_unique<T>());
        return static_cast<T&>(*owned_[slot]);
    }

    // Puts back the state of a new engine.  The caller makes sure that no
    // reference to the old state is in use.
    template <class T>
    T& Reset() {
        const int slot = subsystem_state_detail::SlotOf<T>();
        std::lock_guard<std::mutex> hold(lock_);
        Put(slot, std::make_unique<T>());
        return static_cast<T&>(*owned_[slot]);
    }

  private:
    void Put(int slot, std::unique_ptr<SubsystemState> state) {
        ready_[slot].store(state.get(), std::memory_order_release);
        owned_[slot] = std::move(state);
    }

    std::mutex lock_;
    std::array<std::unique_ptr<SubsystemState>, kSubsystemSlotCapacity> owned_;
    std::array<std::atomic<SubsystemState*>, kSubsystemSlotCapacity> ready_{};
};

}  // namespace vexa

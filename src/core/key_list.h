// Lists of virtual-key codes for the system keys (decide, cancel, skip ...).
// Scripts change them on the game thread while the window thread matches key
// presses against them, so every cell is atomic: a reader may see a list half
// way through a change, but never a torn code or a count beyond the cells.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vexa {

// The virtual-key codes the engine's defaults name, with their Windows values
// (scripts and the configuration give keys by these numbers).
namespace vk {
inline constexpr uint32_t kReturn = 0x0D;
inline constexpr uint32_t kControl = 0x11;
inline constexpr uint32_t kSpace = 0x20;
inline constexpr uint32_t kPrior = 0x21;  // Page Up
inline constexpr uint32_t kNext = 0x22;   // Page Down
inline constexpr uint32_t kLeft = 0x25;
inline constexpr uint32_t kUp = 0x26;
inline constexpr uint32_t kRight = 0x27;
inline constexpr uint32_t kDown = 0x28;
}  // namespace vk

struct KeyList {
    static constexpr int32_t kCapacity = 16;

    KeyList() = default;
    KeyList(const KeyList& other);
    KeyList& operator=(const KeyList& other);

    // True when one of the first count codes is non-zero and equals `code`.
    bool Contains(uint32_t code) const;

    std::array<std::atomic<uint32_t>, kCapacity> codes{};
    std::atomic<int32_t> count{0};
};

void KeyListClear(KeyList& list);
// Appends one code; false (and nothing changed) when the list is full.
bool KeyListAppend(KeyList& list, uint32_t code);
// The list becomes exactly {code} with count 1.
void KeyListSet1(KeyList& list, uint32_t code);
// The list becomes exactly {a, b} with count 2 (zeros included).
void KeyListSet2(KeyList& list, uint32_t a, uint32_t b);
// The count, clamped to 0..kCapacity.
int32_t KeyListCount(const KeyList& list);
// Code at `index`, 0 outside 0..count-1.
uint32_t KeyListAt(const KeyList& list, int32_t index);

}  // namespace vexa

/*
 * Edits and searches fixed-size lists of key codes with atomic loads and stores instead of a lock.
 * Readers take the count through KeyListCount, which clamps it to the cells there are, and then
 * look only at cells below it. The single-key, two-key and append writers store the codes first
 * and raise the count last, so a reader that sees the new count also finds the codes. Changes need
 * one writer at a time, because an append reads the count and stores it back in separate steps.
 */
#include "core/key_list.h"

namespace vexa {

KeyList::KeyList(const KeyList& other) {
    *this = other;
}

KeyList& KeyList::operator=(const KeyList& other) {
    if (this == &other) return *this;
    // All 16 cells are copied, used or not, and the clamped count follows last.
    for (int32_t i = 0; i < kCapacity; ++i) codes[i].store(other.codes[i].load());
    count.store(KeyListCount(other));
    return *this;
}

bool KeyList::Contains(uint32_t code) const {
    // Zero is no key: unused cells hold it, and KeyListSet2 may count one in.
    if (code == 0) return false;
    const int32_t n = KeyListCount(*this);
    for (int32_t i = 0; i < n; ++i) {
        if (codes[i].load(std::memory_order_relaxed) == code) return true;
    }
    return false;
}

void KeyListClear(KeyList& list) {
    list.count.store(0);
    for (auto& c : list.codes) c.store(0, std::memory_order_relaxed);
}

bool KeyListAppend(KeyList& list, uint32_t code) {
    const int32_t n = KeyListCount(list);
    if (n >= KeyList::kCapacity) return false;
    // The code is in place before the count makes it visible.
    list.codes[n].store(code);
    list.count.store(n + 1);
    return true;
}

void KeyListSet1(KeyList& list, uint32_t code) {
    // Hiding the old codes first keeps a reader that starts now from finding the new code beside
    // leftovers of the old list.
    list.count.store(0);
    list.codes[0].store(code);
    list.count.store(1);
}

void KeyListSet2(KeyList& list, uint32_t a, uint32_t b) {
    list.count.store(0);
    list.codes[0].store(a);
    list.codes[1].store(b);
    list.count.store(2);
}

int32_t KeyListCount(const KeyList& list) {
    const int32_t n = list.count.load();
    if (n < 0) return 0;
    return n > KeyList::kCapacity ? KeyList::kCapacity : n;
}

uint32_t KeyListAt(const KeyList& list, int32_t index) {
    if (index < 0 || index >= KeyListCount(list)) return 0;
    return list.codes[index].load();
}

}  // namespace vexa

#include "sound/sound_lock.h"

namespace vexa {

namespace {
// Built during static initialisation and never destroyed: managers and the
// sound thread's object take it while the process ends, in whatever order
// the statics go.
alignas(
    platform::CriticalSection) unsigned char g_soundLockStorage[sizeof(platform::CriticalSection)];
platform::CriticalSection* const g_soundLock = ::new (g_soundLockStorage) platform::CriticalSection;
}  // namespace

platform::CriticalSection& SoundLock() {
    return *g_soundLock;
}

}  // namespace vexa

#include "kernel/base/sync.h"

#include <chrono>

#include "kernel/base/error.h"
#include "platform/system.h"

namespace korrindel {

uint32_t KRN_GetCurrentThreadId() { return platform::GetCurrentThreadId(); }

// Relaxed order is enough for mOwner: a thread only asks whether it holds its own identifier, which
// no other thread writes there.
bool KRN_Mutex::Lock(uint32_t milliseconds) {
  const uint32_t self = KRN_GetCurrentThreadId();
  if (mOwner.load(std::memory_order_relaxed) != self) {
    if (milliseconds == kWaitForever) {
      mMutex.lock();
    } else if (!mMutex.try_lock_for(std::chrono::milliseconds(milliseconds))) {
      return false;
    }
    mOwner.store(self, std::memory_order_relaxed);
  }
  ++mDepth;
  return true;
}

void KRN_Mutex::Unlock() {
  if (mOwner.load(std::memory_order_relaxed) != KRN_GetCurrentThreadId()) {
    throw xKRN_Exception(KRN_Error::AssertionFail);
  }
  Release();
}

void KRN_Mutex::Release() noexcept {
  if (--mDepth > 0) return;
  mOwner.store(0, std::memory_order_relaxed);
  mMutex.unlock();
}

}  // namespace korrindel

// Locks. The engine starts no thread; these guard against callers that enter it from several.

#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace korrindel {

// The time-out that never passes.
inline constexpr uint32_t kWaitForever = 0x7FFFFFFF;

// Never 0, which marks a free record lock.
uint32_t KRN_GetCurrentThreadId();

// A mutex that its owner may take again, and must then release as often.
class KRN_Mutex {
 public:
  // False when the time-out passed first.
  bool Lock(uint32_t milliseconds = kWaitForever);

  // Throws AssertionFail unless the calling thread holds the mutex.
  void Unlock();

 private:
  friend class KRN_MutexLocker;
  void Release() noexcept;

  std::timed_mutex mMutex;
  std::atomic<uint32_t> mOwner = 0;
  uint32_t mDepth = 0;  // touched only by the owner
};

// Holds a mutex for its scope, waiting for it without limit.
class [[nodiscard]] KRN_MutexLocker {
 public:
  explicit KRN_MutexLocker(KRN_Mutex& mutex) : mMutex(mutex) { mMutex.Lock(); }
  KRN_MutexLocker(const KRN_MutexLocker&) = delete;
  KRN_MutexLocker& operator=(const KRN_MutexLocker&) = delete;
  ~KRN_MutexLocker() { mMutex.Release(); }

 private:
  KRN_Mutex& mMutex;
};

// A critical section: a recursive lock without time-out or checks.
class KRN_Critical {
 public:
  void Enter() { mMutex.lock(); }
  void Leave() { mMutex.unlock(); }

 private:
  friend class KRN_StCritical;
  std::recursive_mutex mMutex;
};

// Stays inside a critical section for its scope.
class [[nodiscard]] KRN_StCritical {
 public:
  explicit KRN_StCritical(KRN_Critical& section) : mLock(section.mMutex) {}

 private:
  std::lock_guard<std::recursive_mutex> mLock;
};

}  // namespace korrindel

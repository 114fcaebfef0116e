/*
 * Checks that two kinds of lock keep threads apart and let their holder take them again, and that
 * the mutex refuses release by a thread that does not hold it. A second thread does the probing
 * and competing.
 */
#include "kernel/base/sync.h"

#include <gtest/gtest.h>

#include <future>

#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

template <class Action>
auto OnAnotherThread(Action action) {
  return std::async(std::launch::async, action);
}

// Asks from another thread because the owner could simply take the mutex again. A successful try
// is undone, so asking changes nothing.
bool IsFree(KRN_Mutex& mutex) {
  const auto tryIt = [&] {
    const bool taken = mutex.Lock(0);
    if (taken) mutex.Unlock();
    return taken;
  };
  return OnAnotherThread(tryIt).get();
}

TEST(Mutex, IsHeldUntilReleasedAsOftenAsTaken) {
  KRN_Mutex mutex;
  ASSERT_TRUE(mutex.Lock(0));
  { const KRN_MutexLocker again(mutex); }
  EXPECT_FALSE(IsFree(mutex));
  mutex.Unlock();
  EXPECT_TRUE(IsFree(mutex));
}

TEST(Mutex, OnlyTheOwnerMayReleaseIt) {
  KRN_Mutex mutex;
  EXPECT_ERROR(KRN_Error::AssertionFail, mutex.Unlock());
  const KRN_MutexLocker lock(mutex);
  // get() rethrows here what the other thread threw.
  EXPECT_ERROR(KRN_Error::AssertionFail, OnAnotherThread([&] { mutex.Unlock(); }).get());
  EXPECT_FALSE(IsFree(mutex));
}

template <class Lock, class Guard>
void ExpectMutualExclusion() {
  constexpr int kRounds = 20000;
  Lock lock;
  int counter = 0;
  const auto count = [&] {
    for (int i = 0; i < kRounds; ++i) {
      const Guard outer(lock);
      // Reading and writing are separate steps so that a failing lock loses counts: if both
      // threads saw 5, both would write 6.
      const int seen = counter;
      const Guard inner(lock);
      counter = seen + 1;
    }
  };
  auto other = OnAnotherThread(count);
  count();
  other.get();
  EXPECT_EQ(counter, 2 * kRounds);
}

TEST(Locks, KeepThreadsApart) {
  ExpectMutualExclusion<KRN_Mutex, KRN_MutexLocker>();
  ExpectMutualExclusion<KRN_Critical, KRN_StCritical>();
}

}  // namespace
}  // namespace korrindel

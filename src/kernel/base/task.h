// Long operations. A task runs on its caller's thread, tells a receiver how far it has come, and
// can be stopped by that receiver between two steps:
//
//   void Run() override {
//     KRN_TaskStateGuard running(*this);
//     KRN_ProgressMeter progress(*this, records.GetCount());
//     records.ForEach([&](RecID record) {
//       ...
//       return progress.Step();
//     });
//     if (IsRunning()) ReportProgress(kProgressComplete);
//   }

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/base/error.h"

namespace korrindel {

enum class KRN_TaskState : uint8_t { New = 0, Running = 1, Done = 2, Cancelled = 3 };

// What a receiver is told when all steps are made, and when the whole run is complete.
inline constexpr uint16_t kProgressAllSteps = 100;
inline constexpr uint16_t kProgressComplete = 200;

class KRN_ProgressReceiver {
 public:
  virtual ~KRN_ProgressReceiver() = default;

  // Takes a percentage or kProgressComplete. It may stop the task with KRN_Task::SetState.
  virtual void OnProgress(uint16_t percentage) = 0;
};

class KRN_Task {
 public:
  explicit KRN_Task(std::string_view title) : mTitle(title) {}
  virtual ~KRN_Task() = default;

  virtual void Run() = 0;

  const std::string& GetTitle() const { return mTitle; }
  KRN_Error GetResult() const { return mResult; }

  KRN_TaskState GetState() const { return mState; }
  void SetState(KRN_TaskState state) { mState = state; }
  bool IsRunning() const { return mState == KRN_TaskState::Running; }

  // The first form borrows the receiver (null for none), the second takes it over.
  void SetProgressReceiver(KRN_ProgressReceiver* receiver);
  void SetProgressReceiver(std::unique_ptr<KRN_ProgressReceiver> receiver);

  uint16_t GetPercentage() const { return mPercentage; }
  void ResetPercentage() { mPercentage = 0; }
  // Raises the percentage by one, unless it is 100, and reports it.
  void AdvancePercentage();
  // Tells the receiver, when there is one. The task's percentage stays.
  void ReportProgress(uint16_t percentage);

 protected:
  void SetResult(KRN_Error result) { mResult = result; }

 private:
  std::string mTitle;
  KRN_TaskState mState = KRN_TaskState::New;
  KRN_Error mResult = KRN_Error::None;
  uint16_t mPercentage = 0;
  KRN_ProgressReceiver* mReceiver = nullptr;
  std::unique_ptr<KRN_ProgressReceiver> mOwnedReceiver;
};

// Runs the task, deletes it and returns its result.
KRN_Error KRN_RunTask(std::unique_ptr<KRN_Task> task);

// Marks a task Running, and Done on every exit.
class [[nodiscard]] KRN_TaskStateGuard {
 public:
  explicit KRN_TaskStateGuard(KRN_Task& task) : mTask(task) {
    mTask.SetState(KRN_TaskState::Running);
  }
  KRN_TaskStateGuard(const KRN_TaskStateGuard&) = delete;
  KRN_TaskStateGuard& operator=(const KRN_TaskStateGuard&) = delete;
  ~KRN_TaskStateGuard() { mTask.SetState(KRN_TaskState::Done); }

 private:
  KRN_Task& mTask;
};

// Turns the steps of one pass into a task's percentage, going on from where that stands. It rises
// by one, and by no more than one a step, whenever the steps exceed another hundredth of the work.
class KRN_ProgressMeter {
 public:
  // A task that makes several passes of `steps` steps gives their number as `passes`.
  KRN_ProgressMeter(KRN_Task& task, uint64_t steps, uint32_t passes = 1)
      : mTask(task), mStride(static_cast<double>(steps) / 100.0 * passes), mThreshold(mStride) {}

  // Counts finished steps. False when the task was stopped.
  bool Step(uint32_t steps = 1) {
    mDone += steps;
    for (; steps > 0 && mDone > mThreshold; --steps) {
      mThreshold += mStride;
      mTask.AdvancePercentage();
    }
    return mTask.IsRunning();
  }

 private:
  KRN_Task& mTask;
  double mStride;
  double mThreshold;
  double mDone = 0;
};

}  // namespace korrindel

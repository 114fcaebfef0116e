/*
 * Runs tasks built from lambdas and checks their state, their result and the percentages they
 * report. The work goes in as a closure, and the receiver is another closure called from within
 * the meter's steps, so both can share local variables of the test.
 */
#include "kernel/base/task.h"

#include <gmock/gmock.h>

#include <functional>
#include <utility>
#include <vector>

#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using testing::ElementsAre;

class ScriptedTask : public KRN_Task {
 public:
  explicit ScriptedTask(std::function<KRN_Error(KRN_Task&)> work)
      : KRN_Task("Script"), mWork(std::move(work)) {}

  void Run() override {
    // Must come before the work, which may ask IsRunning; as a local it also leaves the state Done
    // when the work throws and SetResult is skipped.
    const KRN_TaskStateGuard running(*this);
    SetResult(mWork(*this));
  }

 private:
  std::function<KRN_Error(KRN_Task&)> mWork;
};

class Listener : public KRN_ProgressReceiver {
 public:
  explicit Listener(std::function<void(uint16_t)> listen) : mListen(std::move(listen)) {}
  void OnProgress(uint16_t percentage) override { mListen(percentage); }

 private:
  std::function<void(uint16_t)> mListen;
};

TEST(Task, GivesItsResultAndIsDoneOnEveryExit) {
  const auto work = [](KRN_Task& task) {
    return task.IsRunning() ? KRN_Error::TableError : KRN_Error::None;
  };
  EXPECT_EQ(KRN_RunTask(std::make_unique<ScriptedTask>(work)), KRN_Error::TableError);

  ScriptedTask failing([](KRN_Task&) -> KRN_Error { throw xKRN_FieldIsUnique(); });
  EXPECT_EQ(failing.GetState(), KRN_TaskState::New);
  EXPECT_ERROR(KRN_Error::FieldIsUnique, failing.Run());
  EXPECT_EQ(failing.GetState(), KRN_TaskState::Done);
}

TEST(Task, TheReceiverHearsEachPercentAndMayStopTheWork) {
  int steps = 0;
  ScriptedTask task([&](KRN_Task& self) {
    KRN_ProgressMeter meter(self, 1000, 2);
    do {
      ++steps;
    } while (meter.Step() && steps < 1000);
    return KRN_Error::None;
  });
  std::vector<int> heardAt;
  task.SetProgressReceiver(std::make_unique<Listener>([&](uint16_t percentage) {
    // A percent takes 20 steps here and is heard on the step after it, hence 21, 41 and 61.
    // Cancelling at 3 makes that same Step return false, so the loop ends at 61.
    heardAt.push_back(steps);
    if (percentage == 3) task.SetState(KRN_TaskState::Cancelled);
  }));
  task.Run();
  EXPECT_THAT(heardAt, ElementsAre(21, 41, 61));
  EXPECT_EQ(steps, 61);
}

TEST(Task, ThePercentageRisesByAtMostOneAStepAndStopsAtAHundred) {
  // The empty work is never called, since only the meter drives this task.
  ScriptedTask task(nullptr);
  KRN_ProgressMeter meter(task, 10);
  meter.Step(10);
  EXPECT_EQ(task.GetPercentage(), 10);
  meter.Step(500);
  EXPECT_EQ(task.GetPercentage(), 100);
}

}  // namespace
}  // namespace korrindel

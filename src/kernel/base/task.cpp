/*
 * Passes a task's progress to its receiver, borrowed or owned, and runs tasks to their result.
 */
#include "kernel/base/task.h"

#include <utility>

namespace korrindel {

void KRN_Task::SetProgressReceiver(KRN_ProgressReceiver* receiver) {
  // Passing the receiver that is already owned keeps it, since a reset would leave mReceiver
  // dangling.
  if (receiver != mReceiver) mOwnedReceiver.reset();
  mReceiver = receiver;
}

void KRN_Task::SetProgressReceiver(std::unique_ptr<KRN_ProgressReceiver> receiver) {
  mOwnedReceiver = std::move(receiver);
  mReceiver = mOwnedReceiver.get();
}

void KRN_Task::AdvancePercentage() {
  // At 100, further steps report 100 again.
  if (mPercentage < kProgressAllSteps) ++mPercentage;
  ReportProgress(mPercentage);
}

void KRN_Task::ReportProgress(uint16_t percentage) {
  if (mReceiver) mReceiver->OnProgress(percentage);
}

KRN_Error KRN_RunTask(std::unique_ptr<KRN_Task> task) {
  task->Run();
  return task->GetResult();
}

}  // namespace korrindel

// The ledger of actions that wait for a file to be stored.

#include <algorithm>
#include <utility>

#include "kernel/cache/cache.h"
#include "kernel/file/file.h"

namespace korrindel {

void KRN_Cache::RunWhenStored(KRN_File& file, const void* owner, KRN_PendingStep step,
                              std::function<void()> run, std::function<void()> forget) {
  const auto same = [&](const Pending& entry) {
    return entry.file == &file && entry.owner == owner && entry.step == step;
  };
  if (std::any_of(mPending.begin(), mPending.end(), same)) return;
  mPending.push_back({&file, owner, step, mNextSerial++, std::move(run), std::move(forget)});
  ++file.mPendingCount;
}

bool KRN_Cache::HasPendingActions(const KRN_File& file) { return file.mPendingCount != 0; }

KRN_Cache::Pending KRN_Cache::TakePending(std::vector<Pending>::iterator entry) {
  Pending taken = std::move(*entry);
  mPending.erase(entry);
  --taken.file->mPendingCount;
  return taken;
}

// One at a time, each looked for anew: an action may change a file that another waits for, or ask
// for more. A failure leaves the rest waiting.
bool KRN_Cache::RunStoredActions(const KRN_File* only) {
  bool ran = false;
  for (const KRN_PendingStep step : {KRN_PendingStep::Release, KRN_PendingStep::Cut}) {
    const auto stored = [&](const Pending& entry) {
      return entry.step == step && (!only || entry.file == only) && !entry.file->HasDirtyBlocks() &&
             !entry.file->IsReadOnly();
    };
    for (auto found = std::find_if(mPending.begin(), mPending.end(), stored);
         found != mPending.end(); found = std::find_if(mPending.begin(), mPending.end(), stored)) {
      RunPending(TakePending(found));
      ran = true;
    }
  }
  return ran;
}

// What the action leaves waiting, such as the chain of a deleted record's BLOB that waits for its
// slot, is part of the same change: it is stored and run at once.
void KRN_Cache::RunPending(Pending entry) {
  const uint64_t firstNew = mNextSerial;
  entry.run();
  std::vector<KRN_File*> files;
  for (const Pending& next : mPending) {
    if (next.serial >= firstNew &&
        std::find(files.begin(), files.end(), next.file) == files.end()) {
      files.push_back(next.file);
    }
  }
  for (KRN_File* file : files) StoreAndRunPending(*file);
}

void KRN_Cache::StoreAndRunPending(KRN_File& file) {
  if (!HasPendingActions(file)) return;
  file.Flush();
  RunStoredActions(&file);
}

void KRN_Cache::DropPendingActions(const void* owner) {
  for (auto found = mPending.begin(); found != mPending.end();) {
    if (found->owner == owner) {
      --found->file->mPendingCount;
      found = mPending.erase(found);
    } else {
      ++found;
    }
  }
}

// Taken out first, since an owner that forgets may drop its other actions.
void KRN_Cache::ForgetPendingActions(KRN_File& file) {
  const auto waits = [&](const Pending& entry) { return entry.file == &file; };
  std::vector<Pending> forgotten;
  for (auto found = std::find_if(mPending.begin(), mPending.end(), waits); found != mPending.end();
       found = std::find_if(mPending.begin(), mPending.end(), waits)) {
    forgotten.push_back(TakePending(found));
  }
  for (const Pending& entry : forgotten) {
    if (entry.forget) entry.forget();
  }
}

void KRN_Cache::DropPendingActions(KRN_File& file) {
  std::erase_if(mPending, [&](const Pending& entry) { return entry.file == &file; });
  file.mPendingCount = 0;
}

}  // namespace korrindel

#pragma once

#include <concepts>
#include <memory>

#include "kernel/sets/set.h"

namespace korrindel {

// The records that a formula task visits: the members of a set in ascending order, each once. Both
// conversions are implicit, so that a task is simply given the set.
class KRN_FormulaRecords {
 public:
  // The set is left as it is, and must outlive the task.
  KRN_FormulaRecords(const KRN_Set& borrowed) { Show(borrowed); }
  template <std::derived_from<KRN_Set> Set>
  KRN_FormulaRecords(std::unique_ptr<Set> owned) : mOwned(std::move(owned)) {
    Show(*mOwned);
  }

  const KRN_Set* operator->() const { return mSet; }

 private:
  void Show(const KRN_Set& set);

  std::unique_ptr<KRN_Set> mOwned;
  const KRN_Set* mSet = nullptr;
};

}  // namespace korrindel

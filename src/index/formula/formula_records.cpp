/*
 * Makes sure a task walks an ascending set: a bit set is used directly, another kind is copied in
 * order.
 */
#include "index/formula/formula_records.h"

#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {

void KRN_FormulaRecords::Show(const KRN_Set& set) {
  mSet = &set;
  if (dynamic_cast<const KRN_BitSet*>(&set)) return;
  // The list is complete before the assignment, which destroys the old set when `set` is the owned
  // one.
  mOwned = std::make_unique<KRN_ArraySet>(KRN_ListAscending(set));
  mSet = mOwned.get();
}

}  // namespace korrindel

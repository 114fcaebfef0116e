#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/base/task.h"

namespace korrindel {

class KRN_BaseField;
class KRN_BitSet;
class KRN_FieldSorter;
class KRN_SecondaryIndex;

// Creates an index file and fills it from the live records of the field's table. It reads what is
// stored, and leaves the field's current value alone. Half of its progress is reading the column,
// half is inserting the keys.
class KRN_IndexerTask final : public KRN_Task {
 public:
  KRN_IndexerTask(std::string_view title, KRN_SecondaryIndex& index);

  // Does nothing when the file exists. A run that fails or is stopped leaves none.
  void Run() override;

 private:
  void Fill(uint32_t recordCount);
  // Takes the values a batch at a time, for the types whose value is their key.
  void FillByColumn(const KRN_BitSet& records, KRN_FieldSorter& sorter,
                    KRN_ProgressMeter& progress);
  // Lets the field make the keys of each record.
  void FillByRecord(const KRN_BitSet& records, KRN_FieldSorter& sorter,
                    KRN_ProgressMeter& progress);

  KRN_SecondaryIndex& mIndex;
  KRN_BaseField& mField;
};

}  // namespace korrindel

#pragma once

#include "engine/link/link.h"
#include "index/secondary/secondary_index.h"

namespace korrindel {

// Finds the partners of a record in an index whose keys are record numbers.
class ENG_IndexSearch : public ENG_LinkSearch {
 public:
  explicit ENG_IndexSearch(KRN_SecondaryIndex& index) : mIndex(index), mUse(index) {}

 protected:
  void CollectPartners(RecID record, KRN_ArraySet& partners) override {
    mIndex.AppendRecordsOf(KRN_AsKey(record), partners);
  }

 private:
  KRN_SecondaryIndex& mIndex;
  KRN_FileCloser mUse;
};

}  // namespace korrindel

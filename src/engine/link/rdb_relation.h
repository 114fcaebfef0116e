// An RDB link relates the records whose key fields hold equal values. It stores nothing, is in
// nobody's list of links, and lives as long as the query that made it.
//
// A NULL key links nothing, and neither do keys of different widths. Searching makes the key fields
// of the other branch Indexed for good.

#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/link/link.h"

namespace korrindel {

class KRN_BaseField;

// A key field of the first branch and its counterpart in the second. Either may be inherited, a
// method, or RecID.
struct ENG_FieldPair {
  KRN_BaseField& Get(ENG_Branch branch) const {
    return *(branch == ENG_Branch::First ? first : second);
  }

  KRN_BaseField* first;
  KRN_BaseField* second;
};

class ENG_RdbRelation final : public ENG_Link {
 public:
  ENG_RdbRelation(KRN_BaseField& first, KRN_BaseField& second) { AddFieldPair(first, second); }

  // From now on linked records must agree in these fields too, which belong to the same two base
  // objects, in the same order.
  void AddFieldPair(KRN_BaseField& first, KRN_BaseField& second) {
    mPairs.push_back({&first, &second});
  }
  std::span<const ENG_FieldPair> GetFieldPairs() const { return mPairs; }

  ENG_LinkType GetLinkType() const override { return ENG_LinkType::Rdb; }
  // Empty.
  const std::string& GetName() const override;
  ENG_BaseObject* GetBranchBaseObject(ENG_Branch branch) const override;
  // One when the branch's first key field is Unique.
  ENG_BranchInfo GetBranchInfo(ENG_Branch branch) const override;
  void SetBranchInfo(ENG_Branch /*branch*/, ENG_BranchInfo /*info*/) override {}
  // A link over several pairs of fields reports none.
  bool HasManySide() const override { return mPairs.size() == 1 && ENG_Link::HasManySide(); }

  std::unique_ptr<ENG_LinkSearch> PrepareSearch(ENG_Branch from) override;

  // These speak of stored pairs, of which it has none.
  bool LinkRecords(ENG_RecordPair /*pair*/) override { return true; }
  void UnlinkRecords(ENG_RecordPair /*pair*/) override {}
  uint32_t CountLinked(ENG_Branch /*from*/, RecID /*record*/) override { return 0; }
  std::unique_ptr<KRN_BitSet> FindAllLinked(ENG_Branch from) override;

 private:
  std::vector<ENG_FieldPair> mPairs;
};

}  // namespace korrindel

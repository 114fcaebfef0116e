#include "engine/link/rdb_relation.h"

#include <deque>

#include "engine/base_object.h"
#include "engine/link/key_lookup.h"

namespace korrindel {
namespace {

// Over several pairs of fields, one pair leads: it finds candidates, whose other keys are then
// compared. When it finds many, the others get their chance to find fewer and take the lead.
class KeySearch final : public ENG_LinkSearch {
 public:
  KeySearch(std::span<const ENG_FieldPair> pairs, ENG_Branch from) {
    for (const ENG_FieldPair& pair : pairs) {
      mMatches.emplace_back(pair.Get(from), pair.Get(ENG_Opposite(from)));
    }
    mLead = &mMatches.front();
  }

 private:
  static constexpr uint32_t kFewCandidates = 16;

  struct Match {
    Match(KRN_BaseField& from, KRN_BaseField& to) : reader(from), lookup(to) {}

    ENG_KeyReader reader;
    ENG_KeyLookup lookup;
    std::string_view key;  // of the record in hand
  };

  void CollectPartners(RecID record, KRN_ArraySet& partners) override {
    for (Match& match : mMatches) {
      const std::optional<std::string_view> key = match.reader.ReadKey(record);
      if (!key) return;
      match.key = *key;
    }
    mLead->lookup.FindRecords(mLead->key, partners);
    if (partners.GetCount() > mTolerated) ChooseLead(partners);
    for (Match& match : mMatches) {
      if (&match == mLead) continue;
      ENG_KeepOnly(partners, [&](RecID each) { return match.lookup.Holds(each, match.key); });
    }
  }

  void ChooseLead(KRN_ArraySet& candidates) {
    const Match* const previous = mLead;
    for (Match& match : mMatches) {
      if (&match == previous) continue;
      KRN_ArraySet others;
      match.lookup.FindRecords(match.key, others);
      if (others.GetCount() >= candidates.GetCount()) continue;
      candidates = std::move(others);
      mLead = &match;
    }
    mTolerated = kFewCandidates + 2 * candidates.GetCount();
  }

  std::deque<Match> mMatches;
  Match* mLead;
  uint32_t mTolerated = kFewCandidates;
};

}  // namespace

const std::string& ENG_RdbRelation::GetName() const {
  static const std::string kNoName;
  return kNoName;
}

ENG_BaseObject* ENG_RdbRelation::GetBranchBaseObject(ENG_Branch branch) const {
  return &ENG_GetBaseObjectOf(mPairs.front().Get(branch));
}

ENG_BranchInfo ENG_RdbRelation::GetBranchInfo(ENG_Branch branch) const {
  return {mPairs.front().Get(branch).IsUnique() ? ENG_RelType::One : ENG_RelType::Many};
}

std::unique_ptr<ENG_LinkSearch> ENG_RdbRelation::PrepareSearch(ENG_Branch from) {
  return std::make_unique<KeySearch>(mPairs, from);
}

std::unique_ptr<KRN_BitSet> ENG_RdbRelation::FindAllLinked(ENG_Branch /*from*/) { return nullptr; }

}  // namespace korrindel

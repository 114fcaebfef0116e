// A search over one base object: an OR of levels, each an AND of conditions on fields.

#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korrindel {

class KRN_BaseField;

struct ENG_FieldCondition {
  KRN_BaseField* field;
  std::string text;  // in the field search language
};

class ENG_SearchLevel {
 public:
  // Replaces an earlier condition on the same field. A field of a linked base object asks for the
  // records with a partner that meets the condition; that of any other base object is ignored.
  void SetCondition(KRN_BaseField& field, std::string_view text);
  std::span<const ENG_FieldCondition> GetConditions() const { return mConditions; }

 private:
  std::vector<ENG_FieldCondition> mConditions;
};

// It starts with one empty level.
class ENG_SearchSet {
 public:
  ENG_SearchLevel& AddLevel() { return mLevels.emplace_back(); }
  // Counts from 1. Null when there is no such level.
  ENG_SearchLevel* GetLevel(size_t n) { return n - 1 < mLevels.size() ? &mLevels[n - 1] : nullptr; }
  const std::deque<ENG_SearchLevel>& GetLevels() const { return mLevels; }

 private:
  std::deque<ENG_SearchLevel> mLevels{1};
};

}  // namespace korrindel

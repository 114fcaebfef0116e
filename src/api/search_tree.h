// How a search and a sort are described to a table. The fields must be bound.

#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korrindel {

class APX_Field;

struct APX_SearchCondition {
  APX_Field* field;
  std::string value;  // in the field search language
};

// Finds the records that meet all its conditions. Of several on one field, the last counts.
using APX_SearchLevel = std::vector<APX_SearchCondition>;

// Finds the records that any of its levels finds.
struct APX_SearchTree {
  // Counts from 1. Null when there is no such level.
  const APX_SearchLevel* GetLevel(size_t n) const {
    return n - 1 < levels.size() ? &levels[n - 1] : nullptr;
  }

  std::vector<APX_SearchLevel> levels;
};

struct APX_SortKey {
  APX_Field* field = nullptr;
  bool ascending = true;
};

}  // namespace korrindel

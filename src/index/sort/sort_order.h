#pragma once

#include <cstdint>
#include <vector>

namespace korrindel {

class KRN_BaseField;

// One key of a sort.
struct ENG_SortItem {
  uint16_t column = 0;  // the select item that is the key, from 1; 0 when `field` gives it
  bool ascending = true;
  KRN_BaseField* field = nullptr;
  uint32_t tableSlot = 0;  // the position of the field's table among a cursor's tables, from 0
};

// The first key sorts first.
using ENG_SortOrder = std::vector<ENG_SortItem>;

}  // namespace korrindel

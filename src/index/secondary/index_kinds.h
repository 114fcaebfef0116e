// The four kinds of index. They differ only in the layout of their pages.

#pragma once

#include <cstdint>

#include "index/secondary/secondary_index.h"

namespace korrindel {

// Keys of a fixed size, one record for each.
class KRN_SXUnique final : public KRN_SecondaryIndex {
 public:
  KRN_SXUnique(uint16_t ordinal, KRN_BaseField& field);
};

// Keys of a fixed size, any number of records for each.
class KRN_SXNotUnique final : public KRN_SecondaryIndex {
 public:
  KRN_SXNotUnique(uint16_t ordinal, KRN_BaseField& field);
};

// Texts and binary values.
class KRN_SXString final : public KRN_SecondaryIndex {
 public:
  KRN_SXString(uint16_t ordinal, KRN_BaseField& field, bool unique);
};

// Bytes. It never refuses a duplicate.
class KRN_SXOnBYTE final : public KRN_SecondaryIndex {
 public:
  KRN_SXOnBYTE(uint16_t ordinal, KRN_BaseField& field);
};

}  // namespace korrindel

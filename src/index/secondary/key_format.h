// What an index knows of its keys: their size, their order and their form in a foreign volume.
//
// The order is that of the field's CompareRawValues, but it is reached without a virtual call. A
// key of fixed size is mapped to an unsigned number, its ordinal, which sorts as the key does. For
// a text that sorts by bytes, its first eight bytes make a number that sorts as the text does or
// ties. Sorters and page searches work on those numbers and look at keys only to break ties.

#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "fields/keys.h"
#include "kernel/base/byte_order.h"
#include "kernel/base/field_type.h"
#include "kernel/base/types.h"
#include "kernel/text/language.h"

namespace korrindel {

class KRN_KeyFormat {
 public:
  // Texts without a language sort by bytes.
  KRN_KeyFormat(KRN_FieldType type, const KRN_Language* language);

  bool IsText() const { return mSize == 0; }
  // Of a fixed-size key; 0 for texts.
  uint32_t GetSize() const { return mSize; }
  uint32_t GetLength(KRN_Key key) const { return IsText() ? key[0] + 1 : mSize; }

  // Record numbers sort unsigned, but the directory files them by a signed first byte. So those
  // from 2^31 up lie before all others.
  bool WrapsAroundDirectory() const { return mWrapsAroundDirectory; }

  // Below 0, 0 or above 0.
  int Compare(KRN_Key a, KRN_Key b) const {
    if (!IsText()) {
      const uint64_t x = GetOrdinal(a);
      const uint64_t y = GetOrdinal(b);
      return (x > y) - (x < y);
    }
    return mLanguage->Compare(KRN_PascalText(a), KRN_PascalText(b));
  }

  // Requires a fixed-size key. The two zeros are equal, and so are all NaNs, which sort last.
  uint64_t GetOrdinal(KRN_Key key) const {
    switch (mSize) {
      case 1:
        return key[0];
      case 2:
        return KRN_Load<uint16_t>(key) ^ mSignBit;
      case 3:
        return KRN_LoadUInt24(key) ^ mSignBit;
      case 4:
        return mIsReal ? OrdinalOf<float, uint32_t>(key) : KRN_Load<uint32_t>(key) ^ mSignBit;
      default:
        return mIsReal ? OrdinalOf<double, uint64_t>(key) : KRN_Load<uint64_t>(key) ^ mSignBit;
    }
  }

  // Whether GetTextPrefix tells anything.
  bool IsBytewiseText() const { return IsText() && mLanguage->IsBytewise(); }

  // Bytes `offset` to `offset` + 7 of a text, padded with zeros, the first the most significant.
  static uint64_t GetTextPrefix(KRN_Key key, uint32_t offset = 0) {
    const uint32_t length = key[0];
    if (offset + 8 <= length) return KRN_Load<uint64_t>(key + 1 + offset, kBigEndian);
    uint64_t prefix = 0;
    for (uint32_t i = offset; i < length; ++i) {
      prefix |= uint64_t{key[1 + i]} << (56 - 8 * (i - offset));
    }
    return prefix;
  }

  // A number that never decreases as the key increases.
  uint64_t GetPrefix(KRN_Key key) const {
    if (!IsText()) return GetOrdinal(key);
    return mLanguage->IsBytewise() ? GetTextPrefix(key) : 0;
  }

  // A number that never decreases as (key, record) increases.
  uint64_t GetDigest(KRN_Key key, RecID record) const {
    return IsText() || mSize > 4 ? GetPrefix(key) : GetOrdinal(key) << 32 | record;
  }

  // Convert a key in place, from and to its form in a foreign volume.
  void SwapAfterRead(uint8_t* key) const;
  void SwapBeforeWrite(uint8_t* key) const;

 private:
  enum class ForeignForm : uint8_t { Same, Reversed, MacRoman };

  template <class Real, class Bits>
  static Bits OrdinalOf(KRN_Key key) {
    constexpr Bits kSign = Bits{1} << (8 * sizeof(Bits) - 1);
    const Real value = KRN_Load<Real>(key);
    if (std::isnan(value)) return std::numeric_limits<Bits>::max();
    const Bits bits = std::bit_cast<Bits>(value);
    return value < 0 ? ~bits : bits | kSign;
  }

  const KRN_Language* mLanguage;
  uint64_t mSignBit = 0;  // of a signed integer
  uint8_t mSize = 0;
  bool mIsReal = false;
  bool mWrapsAroundDirectory = false;
  ForeignForm mForeignForm = ForeignForm::Same;
};

}  // namespace korrindel

/*
 * Turns a field type into the few facts that key comparison works from: the size, the sign bit,
 * and whether keys are reals or record numbers. The constructor looks them up once in a table. The
 * swap methods then apply the foreign form found there to a key in place.
 */
#include "index/secondary/key_format.h"

#include <algorithm>

#include "kernel/base/error.h"
#include "kernel/text/mac_roman.h"

namespace korrindel {

KRN_KeyFormat::KRN_KeyFormat(KRN_FieldType type, const KRN_Language* language)
    : mLanguage(language != nullptr ? language : &KRN_GetDefaultLanguage()) {
  enum class Order : uint8_t { Unsigned, Signed, Real, Record, Text };
  struct Row {
    KRN_FieldType type;
    uint8_t size;
    Order order;
    ForeignForm foreignForm;
  };
  using Type = KRN_FieldType;
  // Size 0 marks keys that start with a length byte. Binary values are among them, but their bytes
  // are never converted as characters.
  static constexpr Row kRows[] = {
      {Type::Byte, 1, Order::Unsigned, ForeignForm::Same},
      {Type::Short, 2, Order::Signed, ForeignForm::Reversed},
      {Type::UShort, 2, Order::Unsigned, ForeignForm::Reversed},
      {Type::Medium, 3, Order::Signed, ForeignForm::Same},
      {Type::UMedium, 3, Order::Unsigned, ForeignForm::Same},
      {Type::Long, 4, Order::Signed, ForeignForm::Reversed},
      {Type::ULong, 4, Order::Unsigned, ForeignForm::Reversed},
      {Type::LLong, 8, Order::Signed, ForeignForm::Reversed},
      {Type::ULLong, 8, Order::Unsigned, ForeignForm::Reversed},
      {Type::Float, 4, Order::Real, ForeignForm::Reversed},
      {Type::Double, 8, Order::Real, ForeignForm::Reversed},
      {Type::Date, 4, Order::Signed, ForeignForm::Reversed},
      {Type::Time, 4, Order::Unsigned, ForeignForm::Reversed},
      {Type::DateTime, 8, Order::Signed, ForeignForm::Reversed},
      {Type::ObjectPtr, 4, Order::Record, ForeignForm::Reversed},
      {Type::TablePtr, 4, Order::Record, ForeignForm::Same},
      {Type::ID, 4, Order::Record, ForeignForm::Same},
      {Type::String, 0, Order::Text, ForeignForm::MacRoman},
      {Type::VarChar, 0, Order::Text, ForeignForm::MacRoman},
      {Type::Text, 0, Order::Text, ForeignForm::MacRoman},
      {Type::FixedBinary, 0, Order::Text, ForeignForm::Same},
      {Type::VarBinary, 0, Order::Text, ForeignForm::Same},
  };

  const Row* row = std::ranges::find(kRows, type, &Row::type);
  // Going on without a row would leave the size at 0, which passes for text.
  if (row == std::end(kRows)) throw xKRN_FieldError(KRN_Error::FieldNotIndexed);
  mSize = row->size;
  // Flipping the top bit makes signed values sort as unsigned ones: in two bytes, -1 goes from
  // 0xFFFF to 0x7FFF, and 0 becomes 0x8000, just above it.
  if (row->order == Order::Signed) mSignBit = uint64_t{1} << (8 * mSize - 1);
  mIsReal = row->order == Order::Real;
  mWrapsAroundDirectory = row->order == Order::Record;
  mForeignForm = row->foreignForm;
}

void KRN_KeyFormat::SwapAfterRead(uint8_t* key) const {
  if (mForeignForm == ForeignForm::Reversed) std::reverse(key, key + mSize);
  // The length byte stays as it is; only the characters after it are converted.
  if (mForeignForm == ForeignForm::MacRoman) KRN_ConvertMacToWin({key + 1, key[0]});
}

// Reversing twice restores a key, so numbers take the same step in both directions, and only texts
// need the opposite conversion.
void KRN_KeyFormat::SwapBeforeWrite(uint8_t* key) const {
  if (mForeignForm == ForeignForm::Reversed) std::reverse(key, key + mSize);
  if (mForeignForm == ForeignForm::MacRoman) KRN_ConvertWinToMac({key + 1, key[0]});
}

}  // namespace korrindel

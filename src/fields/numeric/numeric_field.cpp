#include "fields/numeric/numeric_field.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "fields/column_range.h"
#include "fields/column_reader.h"
#include "fields/expression.h"
#include "fields/numeric/integer_bounds.h"
#include "fields/numeric/integer_ranges.h"
#include "index/secondary/index_kinds.h"
#include "index/table/table.h"
#include "kernel/base/numeric.h"
#include "kernel/database/bit_set_file.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/number_text.h"

namespace korrindel {
namespace {

template <class Number>
constexpr bool kIsFloating = std::is_floating_point_v<typename Number::Value>;
template <class Number>
constexpr bool kIsSigned = std::is_signed_v<typename Number::Value>;
// Every value fits into an int32_t, through which texts and fractions are then converted.
template <class Number>
constexpr bool kIsSmall = Number::kSize < 3 || (Number::kSize <= 4 && kIsSigned<Number>);

constexpr uint32_t GetTextWidth(KRN_FieldType type) {
  switch (type) {
    using enum KRN_FieldType;
    case Byte:
      return 3;
    case UShort:
      return 5;
    case Short:
      return 6;
    case Medium:
    case UMedium:
      return 8;
    case ULong:
      return 10;
    case Long:
      return 11;
    case Double:
      return 50;
    default:
      return 20;
  }
}

template <class Number>
constexpr KRN_IntegerRange GetLimits() {
  constexpr KRN_WideInteger kCount = KRN_WideInteger{1} << 8 * Number::kSize;
  return kIsSigned<Number> ? KRN_IntegerRange{-kCount / 2, kCount / 2 - 1}
                           : KRN_IntegerRange{0, kCount - 1};
}

// Orders like the values. That of a UMedium is its fourth byte, which is always 0.
template <class Number>
uint8_t GetFirstKeyByte(KRN_Key key) {
  if (std::is_same_v<Number, KRN_UMedium>) return 0;
  return key[Number::kSize - 1] ^ (kIsSigned<Number> ? 0x80 : 0);
}

template <class Number, class From>
typename Number::Value ConvertNumber(From from) {
  using Value = typename Number::Value;
  if constexpr (kIsFloating<Number> || !std::is_floating_point_v<From>) {
    return static_cast<Value>(from);
  } else if constexpr (kIsSmall<Number>) {
    return static_cast<Value>(KRN_SaturateCast<int32_t>(from));
  } else if constexpr (std::is_same_v<Value, uint64_t>) {
    return from < 0 ? KRN_SaturateCast<int64_t>(from) : KRN_SaturateCast<uint64_t>(from);
  } else {
    return static_cast<Value>(KRN_SaturateCast<int64_t>(from));
  }
}

template <class Number>
auto ScanNumber(std::string_view text) {
  if constexpr (kIsFloating<Number>) {
    return KRN_ScanDouble(text);
  } else if constexpr (kIsSmall<Number>) {
    return KRN_ScanLong(text);
  } else if constexpr (Number::kSize < 8) {
    return KRN_ScanULong(text);
  } else if constexpr (kIsSigned<Number>) {
    return KRN_ScanLLongAnyBase(text);
  } else {
    return KRN_ScanULLong(text);
  }
}

template <class Number>
typename Number::Value ConvertField(const KRN_BaseField& source) {
  const ByteSpan bytes = source.GetValueBytes();
  if (KRN_IsStringKind(source.GetType())) {
    return ConvertNumber<Number>(ScanNumber<Number>(AsText(bytes)).value);
  }
  typename Number::Value value = 0;
  KRN_VisitNumberType(source.GetType(), [&](auto from) {
    value = ConvertNumber<Number>(decltype(from)::Load(bytes.data()));
  });
  return value;
}

// Between native order and that of the file, in either direction.
template <class Number>
void ConvertOrder(const KRN_EmbededFile& file, uint8_t* values, size_t count = 1) {
  if constexpr (Number::kSize != 3) {
    if (file.IsForeign()) KRN_SwapInPlace<typename Number::Value>(values, count);
  }
}

template <uint32_t kSize>
constexpr uint64_t GetSlotPosition(RecID record) {
  return uint64_t{record - 1} * kSize;
}

// Picks the slots straight out of the cache, which is asked once for each block.
template <uint32_t kSize>
void GatherSlots(KRN_File& file, std::span<const RecID> records, uint8_t* out) {
  ByteSpan block;
  uint64_t blockPosition = 0;
  for (const RecID record : records) {
    const uint64_t position = GetSlotPosition<kSize>(record);
    if (position < blockPosition || position - blockPosition + kSize > block.size()) {
      block = file.Borrow(position, kSize);
      blockPosition = position;
    }
    if (block.size() >= kSize) {
      std::memcpy(out, block.data() + (position - blockPosition), kSize);
    } else {
      file.ReadFrom(position, {out, kSize});  // it straddles two blocks, or the end of the file
      block = {};
    }
    out += kSize;
  }
}

}  // namespace

int32_t KRN_ReadFieldAsLong(const KRN_BaseField& source) {
  return ConvertField<KRN_Number<int32_t>>(source);
}

template <class Number, KRN_FieldType kType>
KRN_NumericField<Number, kType>::KRN_NumericField(std::string_view name, KRN_FieldType type,
                                                  KRN_FieldFlags flags)
    : KRN_BaseField(name, type, flags) {
  SetValueRoom(Number::kSize, Number::kSize);
}

template <class Number, KRN_FieldType kType>
KRN_NumericField<Number, kType>::KRN_NumericField(KRN_MirrorTag tag, KRN_NumericField& source)
    : KRN_BaseField(tag, source) {
  SetValueRoom(Number::kSize, Number::kSize);
}

template <class Number, KRN_FieldType kType>
uint32_t KRN_NumericField<Number, kType>::GetMaxLength() const {
  return GetTextWidth(kType);
}

namespace {

// Kept in the caller: a move reads one slot for each column, and the read itself is a few
// instructions where the block last used holds it.
template <class Number>
[[gnu::always_inline]] inline typename Number::Value ReadSlotOf(KRN_EmbededFile& file,
                                                                RecID record) {
  uint8_t slot[Number::kSize];
  file.ReadFrom(GetSlotPosition<Number::kSize>(record), slot);
  ConvertOrder<Number>(file, slot);
  return Number::Load(slot);
}

}  // namespace

template <class Number, KRN_FieldType kType>
auto KRN_NumericField<Number, kType>::ReadSlot(RecID record) const -> Value {
  return ReadSlotOf<Number>(*GetDescription().valueFile, record);
}

template <class Number, KRN_FieldType kType>
void KRN_NumericField<Number, kType>::WriteSlot(RecID record, Value value) {
  KRN_EmbededFile& file = *GetDescription().valueFile;
  uint8_t slot[Number::kSize];
  Number::Store(slot, value);
  ConvertOrder<Number>(file, slot);
  file.WriteTo(GetSlotPosition<Number::kSize>(record), slot);
}

template <class Number, KRN_FieldType kType>
void KRN_NumericField<Number, kType>::ReadValue(RecID record) {
  PutValue(ReadSlotOf<Number>(*GetDescription().valueFile, record));
}

// The general ReadRecord with what a number of a value file makes certain left out: the value
// holds no storage of its own, and its slot overwrites all of its bytes. The value itself is still
// the class's to read, since a class below this one may read it otherwise.
template <class Number, KRN_FieldType kType>
void KRN_NumericField<Number, kType>::ReadRecord(RecID record) {
  const KRN_FieldDescription& column = GetDescription();
  if (!column.valueFile || column.locked || IsMethod()) return KRN_BaseField::ReadRecord(record);
  SetCurrentRecord(record);
  SetChangedFlag(false);
  if (column.nullMap && column.nullMap->TestBit(record)) {
    DiscardValue();
    mValue.null = true;
    return;
  }
  mValue.null = false;
  ReadValue(record);
}

template <class Number, KRN_FieldType kType>
void KRN_NumericField<Number, kType>::WriteValue(RecID record) {
  WriteSlot(record, PeekValue());
}

template <class Number, KRN_FieldType kType>
void KRN_NumericField<Number, kType>::WriteValues(RecID first, ByteSpan values) {
  // A record number has no file: it is the record.
  if (!GetDescription().valueFile) return KRN_BaseField::WriteValues(first, values);
  KRN_EmbededFile& file = *GetDescription().valueFile;
  const uint64_t position = GetSlotPosition<Number::kSize>(first);
  if (Number::kSize == 1 || Number::kSize == 3 || !file.IsForeign()) {
    return file.WriteTo(position, values);
  }
  std::vector<uint8_t> swapped(values.begin(), values.end());
  ConvertOrder<Number>(file, swapped.data(), swapped.size() / Number::kSize);
  file.WriteTo(position, swapped);
}

template <class Number, KRN_FieldType kType>
void KRN_NumericField<Number, kType>::ReadValues(std::span<const RecID> records,
                                                 KRN_ValueBatch& batch) {
  const KRN_FieldDescription& column = GetDescription();
  uint8_t* values = batch.MakeRoom(records.size(), Number::kSize).data();
  GatherSlots<Number::kSize>(*column.valueFile, records, values);
  ConvertOrder<Number>(*column.valueFile, values, records.size());
  if (column.nullMap) column.nullMap->FindSetBits(records, [&](size_t i) { batch.SetNull(i); });
}

// The slots lie one after the other, so a run's values are lent by the block, and only a value that
// straddles two blocks is copied. Calls lend(ByteSpan values) with the bytes as the file holds
// them, in order.
template <class Number, class Lend>
void LendSlots(KRN_EmbededFile& file, RecID first, uint32_t count, Lend&& lend) {
  uint64_t position = GetSlotPosition<Number::kSize>(first);
  const uint64_t end = position + uint64_t{count} * Number::kSize;
  while (position < end) {
    const ByteSpan block = file.Borrow(position, Number::kSize);
    const uint64_t whole = std::min<uint64_t>(block.size(), end - position) / Number::kSize;
    if (whole != 0) {
      lend(block.first(whole * Number::kSize));
      position += whole * Number::kSize;
    } else {
      uint8_t slot[Number::kSize];
      file.ReadFrom(position, slot);  // it straddles two blocks, or the end of the file
      lend(ByteSpan(slot));
      position += Number::kSize;
    }
  }
}

// The same in native order, with visit(uint32_t offset, ByteSpan values) given the offset of the
// values' first record from `first`.
template <class Number, class Visitor>
void VisitSlots(KRN_EmbededFile& file, RecID first, uint32_t count, Visitor&& visit) {
  std::vector<uint8_t> swapped;
  uint32_t offset = 0;
  LendSlots<Number>(file, first, count, [&](ByteSpan values) {
    if (Number::kSize == 1 || Number::kSize == 3 || !file.IsForeign()) {
      visit(offset, values);
    } else {
      swapped.assign(values.begin(), values.end());
      ConvertOrder<Number>(file, swapped.data(), swapped.size() / Number::kSize);
      visit(offset, ByteSpan(swapped));
    }
    offset += static_cast<uint32_t>(values.size() / Number::kSize);
  });
}

// A stretch of records before the next NULL is given whole, without bits to test; elsewhere the
// null map is read a piece at a time, ahead of the values.
template <class Number, KRN_FieldType kType>
bool KRN_NumericField<Number, kType>::ReadValueRun(RecID first, uint32_t count,
                                                   const KRN_ValueRunVisitor& visit) {
  const KRN_FieldDescription& column = GetDescription();
  if (!column.valueFile) return false;
  VisitNullPieces(first, count, [&](uint32_t done, uint32_t size, const KRN_NullBits& nulls) {
    VisitSlots<Number>(*column.valueFile, first + done, size, [&](uint32_t at, ByteSpan values) {
      visit(done + at, values, KRN_NullBits{nulls.words, nulls.first + at});
    });
  });
  return true;
}

template <class Number, KRN_FieldType kType>
void KRN_NumericField<Number, kType>::AssignFrom(KRN_BaseField& source) {
  const bool refused = kType == KRN_FieldType::ULLong && KRN_IsRecordNumber(source.GetType());
  PutValue(refused ? 0 : ConvertField<Number>(source));
}

template <class Number, KRN_FieldType kType>
void KRN_NumericField<Number, kType>::ComputeValue(KRN_Expression& expression, RecID record) {
  if constexpr (kIsFloating<Number>) {
    PutValue(static_cast<Value>(expression.GetDouble(record)));
  } else if constexpr (Number::kSize < 4 || kIsSmall<Number>) {
    PutValue(static_cast<Value>(expression.GetLong(record)));
  } else {
    PutValue(static_cast<Value>(expression.GetLLong(record)));
  }
}

template <class Number, KRN_FieldType kType>
std::optional<std::string> KRN_NumericField<Number, kType>::ParseValueText(std::string_view& text) {
  const auto take = [&](auto scanned) {
    text.remove_prefix(scanned.length);
    return scanned.value;
  };
  if constexpr (kIsFloating<Number>) {
    return KRN_FormatDoubleBrief(take(KRN_ScanDouble(text))).ToString();
  } else if constexpr (kIsSmall<Number>) {
    return KRN_FormatSigned(static_cast<Value>(take(KRN_ScanLong(text)))).ToString();
  } else {
    return KRN_FormatUnsigned(take(KRN_ScanULong(text))).ToString();
  }
}

template <class Number, KRN_FieldType kType>
KRN_KeyDescriptor KRN_NumericField<Number, kType>::GetKeyByteFunction() const {
  if (kIsFloating<Number>) return {nullptr, 1};
  if (Number::kSize == 8) return {nullptr, 0};
  return {&GetFirstKeyByte<Number>, 256};
}

template <class Number, KRN_FieldType kType>
int KRN_NumericField<Number, kType>::CompareRawValues(KRN_Key a, KRN_Key b) const {
  return KRN_CompareNumbers(Number::Load(a), Number::Load(b));
}

template <class Number, KRN_FieldType kType>
std::optional<KRN_KeyBounds> KRN_NumericField<Number, kType>::MakeKeyBounds(
    const KRN_TextBounds& bounds, KRN_KeyBuffer& low, KRN_KeyBuffer& high) {
  const auto makeKey = [](KRN_KeyBuffer& buffer, auto number) -> KRN_Key {
    Number::Store(buffer.data(), static_cast<Value>(number));
    return buffer.data();
  };
  if constexpr (kIsFloating<Number>) {
    return bounds.Map(
        [&](std::string_view text, KRN_KeyBuffer& buffer) {
          return makeKey(buffer, KRN_ScanDouble(text).value);
        },
        low, high);
  } else {
    const std::optional<KRN_IntegerRange> range = KRN_NarrowRange(GetLimits<Number>(), bounds);
    if (!range) return std::nullopt;
    return KRN_KeyBounds{.low = bounds.low ? makeKey(low, range->low) : nullptr,
                         .high = bounds.high ? makeKey(high, range->high) : nullptr};
  }
}

namespace {

// The bounds of an index search as a range with both ends inclusive, or nothing when no value lies
// between them.
template <class Number, class Value = typename Number::Value>
std::optional<KRN_IntegerWithin<Value>> GetValuesWithin(const KRN_KeyBounds& bounds) {
  using Limits = std::numeric_limits<Value>;
  KRN_IntegerWithin<Value> within{Limits::min(), Limits::max()};
  if (bounds.low) {
    within.low = Number::Load(bounds.low);
    if (!bounds.lowInclusive && within.low++ == Limits::max()) return std::nullopt;
  }
  if (bounds.high) {
    within.high = Number::Load(bounds.high);
    if (!bounds.highInclusive && within.high-- == Limits::min()) return std::nullopt;
  }
  if (within.low > within.high) return std::nullopt;
  return within;
}

// The records of a range of a plain 32-bit integer field, marked a block at a time from its
// column: each value is compared (integer_ranges.h), the NULLs are cleared from the marks, and so
// are deleted records, whose values may lie in the range.
template <class Value>
class IntegerColumnRange final : public KRN_ColumnRange {
 public:
  IntegerColumnRange(KRN_BaseField& field, std::optional<KRN_IntegerWithin<Value>> within)
      : mColumn(field), mTable(*field.GetTable()), mWithin(within) {
    mHighest = mTable.GetHighestRecord();
    if (mTable.GetRecordCount() != mHighest) mExisting = mTable.GetAllRecords();
  }

  RecID GetHighestRecord() const override { return mHighest; }

  void Mark(RecID first, uint32_t count, std::span<uint64_t> words, KRN_ReadAhead* ahead) override {
    const size_t firstWord = (first - 1) / 64;
    const size_t wordCount = (size_t{count} + 63) / 64;
    std::fill_n(words.begin(), wordCount, 0);
    if (!mWithin || count == 0) return;
    mColumn.ReadRun(first, count, [&](uint32_t offset, ByteSpan values, const KRN_NullBits& nulls) {
      const auto size = static_cast<uint32_t>(values.size() / sizeof(Value));
      KRN_MarkIntegersWithin<Value>(values.data(), size, *mWithin, words, offset, ahead);
      if (!nulls.HasAny()) return;
      for (uint32_t i = 0; i < size; i += 64) {
        KRN_ClearBitsAt(words, size_t{offset} + i, nulls.ReadWord(i, size - i));
      }
    });
    if (!mExisting) return;
    const std::span<const uint64_t> existing = mExisting->GetWords();
    for (size_t i = 0; i < wordCount; ++i) {
      words[i] &= firstWord + i < existing.size() ? existing[firstWord + i] : 0;
    }
  }

 private:
  std::unique_ptr<KRN_BitSet> MakeEmptySet() const override { return mTable.MakeEmptySet(); }

  KRN_ColumnReader mColumn;
  const KRN_Table& mTable;
  const std::optional<KRN_IntegerWithin<Value>> mWithin;
  RecID mHighest = 0;
  std::unique_ptr<KRN_BitSet> mExisting;  // null where no record below the highest is deleted
};

}  // namespace

// Only the plain 32-bit integers: the classes that keep something else in the same bytes order
// their keys otherwise, and a method's values are not stored.
template <class Number, KRN_FieldType kType>
std::unique_ptr<KRN_ColumnRange> KRN_NumericField<Number, kType>::ReadRangeInColumn(
    const KRN_KeyBounds& bounds) {
  if constexpr (!std::is_integral_v<Value> || Number::kSize != 4) {
    return nullptr;
  } else {
    if (GetType() != kType || IsMethod() || !GetTable() || !GetDescription().valueFile)
      return nullptr;
    return std::make_unique<IntegerColumnRange<Value>>(*this, GetValuesWithin<Number>(bounds));
  }
}

template <class Number, KRN_FieldType kType>
std::unique_ptr<KRN_SecondaryIndex> KRN_NumericField<Number, kType>::NewIndexObject(bool unique) {
  if (kType == KRN_FieldType::Byte) return std::make_unique<KRN_SXOnBYTE>(GetFieldNumber(), *this);
  return KRN_BaseField::NewIndexObject(unique);
}

template class KRN_NumericField<KRN_Number<uint8_t>, KRN_FieldType::Byte>;
template class KRN_NumericField<KRN_Number<int16_t>, KRN_FieldType::Short>;
template class KRN_NumericField<KRN_Number<uint16_t>, KRN_FieldType::UShort>;
template class KRN_NumericField<KRN_Medium, KRN_FieldType::Medium>;
template class KRN_NumericField<KRN_UMedium, KRN_FieldType::UMedium>;
template class KRN_NumericField<KRN_Number<int32_t>, KRN_FieldType::Long>;
template class KRN_NumericField<KRN_Number<uint32_t>, KRN_FieldType::ULong>;
template class KRN_NumericField<KRN_Number<int64_t>, KRN_FieldType::LLong>;
template class KRN_NumericField<KRN_Number<uint64_t>, KRN_FieldType::ULLong>;
template class KRN_NumericField<KRN_Number<float>, KRN_FieldType::Float>;
template class KRN_NumericField<KRN_Number<double>, KRN_FieldType::Double>;

bool KRN_LocateNumberRun(const KRN_BaseField& field, RecID first, uint32_t count,
                         const KRN_SlotRunVisitor& visit) {
  const KRN_FieldDescription& column = field.GetDescription();
  if (field.IsMethod() || column.locked || !column.valueFile) return false;
  // A truth value's file holds bits, and a record number has no slots of its own.
  if (field.GetType() == KRN_FieldType::Boolean || KRN_IsRecordNumber(field.GetType())) {
    return false;
  }
  return KRN_VisitNumberType(field.GetType(), [&]<class Number>(Number) {
    uint32_t offset = 0;
    LendSlots<Number>(*column.valueFile, first, count, [&](ByteSpan values) {
      visit(offset, values);
      offset += static_cast<uint32_t>(values.size() / Number::kSize);
    });
  });
}

}  // namespace korrindel

// The fields that hold one number for each record.
//
// The value file has no header: the value of record n lies at (n - 1) x width, in the byte order of
// the volume. Three-byte values are low byte first in every volume.

#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "fields/base_field.h"
#include "fields/numeric/number_traits.h"

namespace korrindel {

// Assignment converts as machine types do: an integer keeps its low bytes, and a fraction is
// dropped. Searches, though, compare with the true value of a bound.
template <class Number, KRN_FieldType kType>
class KRN_NumericField : public KRN_BaseField {
 public:
  using Value = typename Number::Value;

  explicit KRN_NumericField(std::string_view name, KRN_FieldFlags flags = KRN_FieldFlags::None)
      : KRN_NumericField(name, kType, flags | KRN_FieldFlags::Stored) {}
  KRN_NumericField(KRN_MirrorTag tag, KRN_NumericField& source);

  // 0 for a null.
  Value GetValue() {
    PrepareValue();
    return PeekValue();
  }
  void SetValue(Value value) {
    PutValue(value);
    MarkAssigned();
  }

  // The number straight from its slot (see KRN_BaseField::ReadRecord).
  void ReadRecord(RecID record) override;
  uint32_t GetValueSize() const override { return Number::kSize; }
  uint32_t GetMaxLength() const override;
  std::optional<std::string> ParseValueText(std::string_view& text) override;
  KRN_KeyDescriptor GetKeyByteFunction() const override;
  int CompareRawValues(KRN_Key a, KRN_Key b) const override;
  std::optional<KRN_KeyBounds> MakeKeyBounds(const KRN_TextBounds& bounds, KRN_KeyBuffer& low,
                                             KRN_KeyBuffer& high) override;
  std::unique_ptr<KRN_ColumnRange> ReadRangeInColumn(const KRN_KeyBounds& bounds) override;

 protected:
  // For the classes that keep something else in the same bytes. The flags are taken as they are.
  KRN_NumericField(std::string_view name, KRN_FieldType type, KRN_FieldFlags flags);

  // The number alone, without regard to any flag.
  Value PeekValue() const { return Number::Load(mValue.bytes.data()); }
  void PutValue(Value value) { Number::Store(mValue.bytes.data(), value); }
  // What the value file holds for a record.
  Value ReadSlot(RecID record) const;
  void WriteSlot(RecID record, Value value);

  void ReadValue(RecID record) override;
  void WriteValue(RecID record) override;
  void WriteValues(RecID first, ByteSpan values) override;
  void ReadValues(std::span<const RecID> records, KRN_ValueBatch& batch) override;
  bool ReadValueRun(RecID first, uint32_t count, const KRN_ValueRunVisitor& visit) override;
  void AssignFrom(KRN_BaseField& source) override;
  void ComputeValue(KRN_Expression& expression, RecID record) override;
  std::unique_ptr<KRN_SecondaryIndex> NewIndexObject(bool unique) override;
};

using BF_BYTE = KRN_NumericField<KRN_Number<uint8_t>, KRN_FieldType::Byte>;
using BF_SHORT = KRN_NumericField<KRN_Number<int16_t>, KRN_FieldType::Short>;
using BF_USHORT = KRN_NumericField<KRN_Number<uint16_t>, KRN_FieldType::UShort>;
using BF_Medium = KRN_NumericField<KRN_Medium, KRN_FieldType::Medium>;
using BF_UMedium = KRN_NumericField<KRN_UMedium, KRN_FieldType::UMedium>;
using BF_LONG = KRN_NumericField<KRN_Number<int32_t>, KRN_FieldType::Long>;
using BF_ULONG = KRN_NumericField<KRN_Number<uint32_t>, KRN_FieldType::ULong>;
using BF_LLong = KRN_NumericField<KRN_Number<int64_t>, KRN_FieldType::LLong>;
using BF_ULLong = KRN_NumericField<KRN_Number<uint64_t>, KRN_FieldType::ULLong>;
using BF_FLOAT = KRN_NumericField<KRN_Number<float>, KRN_FieldType::Float>;
using BF_DOUBLE = KRN_NumericField<KRN_Number<double>, KRN_FieldType::Double>;

// Is given where the values of some records lie, one after the other from the first + offset on.
using KRN_SlotRunVisitor = std::function<void(uint32_t offset, ByteSpan values)>;

// Calls visit(uint32_t offset, ByteSpan values) with where the values of the `count` existing
// records from `first` on lie, in order, as ReadValueRun lends them, but with no look at the null
// map, so that NULLs lie among them as whatever their slots hold, and in the byte order of the
// volume: what asking for the values ahead needs, which reads none of them. Returns false, having
// called nothing, where the field keeps no such slots of numbers.
bool KRN_LocateNumberRun(const KRN_BaseField& field, RecID first, uint32_t count,
                         const KRN_SlotRunVisitor& visit);

// The number that a prepared field holds or whose text it holds, converted as for an assignment to
// a Long. 0 for the other types.
int32_t KRN_ReadFieldAsLong(const KRN_BaseField& source);

}  // namespace korrindel

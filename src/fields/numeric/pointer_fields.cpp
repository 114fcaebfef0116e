#include "fields/numeric/pointer_fields.h"

#include <algorithm>

#include "fields/column_reader.h"
#include "fields/numeric/integer_bounds.h"
#include "index/secondary/secondary_index.h"
#include "index/table/table.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {

KRN_KeyDescriptor KRN_RecordNumberField::GetKeyByteFunction() const {
  return {[](KRN_Key key) -> uint8_t { return key[3] ^ 0x80; }, 256};
}

F_ID::F_ID(std::string_view name)
    : KRN_RecordNumberField(name, KRN_FieldType::ID, KRN_FieldFlags::None) {}

KRN_FlagRules F_ID::GetFlagRules() const { return {.neverSet = KRN_FieldFlags::Indexed}; }

void F_ID::ReadRecord(RecID record) {
  const KRN_FieldDescription& column = GetDescription();
  if (column.locked || column.nullMap || IsMethod()) return KRN_BaseField::ReadRecord(record);
  SetCurrentRecord(record);
  SetChangedFlag(false);
  mValue.null = false;
  PutValue(record);
}

std::optional<std::string> F_ID::ParseValueText(std::string_view& /*text*/) { return std::nullopt; }

void F_ID::WriteValue(RecID record) {
  PutValue(record);
  mValue.null = false;
}

void F_ID::ReadValues(std::span<const RecID> records, KRN_ValueBatch& batch) {
  const MutableByteSpan room = batch.MakeRoom(records.size(), sizeof(RecID));
  std::copy_n(reinterpret_cast<const uint8_t*>(records.data()), room.size(), room.data());
}

std::unique_ptr<KRN_SecondaryIndex> F_ID::NewIndexObject(bool /*unique*/) { return nullptr; }

std::optional<KRN_KeyBounds> F_ID::MakeKeyBounds(const KRN_TextBounds& bounds, KRN_KeyBuffer& low,
                                                 KRN_KeyBuffer& high) {
  if (bounds.low && bounds.high && bounds.lowInclusive) {
    const bool startsAtZero =
        KRN_NarrowRange({0, 0}, KRN_TextBounds::Exactly(*bounds.low)).has_value();
    if (startsAtZero) return std::nullopt;
  }
  return KRN_RecordNumberField::MakeKeyBounds(bounds, low, high);
}

std::unique_ptr<KRN_BitSet> F_ID::FindRange(const KRN_KeyBounds& bounds) {
  int64_t first = 1;
  int64_t last = GetTable()->GetHighestRecord();
  if (bounds.low) first = int64_t{KRN_Load<RecID>(bounds.low)} + !bounds.lowInclusive;
  if (bounds.high) last = int64_t{KRN_Load<RecID>(bounds.high)} - !bounds.highInclusive;

  std::unique_ptr<KRN_BitSet> records = GetTable()->MakeEmptySet();
  if (first == last) {
    if (GetTable()->RecordExists(first)) records->SetBit(first);
  } else if (first < last) {
    records->SetRange(first, last);
    records->Intersect(*GetTable()->GetAllRecords());
  }
  return records;
}

std::unique_ptr<KRN_ArraySet> F_ID::FindRangeSorted(const KRN_KeyBounds& bounds) {
  const bool isClosed = bounds.low && bounds.high && bounds.lowInclusive && bounds.highInclusive;
  if (!isClosed || CompareRawValues(bounds.low, bounds.high) != 0) {
    return std::make_unique<KRN_ArraySet>(*FindRange(bounds));
  }
  auto found = std::make_unique<KRN_ArraySet>(1);
  const auto record = KRN_Load<RecID>(bounds.low);
  if (GetTable()->RecordExists(record)) found->Append(record);
  return found;
}

uint32_t F_ID::CountValue() { return GetTable()->RecordExists(PeekValue()) ? 1 : 0; }

BF_TablePTR::BF_TablePTR(std::string_view name, KRN_FieldType type, KRN_Table* target,
                         KRN_FieldFlags flags)
    : KRN_RecordNumberField(name, type, flags | KRN_FieldFlags::Stored | KRN_FieldFlags::Indexed),
      mTargetTable(target) {}

void BF_TablePTR::SetFromTable(const KRN_Table& table) { SetValue(table.GetCurrentRecord()); }

void BF_TablePTR::CopySettings(const KRN_BaseField& source) {
  if (const auto* pointer = dynamic_cast<const BF_TablePTR*>(&source)) {
    mTargetTable = pointer->mTargetTable;
  }
}

KRN_FlagRules BF_TablePTR::GetFlagRules() const {
  return {.neverSet = KRN_FieldFlags::Nullable, .neverCleared = KRN_FieldFlags::Indexed};
}

void BF_TablePTR::AssignFrom(KRN_BaseField& source) {
  const ByteSpan bytes = source.GetValueBytes();
  PutValue(0);
  std::copy_n(bytes.data(), std::min(bytes.size(), sizeof(RecID)), mValue.bytes.data());
}

}  // namespace korrindel

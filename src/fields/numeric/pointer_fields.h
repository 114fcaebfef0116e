// The fields whose values are record numbers.

#pragma once

#include "fields/numeric/numeric_field.h"

namespace korrindel {

// Record numbers compare as unsigned, but fill the first-byte directory as signed numbers do.
class KRN_RecordNumberField : public BF_ULONG {
 public:
  KRN_KeyDescriptor GetKeyByteFunction() const override;

 protected:
  using BF_ULONG::BF_ULONG;

  // As a method, it is always null.
  void ComputeValue(KRN_Expression& /*expression*/, RecID /*record*/) override {
    mValue.null = true;
  }
};

// The number of the record that the field stands on. It has no files and no index.
class F_ID final : public KRN_RecordNumberField {
 public:
  explicit F_ID(std::string_view name);
  F_ID(KRN_MirrorTag tag, F_ID& source) : KRN_RecordNumberField(tag, source) {}

  void SetFromField(KRN_BaseField& /*source*/) override {}
  // The record is the value: there is nothing to read.
  void ReadRecord(RecID record) override;
  std::optional<std::string> ParseValueText(std::string_view& text) override;

  std::unique_ptr<KRN_BitSet> FindRange(const KRN_KeyBounds& bounds) override;
  std::unique_ptr<KRN_ArraySet> FindRangeSorted(const KRN_KeyBounds& bounds) override;
  uint32_t CountValue() override;
  // A closed range that starts at 0 is empty.
  std::optional<KRN_KeyBounds> MakeKeyBounds(const KRN_TextBounds& bounds, KRN_KeyBuffer& low,
                                             KRN_KeyBuffer& high) override;

 private:
  KRN_FlagRules GetFlagRules() const override;
  void ReadValue(RecID record) override { PutValue(record); }
  void WriteValue(RecID record) override;
  void ReadValues(std::span<const RecID> records, KRN_ValueBatch& batch) override;
  std::unique_ptr<KRN_SecondaryIndex> NewIndexObject(bool unique) override;
};

// The number of a record of another table, or 0. Always Indexed, never Nullable.
class BF_TablePTR : public KRN_RecordNumberField {
 public:
  BF_TablePTR(std::string_view name, KRN_Table* target, KRN_FieldFlags flags = KRN_FieldFlags::None)
      : BF_TablePTR(name, KRN_FieldType::TablePtr, target, flags) {}
  BF_TablePTR(KRN_MirrorTag tag, BF_TablePTR& source)
      : KRN_RecordNumberField(tag, source), mTargetTable(source.mTargetTable) {}

  KRN_Table* GetTargetTable() const { return mTargetTable; }
  void SetTargetTable(KRN_Table* table) { mTargetTable = table; }
  // Points at the table's current record.
  void SetFromTable(const KRN_Table& table);
  // What an existing record holds. The current value stays as it is.
  RecID ReadPointer(RecID record) const {
    RequireKey();
    return ReadSlot(record);
  }

 protected:
  BF_TablePTR(std::string_view name, KRN_FieldType type, KRN_Table* target, KRN_FieldFlags flags);

  void CopySettings(const KRN_BaseField& source) override;
  KRN_FlagRules GetFlagRules() const override;
  // Takes the first four bytes of any value as they are.
  void AssignFrom(KRN_BaseField& source) override;

 private:
  KRN_Table* mTargetTable;
};

}  // namespace korrindel

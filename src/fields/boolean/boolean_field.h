// The value file of a Boolean field holds one bit for each record, and is its index as well: the
// field is always Indexed, has no index object, and answers a search by reading the file whole.

#pragma once

#include <cstdint>
#include <memory>

#include "fields/base_field.h"

namespace korrindel {

class KRN_BitSetFile;

// Never Unique and never Nullable.
class BF_BOOL final : public KRN_BaseField {
 public:
  explicit BF_BOOL(std::string_view name, KRN_FieldFlags flags = KRN_FieldFlags::None);
  BF_BOOL(KRN_MirrorTag tag, BF_BOOL& source);

  bool GetValue() {
    PrepareValue();
    return mValue.bytes[0] != 0;
  }
  void SetValue(bool value) {
    mValue.bytes[0] = value;
    MarkAssigned();
  }

  // Writes over the stored bits from the first record on, and flushes them. The file does not grow,
  // and the current value stays.
  void SetColumn(ByteSpan bits);

  // The existing records that hold the value, or one in the range. An array set is in record order.
  // Equal bounds count as inclusive, and different ones may stand in either order.
  std::unique_ptr<KRN_BitSet> FindBool(bool value);
  std::unique_ptr<KRN_ArraySet> FindBoolSorted(bool value);
  std::unique_ptr<KRN_BitSet> FindBoolRange(const KRN_KeyBounds& bounds);
  std::unique_ptr<KRN_ArraySet> FindBoolRangeSorted(const KRN_KeyBounds& bounds);

  uint32_t GetValueSize() const override { return 1; }
  uint32_t GetMaxLength() const override { return 5; }
  std::optional<std::string> ParseValueText(std::string_view& text) override;
  KRN_KeyDescriptor GetKeyByteFunction() const override;
  int CompareRawValues(KRN_Key a, KRN_Key b) const override;
  std::optional<KRN_KeyBounds> MakeKeyBounds(const KRN_TextBounds& bounds, KRN_KeyBuffer& low,
                                             KRN_KeyBuffer& high) override;
  std::unique_ptr<KRN_BitSet> FindRange(const KRN_KeyBounds& bounds) override;
  std::unique_ptr<KRN_ArraySet> FindRangeSorted(const KRN_KeyBounds& bounds) override;
  uint32_t CountValue() override;

 private:
  KRN_FlagRules GetFlagRules() const override;
  void ReadValue(RecID record) override;
  void WriteValue(RecID record) override;
  void AssignFrom(KRN_BaseField& source) override;
  void ComputeValue(KRN_Expression& expression, RecID record) override;
  void MakeValueFiles(KRN_FileID valueID, KRN_FileID secondID) override;
  void ResizeValueFilesNow(uint32_t recordCount) override;
  void CutValueFilesLater(uint32_t recordCount) override;
  std::unique_ptr<KRN_SecondaryIndex> NewIndexObject(bool unique) override;
  void ReclaimUnheld(RecID highest) override;
  bool DiagnoseRecordCount(std::string& details) override;

  KRN_BitSetFile* GetBitFile() const;
  std::unique_ptr<KRN_BitSet> ReadBits();
};

}  // namespace korrindel

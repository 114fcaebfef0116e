// A VarChar field behaves as a String field does, but keeps each text, without its terminator, as
// one item of a KRN_VarCharFile. The second file is that store's reference file.

#pragma once

#include <cstdint>
#include <memory>

#include "fields/text/string_field.h"

namespace korrindel {

class KRN_VarCharFile;

class BF_VarChar : public BF_STRING {
 public:
  static constexpr uint16_t kDefaultLength = 504;

  // Here and in SetMaxLength, a length above 32764 raises InvalidFieldLength.
  explicit BF_VarChar(std::string_view name, uint16_t maxLength = kDefaultLength,
                      KRN_FieldFlags flags = KRN_FieldFlags::None)
      : BF_VarChar(name, KRN_FieldType::VarChar, maxLength, flags) {}
  BF_VarChar(KRN_MirrorTag tag, BF_VarChar& source) : BF_STRING(tag, source) {}

  // Brings the pages of format 393 into the current layout, unless the field is locked.
  void ConvertOldPages();

  // The items as they are stored, when the volume keeps their characters and the field is neither
  // encrypted nor a VarBinary.
  std::unique_ptr<KRN_BitSet> FindInTexts(
      uint32_t length, const std::function<size_t(ByteSpan bytes, size_t from)>& find) override;

  void ReleaseRecordValue(RecID record) override;
  bool KeepsDeletedValues() const override { return true; }
  // Also puts the store's pages in order.
  void DefragmentIndex() override;

 protected:
  BF_VarChar(std::string_view name, KRN_FieldType type, uint16_t maxLength, KRN_FieldFlags flags);

  std::unique_ptr<BF_STRING> MakeResized(uint16_t length) const override;

  void ReadValue(RecID record) override;
  void ReadValues(std::span<const RecID> records, KRN_ValueBatch& batch) override;
  void WriteValue(RecID record) override;
  void MakeValueFiles(KRN_FileID valueID, KRN_FileID secondID) override;
  void ResizeValueFilesNow(uint32_t recordCount) override;
  void CutValueFilesLater(uint32_t recordCount) override;
  void ReclaimUnheld(RecID highest) override;
  void RecoverFiles() override;
  bool DiagnoseEmptyTable(std::string& details) override;
  bool DiagnoseRecordCount(std::string& details) override;

  // Null for a method field and for one that is not attached.
  KRN_VarCharFile* GetStore() const;
};

}  // namespace korrindel

// A Text field is a BLOB field whose data is a text without terminator, in Mac Roman on a foreign
// volume. Its key is the first 255 bytes; an empty text, like a null, has none, and the searches
// tell the two apart by the null map.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fields/blob/blob_field.h"
#include "fields/text/collated_field.h"

namespace korrindel {

extern template class KRN_CollatedField<BF_BLOB>;

// It can be made Indexed, Unique and Nullable once it is constructed. Its index accepts duplicates
// even then: only the table's check refuses them.
class BF_TEXT final : public KRN_CollatedField<BF_BLOB> {
 public:
  explicit BF_TEXT(std::string_view name, KRN_FieldFlags flags = KRN_FieldFlags::None)
      : KRN_CollatedField(name, KRN_FieldType::Text, flags) {}
  BF_TEXT(KRN_MirrorTag tag, BF_TEXT& source) : KRN_CollatedField(tag, source) {}

  void WriteData(ByteSpan data, uint32_t offset = 0) override;

  // The text itself, not a dump; nothing for a null. In XML it is hexadecimal all the same.
  std::optional<std::string> GetValueAsString(uint32_t maxLength = kUnlimitedLength) override;
  void SetString(std::string_view text) override { WriteData(AsBytes(UpToTerminator(text))); }
  std::optional<std::string> ParseValueText(std::string_view& text) override;
  KRN_Key GetRawValue(KRN_KeyBuffer& buffer) override;

  // In every search an empty text, which has no key, ranks below every other, and a null is none:
  // two empty bounds find the texts of size 0 that are not null.
  std::unique_ptr<KRN_BitSet> FindText(std::string_view text);
  std::unique_ptr<KRN_ArraySet> FindTextSorted(std::string_view text);
  std::unique_ptr<KRN_BitSet> FindTextRange(const KRN_TextBounds& bounds);
  std::unique_ptr<KRN_ArraySet> FindTextRangeSorted(const KRN_TextBounds& bounds);
  std::unique_ptr<KRN_BitSet> FindRange(const KRN_KeyBounds& bounds) override;
  std::unique_ptr<KRN_ArraySet> FindRangeSorted(const KRN_KeyBounds& bounds) override;
  std::unique_ptr<KRN_BitSet> FindPrefix(std::string_view prefix) override;

  std::string PeekAllData(uint32_t maxLength = kUnlimitedLength) override;

  RecID StoreSchema() override;
  void WriteStructure(KRN_FileStream& stream) const override;
  void ReadStructure(KRN_FileStream& stream) override;

 private:
  uint32_t PeekDataSize() override;
  uint32_t PeekData(MutableByteSpan buffer, uint32_t offset) override;

  KRN_FlagRules GetFlagRules() const override { return {}; }
  void ComputeValue(KRN_Expression& expression, RecID record) override;
  std::unique_ptr<KRN_SecondaryIndex> NewIndexObject(bool unique) override;
  std::vector<std::string> GetWordKeys() override;

  std::string_view GetComputed() const { return mValue.null ? std::string_view() : mComputed; }
  std::unique_ptr<KRN_BitSet> FindEmptyTexts();

  std::string mComputed;  // the text of a method field, whose reference is always 0
};

}  // namespace korrindel

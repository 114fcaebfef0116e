// A String field keeps each text in a slot of maximum length + 1 bytes, filled up with zeros. The
// slot of record n lies at (n - 1) x slot size. A foreign volume holds Mac Roman.
//
// In place of a text, a value may be raw: a little-endian 16-bit count and that many bytes. Nothing
// marks it as such, so whatever follows a text's terminator is kept as the value's tail.

#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "fields/text/collated_field.h"

namespace korrindel {

extern template class KRN_CollatedField<KRN_BaseField>;

// A value that is too long is cut, never refused.
class BF_STRING : public KRN_CollatedField<KRN_BaseField> {
 public:
  static constexpr uint16_t kDefaultLength = 20;

  explicit BF_STRING(std::string_view name, uint16_t maxLength = kDefaultLength,
                     KRN_FieldFlags flags = KRN_FieldFlags::None)
      : BF_STRING(name, KRN_FieldType::String, maxLength, flags) {}
  BF_STRING(KRN_MirrorTag tag, BF_STRING& source);

  // Empty for a null. It is terminated, and valid until the value changes.
  std::string_view GetText() {
    PrepareValue();
    return AsText(GetValueBytes());
  }
  // A zero byte ends the text.
  void SetCString(std::string_view text);
  // Loads the record, and writes what fits of its text and a terminator. Returns that length.
  uint32_t ReadText(RecID record, std::span<char> buffer);

  // The raw form, of at most maximum length - 2 bytes. GetBinary returns the count it copied.
  void SetBinary(ByteSpan bytes);
  uint16_t GetBinary(MutableByteSpan buffer);

  // Converts the stored values, cutting those that no longer fit. The field and its mirrors read
  // their current records again. A failure leaves the field as it was.
  void SetMaxLength(uint16_t length, bool store);

  uint32_t GetValueSize() const override { return mMaxLength + 1U; }
  uint32_t GetMaxLength() const override { return mMaxLength; }

  std::optional<std::string> GetValueAsString(uint32_t maxLength = kUnlimitedLength) override;
  char* GetString(std::span<char> buffer) override;
  void SetString(std::string_view text) override { SetCString(text); }
  std::optional<std::string> ParseValueText(std::string_view& text) override;
  KRN_Key GetRawValue(KRN_KeyBuffer& buffer) override;

  void LoadSchema(KRN_Schema& schema) override;
  RecID StoreSchema() override;
  void WriteStructure(KRN_FileStream& stream) const override;
  void ReadStructure(KRN_FileStream& stream) override;

 protected:
  BF_STRING(std::string_view name, KRN_FieldType type, uint16_t maxLength, KRN_FieldFlags flags);

  // An unattached field of the same class.
  virtual std::unique_ptr<BF_STRING> MakeResized(uint16_t length) const;

  void CopySettings(const KRN_BaseField& source) override;
  void ReadValue(RecID record) override;
  void WriteValue(RecID record) override;
  void AssignFrom(KRN_BaseField& source) override;
  void ComputeValue(KRN_Expression& expression, RecID record) override;
  std::vector<std::string> GetWordKeys() override;

  // The value's bytes without that of the last terminator, which is always zero.
  MutableByteSpan GetRoom() { return {mValue.bytes.data(), mMaxLength}; }
  // The text and its tail.
  MutableByteSpan GetUsedBytes() { return {mValue.bytes.data(), mValue.length + mValue.tail}; }
  // Makes the first `count` bytes of the room the value, and zeroes what is left of the last one.
  void KeepBytes(uint32_t count) {
    const MutableByteSpan used = GetUsedBytes();
    if (count < used.size()) std::fill(used.begin() + count, used.end(), 0);
    mValue.length = count;
    mValue.tail = 0;
  }
  // Replaces the value by what fits of the bytes, zeros included.
  void PutBytes(ByteSpan bytes);
  // Turns the bytes from the first zero on into the tail.
  void SplitOffTail();
  // Valid until the next call.
  ByteSpan ToMacRoman(ByteSpan text);

  uint64_t GetSlotOffset(RecID record) const { return uint64_t{record - 1} * GetValueSize(); }
  bool HasSchemaWidth() const override { return !KRN_IsVarCharKind(GetType()); }
  // The value file, for a read or a write of a slot. Raises DataFileError where its slots are of
  // another width than the field's.
  KRN_EmbededFile& GetSlotFile() const;

 private:
  void TakeMaxLength(uint16_t length);

  uint16_t mMaxLength = 0;
  std::vector<uint8_t> mRecoded;
};

}  // namespace korrindel

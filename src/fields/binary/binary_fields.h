// The fields that hold a short string of bytes with its length. Nothing is ever recoded.
//
// A FixedBinary slot is a 16-bit length in the volume's byte order and maximum length bytes. A
// VarBinary value is one item of a KRN_VarCharFile.

#pragma once

#include <cstdint>
#include <memory>

#include "fields/text/varchar_field.h"

namespace korrindel {

// Only Unique, or the constructor's flags, can give such a field an index. Its keys are those of a
// text, so they end at the first zero byte.
template <class Base>
class KRN_BinaryField : public Base {
 public:
  // Empty for a null. Valid until the value changes.
  ByteSpan GetData() {
    this->PrepareValue();
    return this->GetValueBytes();
  }
  // Cut to the maximum length.
  void SetData(ByteSpan data);

  // These three speak hexadecimal, and the first two give the empty text for a null. `maxLength`
  // counts bytes. A text that is not hexadecimal changes nothing.
  std::optional<std::string> GetValueAsString(uint32_t maxLength = kUnlimitedLength) override;
  std::optional<std::string> GetValueAsXMLString(uint32_t indent) override;
  void SetValueFromString(std::string_view text) override;
  // Keeps the bytes, and only marks the value as assigned.
  void SetString(std::string_view /*text*/) override { this->MarkAssigned(); }
  void SetRawValue(KRN_Key key) override { SetData(AsBytes(KRN_PascalText(key))); }

 protected:
  using Base::Base;

  KRN_FlagRules GetFlagRules() const override;
  void AssignFrom(KRN_BaseField& source) override;
};

extern template class KRN_BinaryField<BF_STRING>;
extern template class KRN_BinaryField<BF_VarChar>;

class BF_FixedBinary final : public KRN_BinaryField<BF_STRING> {
 public:
  explicit BF_FixedBinary(std::string_view name, uint16_t maxLength = kDefaultLength,
                          KRN_FieldFlags flags = KRN_FieldFlags::None)
      : KRN_BinaryField(name, KRN_FieldType::FixedBinary, maxLength, flags) {}
  BF_FixedBinary(KRN_MirrorTag tag, BF_FixedBinary& source) : KRN_BinaryField(tag, source) {}

  uint32_t GetValueSize() const override { return GetMaxLength() + sizeof(uint16_t); }

 private:
  std::unique_ptr<BF_STRING> MakeResized(uint16_t length) const override;
  void ReadValue(RecID record) override;
  void WriteValue(RecID record) override;
};

class BF_VarBinary final : public KRN_BinaryField<BF_VarChar> {
 public:
  explicit BF_VarBinary(std::string_view name, uint16_t maxLength = kDefaultLength,
                        KRN_FieldFlags flags = KRN_FieldFlags::None)
      : KRN_BinaryField(name, KRN_FieldType::VarBinary, maxLength, flags) {}
  BF_VarBinary(KRN_MirrorTag tag, BF_VarBinary& source) : KRN_BinaryField(tag, source) {}

  uint32_t GetValueSize() const override { return GetMaxLength(); }

 private:
  std::unique_ptr<BF_STRING> MakeResized(uint16_t length) const override;
  void ReadValue(RecID record) override;
  void WriteValue(RecID record) override;
};

}  // namespace korrindel

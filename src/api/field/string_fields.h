// The typed fields with a maximum length: texts and short binary values. A value that is too long
// is cut, never refused.

#pragma once

#include <cstdint>
#include <string_view>

#include "api/field/collated_field.h"
#include "api/field/field.h"
#include "fields/text/string_field.h"

namespace korrindel {

class APX_SizedField : public APX_Field {
 public:
  using Kernel = BF_STRING;
  static constexpr bool Covers(KRN_FieldType type) {
    return KRN_IsStringKind(type) || KRN_IsBinaryKind(type);
  }

  uint16_t GetMaxLength() const;
  // A bound field converts its stored values. First it destroys the cursors over its table, and
  // with them itself if it is a column. It raises before that for a read-only database, a missing
  // key, a length that the type does not allow, and (WrongFieldRef) a system table.
  void SetMaxLength(uint16_t length);

 protected:
  APX_SizedField(std::string_view name, KRN_FieldType type, uint16_t maxLength,
                 KRN_FieldFlags flags)
      : APX_Field(name, type, flags), mMaxLength(maxLength) {}

  void ApplySettings(KRN_BaseField& field) const override;
  void CopySettings(const KRN_BaseField& field) override;

 private:
  uint16_t mMaxLength;
};

class APX_String : public APX_CollatedField<APX_String, APX_SizedField> {
 public:
  static constexpr KRN_FieldType kType = KRN_FieldType::String;
  static constexpr uint16_t kDefaultLength = 20;
  static constexpr bool Covers(KRN_FieldType type) { return KRN_IsStringKind(type); }

  explicit APX_String(std::string_view name, uint16_t maxLength = kDefaultLength,
                      std::string_view language = {}, KRN_FieldFlags flags = KRN_FieldFlags::None)
      : APX_String(name, kType, maxLength, language, flags) {}

  // It is terminated, and valid until the value changes.
  std::string_view GetValue() {
    BF_STRING* field = GetKernelOf<APX_String>();
    return field ? field->GetText() : "";
  }
  // A zero byte ends the text.
  void SetValue(std::string_view text) {
    if (BF_STRING* field = GetKernelOf<APX_String>()) field->SetCString(text);
  }

  // In place of a text, the value may be up to maximum length - 2 bytes with their count. Reading
  // returns the number of bytes that it copied.
  uint16_t ReadRawData(MutableByteSpan buffer);
  void WriteRawData(ByteSpan data);

 protected:
  APX_String(std::string_view name, KRN_FieldType type, uint16_t maxLength,
             std::string_view language, KRN_FieldFlags flags)
      : APX_CollatedField(name, type, maxLength, flags) {
    // The field already has the default language.
    if (!language.empty()) SetLanguage(language);
  }
};

class APX_VarChar final : public APX_String {
 public:
  static constexpr KRN_FieldType kType = KRN_FieldType::VarChar;
  static constexpr uint16_t kDefaultLength = 504;
  static constexpr bool Covers(KRN_FieldType type) { return type == kType; }

  explicit APX_VarChar(std::string_view name, uint16_t maxLength = kDefaultLength,
                       std::string_view language = {}, KRN_FieldFlags flags = KRN_FieldFlags::None)
      : APX_String(name, kType, maxLength, language, flags) {}
};

// The operations of both binary types.
class APX_Binary : public APX_SizedField {
 public:
  static constexpr uint16_t kDefaultLength = 504;
  static constexpr bool Covers(KRN_FieldType type) { return KRN_IsBinaryKind(type); }

  // The length of the value; for a method field, the bound that its formula gives.
  uint32_t GetDataSize() const;
  // Valid until the value changes.
  ByteSpan GetValue();
  // Copies what fits, and returns the length of the whole value.
  uint16_t GetValue(MutableByteSpan buffer);
  void SetValue(ByteSpan data);

 protected:
  using APX_SizedField::APX_SizedField;
};

template <KRN_FieldType kFieldType>
class APX_BinaryOfType final : public APX_Binary {
 public:
  static constexpr KRN_FieldType kType = kFieldType;
  static constexpr bool Covers(KRN_FieldType type) { return type == kType; }

  explicit APX_BinaryOfType(std::string_view name, uint16_t maxLength = kDefaultLength,
                            KRN_FieldFlags flags = KRN_FieldFlags::None)
      : APX_Binary(name, kType, maxLength, flags) {}
};

using APX_FixedBinary = APX_BinaryOfType<KRN_FieldType::FixedBinary>;
using APX_VarBinary = APX_BinaryOfType<KRN_FieldType::VarBinary>;

}  // namespace korrindel

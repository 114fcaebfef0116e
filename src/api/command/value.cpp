/*
 * Writes a statement's value into a field. The kind of content picks the Write overload, and for a
 * text the field's type decides between storing the raw bytes and letting the field parse it.
 */
#include "api/command/value.h"

#include "fields/binary/binary_fields.h"
#include "fields/blob/blob_field.h"
#include "kernel/text/ascii.h"

namespace korrindel {
namespace {

void Write(KRN_BaseField& field, std::monostate /*null*/) { field.SetBlank(); }

void Write(KRN_BaseField& field, std::string_view text) {
  const KRN_FieldType type = field.GetType();
  if (KRN_IsBlobKind(type)) {
    static_cast<BF_BLOB&>(field).WriteData(AsBytes(text));
  } else if (type == KRN_FieldType::FixedBinary) {
    static_cast<BF_FixedBinary&>(field).SetData(AsBytes(text));
  } else if (type == KRN_FieldType::VarBinary) {
    static_cast<BF_VarBinary&>(field).SetData(AsBytes(text));
  } else {
    field.SetString(text);
  }
}

}  // namespace

APX_Value APX_Value::Bare(std::string_view text) {
  // Empty content holds the variant's first alternative, monostate, which stands for NULL.
  return APX_Value(KRN_EqualsNoCase(text, "null") ? Content() : Content(text));
}

void APX_Value::WriteTo(KRN_BaseField& field) const {
  std::visit([&](const auto& content) { Write(field, content); }, mContent);
}

}  // namespace korrindel

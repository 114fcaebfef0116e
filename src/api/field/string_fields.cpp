#include "api/field/string_fields.h"

#include <algorithm>

#include "api/base_object.h"
#include "api/data_base.h"
#include "engine/base_object.h"
#include "fields/binary/binary_fields.h"
#include "fields/expression.h"
#include "fields/varchar/varchar_file.h"

namespace korrindel {
namespace {

void CheckCanResize(const BF_STRING& field, const ENG_BaseObject& table, uint16_t length) {
  if (table.IsSystem()) throw xKRN_Exception(KRN_Error::WrongFieldRef);
  if (KRN_IsVarCharKind(field.GetType()) && length > KRN_VarCharFile::kMaxValueLength) {
    throw xKRN_FieldError(KRN_Error::InvalidFieldLength);
  }
  if (table.IsReadOnly()) throw xKRN_Exception(KRN_Error::SystemAccessDenied);
  field.RequireKey();
}

// The two kernel classes have the same operations, but no base that declares them.
template <class Use>
auto WithBinaryField(BF_STRING& field, Use use) {
  return field.GetType() == KRN_FieldType::FixedBinary ? use(static_cast<BF_FixedBinary&>(field))
                                                       : use(static_cast<BF_VarBinary&>(field));
}

}  // namespace

// ---- The maximum length

uint16_t APX_SizedField::GetMaxLength() const {
  const BF_STRING* field = GetKernelOf<APX_SizedField>();
  return field ? static_cast<uint16_t>(field->GetMaxLength()) : mMaxLength;
}

void APX_SizedField::SetMaxLength(uint16_t length) {
  BF_STRING* field = GetKernelOf<APX_SizedField>();
  if (!field || length == field->GetMaxLength()) {
    mMaxLength = length;
    return;
  }
  auto& table = static_cast<ENG_BaseObject&>(*field->GetOwner());
  auto& column = static_cast<BF_STRING&>(*field->GetDescription().fields.front());
  CheckCanResize(column, table, length);

  // This field may go with the cursors, and so may a table that is a cursor's own.
  const bool tableSurvives = !table.IsTemporary();
  APX_DataBase& database = GetOwner()->GetDataBase();
  database.DestroyCursorsOver(table);
  if (!tableSurvives) return;

  column.SetMaxLength(length, /*store=*/true);
  for (const auto& holder : database.GetBaseObjects()) {
    APX_Field* wrapper = holder->FindWrapper(column);
    if (auto* sized = wrapper ? wrapper->As<APX_SizedField>() : nullptr) sized->mMaxLength = length;
  }
}

void APX_SizedField::ApplySettings(KRN_BaseField& field) const {
  static_cast<BF_STRING&>(field).SetMaxLength(mMaxLength, /*store=*/false);
}

void APX_SizedField::CopySettings(const KRN_BaseField& field) {
  mMaxLength = static_cast<uint16_t>(field.GetMaxLength());
}

// ---- Texts

uint16_t APX_String::ReadRawData(MutableByteSpan buffer) {
  BF_STRING* field = GetKernelOf<APX_String>();
  return field ? field->GetBinary(buffer) : 0;
}

void APX_String::WriteRawData(ByteSpan data) {
  if (BF_STRING* field = GetKernelOf<APX_String>()) field->SetBinary(data);
}

// ---- Binary values

uint32_t APX_Binary::GetDataSize() const {
  const BF_STRING* field = GetKernelOf<APX_Binary>();
  if (!field) return 0;
  if (KRN_Expression* formula = field->GetExpression()) {
    return formula->GetLengthBound(field->GetCurrentRecord());
  }
  return field->GetFieldValue().length;
}

ByteSpan APX_Binary::GetValue() {
  BF_STRING* field = GetKernelOf<APX_Binary>();
  return field ? WithBinaryField(*field, [](auto& binary) { return binary.GetData(); })
               : ByteSpan();
}

uint16_t APX_Binary::GetValue(MutableByteSpan buffer) {
  const ByteSpan value = GetValue();
  std::copy_n(value.begin(), std::min(value.size(), buffer.size()), buffer.begin());
  return static_cast<uint16_t>(value.size());
}

void APX_Binary::SetValue(ByteSpan data) {
  if (BF_STRING* field = GetKernelOf<APX_Binary>()) {
    WithBinaryField(*field, [data](auto& binary) { binary.SetData(data); });
  }
}

}  // namespace korrindel

/*
 * Implements fields of raw bytes that are shown and entered as hexadecimal text. One template adds
 * this behaviour to the fixed and the variable string field. The fixed kind keeps a length and its
 * bytes in a slot, the variable kind passes its bytes to a store, and both refuse a stored value
 * longer than the field.
 */
#include "fields/binary/binary_fields.h"

#include "fields/binary/hex_value.h"
#include "fields/blob/blob_field.h"
#include "fields/varchar/varchar_file.h"
#include "kernel/base/error.h"

namespace korrindel {

template <class Base>
KRN_FlagRules KRN_BinaryField<Base>::GetFlagRules() const {
  // SetFlags strips these, so RequireIndex gives null for such a field and a range search finds an
  // empty set.
  return {.neverSet = KRN_FieldFlags::Indexed | KRN_FieldFlags::IndexByWords};
}

template <class Base>
void KRN_BinaryField<Base>::SetData(ByteSpan data) {
  this->PutBytes(data);
  this->MarkAssigned();
}

template <class Base>
void KRN_BinaryField<Base>::AssignFrom(KRN_BaseField& source) {
  if (source.GetType() == KRN_FieldType::BLOB || source.GetType() == KRN_FieldType::Text) {
    // The cast holds only for the two types just tested. The data is fetched up to this field's
    // own maximum.
    SetData(AsBytes(static_cast<BF_BLOB&>(source).PeekAllData(this->GetMaxLength())));
  } else {
    SetData(source.GetValueBytes());
  }
}

template <class Base>
std::optional<std::string> KRN_BinaryField<Base>::GetValueAsString(uint32_t maxLength) {
  const ByteSpan data = GetData();
  // The limit counts bytes, not digits: a maxLength of 2 dumps two bytes.
  return KRN_HexDump(data.first(std::min<size_t>(data.size(), maxLength)));
}

template <class Base>
std::optional<std::string> KRN_BinaryField<Base>::GetValueAsXMLString(uint32_t indent) {
  return KRN_HexElementContent(GetData(), indent);
}

template <class Base>
void KRN_BinaryField<Base>::SetValueFromString(std::string_view text) {
  // Text that does not convert leaves the old value in place and does not mark it as assigned.
  if (const auto data = KRN_HexToBytes(text)) SetData(*data);
}

// The member templates are defined here, so a further base class needs its own line.
template class KRN_BinaryField<BF_STRING>;
template class KRN_BinaryField<BF_VarChar>;

// ---- FixedBinary

std::unique_ptr<BF_STRING> BF_FixedBinary::MakeResized(uint16_t length) const {
  return std::make_unique<BF_FixedBinary>(GetName(), length);
}

void BF_FixedBinary::ReadValue(RecID record) {
  KRN_EmbededFile& file = GetSlotFile();
  const uint64_t slot = GetSlotOffset(record);
  const auto length = file.ReadNumber<uint16_t>(slot);
  // The check comes before any bytes are taken in: a length of 12 in a field of 10 throws.
  if (length > GetMaxLength()) throw xKRN_FieldError();
  KeepBytes(length);
  if (length != 0) file.ReadFrom(slot + sizeof length, GetUsedBytes());
}

void BF_FixedBinary::WriteValue(RecID record) {
  KRN_EmbededFile& file = GetSlotFile();
  const uint64_t slot = GetSlotOffset(record);
  file.WriteNumber<uint16_t>(slot, static_cast<uint16_t>(mValue.length));
  // The test is on the maximum, not the current length, so an empty value still writes its room.
  if (GetMaxLength() != 0) file.WriteTo(slot + sizeof(uint16_t), GetRoom());
}

// ---- VarBinary

std::unique_ptr<BF_STRING> BF_VarBinary::MakeResized(uint16_t length) const {
  return std::make_unique<BF_VarBinary>(GetName(), length);
}

void BF_VarBinary::ReadValue(RecID record) {
  const ByteSpan data = GetStore()->BorrowValue(record);
  if (data.size() > GetMaxLength()) throw xKRN_FieldError();
  PutBytes(data);
}

void BF_VarBinary::WriteValue(RecID record) { GetStore()->WriteValue(record, GetValueBytes()); }

}  // namespace korrindel

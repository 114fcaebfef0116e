/*
 * Passes the calls of the typed blob, text and picture fields to the kernel field that each is
 * bound to. Without one, reads give zero or an empty result and writes do nothing, so callers need
 * not test for a binding first. The segment size is the exception: it is kept here as well, handed
 * to a new kernel field by ApplySettings and taken over from an existing one by CopySettings.
 */
#include "api/field/blob_fields.h"

#include "kernel/sets/bit_set.h"

namespace korrindel {

// ---- Bytes

uint32_t APX_BLOB::GetDataSize() {
  BF_BLOB* field = GetKernelOf<APX_BLOB>();
  return field ? field->GetDataSize() : 0;
}

uint32_t APX_BLOB::ReadRawData(MutableByteSpan buffer, uint32_t offset) {
  BF_BLOB* field = GetKernelOf<APX_BLOB>();
  // A 0 does not tell an unbound field from a read that placed no bytes.
  return field ? field->ReadData(buffer, offset) : 0;
}

void APX_BLOB::WriteRawData(ByteSpan data, uint32_t offset) {
  if (BF_BLOB* field = GetKernelOf<APX_BLOB>()) field->WriteData(data, offset);
}

void APX_BLOB::ResizeData(uint32_t length) {
  if (BF_BLOB* field = GetKernelOf<APX_BLOB>()) field->ResizeData(length);
}

void APX_BLOB::DeleteData() {
  if (BF_BLOB* field = GetKernelOf<APX_BLOB>()) field->DeleteData();
}

void APX_BLOB::ReadFromFile(std::string_view path) {
  if (BF_BLOB* field = GetKernelOf<APX_BLOB>()) field->ReadFromFile(path);
}

void APX_BLOB::WriteToFile(std::string_view path) {
  if (const BF_BLOB* field = GetKernelOf<APX_BLOB>()) field->WriteToFile(path);
}

// ---- The segment size

uint32_t APX_BLOB::GetSegmentSize() const {
  const BF_BLOB* field = GetKernelOf<APX_BLOB>();
  return field ? field->GetSegmentSize() : mSegmentSize;
}

void APX_BLOB::SetSegmentSize(uint32_t size, bool store) {
  BF_BLOB* field = GetKernelOf<APX_BLOB>();
  if (field) field->SetSegmentSize(size, store);
  // Read back because the kernel field may raise the size. An unbound field keeps the size as
  // given, so GetSegmentSize can change once the field is bound.
  mSegmentSize = field ? field->GetSegmentSize() : size;
}

void APX_BLOB::ApplySettings(KRN_BaseField& field) const {
  // The cast is unchecked, so the field must be of a blob kind, as it is when MakeKernelField
  // creates it from this object's own type.
  static_cast<BF_BLOB&>(field).SetSegmentSize(mSegmentSize, /*store=*/false);
}

void APX_BLOB::CopySettings(const KRN_BaseField& field) {
  mSegmentSize = static_cast<const BF_BLOB&>(field).GetSegmentSize();
}

// ---- Texts

std::unique_ptr<KRN_BitSet> APX_Text::FindLike(std::string_view pattern, bool caseSensitive) {
  // Unbound gives null and not an empty set, so test the result before using it.
  return IsBound() ? GetKernelField()->FindLike(pattern, caseSensitive) : nullptr;
}

std::unique_ptr<KRN_BitSet> APX_Text::FindRegEx(std::string_view pattern, bool caseSensitive) {
  return IsBound() ? GetKernelField()->FindRegEx(pattern, caseSensitive) : nullptr;
}

// ---- Pictures

KRN_DIB APX_Picture::GetPicture() {
  BF_Picture* field = GetKernelOf<APX_Picture>();
  return field ? field->GetPicture() : KRN_DIB();
}

bool APX_Picture::SetPicture(const uint8_t* bitmap, uint16_t quality) {
  BF_Picture* field = GetKernelOf<APX_Picture>();
  // False means either that there is no kernel field or that it did not take the bitmap.
  return field && field->SetPicture(bitmap, quality);
}

KRN_PictureData APX_Picture::GetFormatedPict() {
  BF_Picture* field = GetKernelOf<APX_Picture>();
  return field ? field->ReadPictureData() : KRN_PictureData();
}

void APX_Picture::PutFormatedPict(uint16_t type, ByteSpan data) {
  if (BF_Picture* field = GetKernelOf<APX_Picture>()) field->WritePictureData(type, data);
}

}  // namespace korrindel

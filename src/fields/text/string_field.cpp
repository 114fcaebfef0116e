#include "fields/text/string_field.h"

#include <algorithm>
#include <cstring>

#include "fields/blob/blob_field.h"
#include "fields/expression.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/database.h"
#include "kernel/database/schema.h"
#include "kernel/text/mac_roman.h"
#include "kernel/text/value_text.h"
#include "kernel/volume/file_stream.h"

namespace korrindel {
namespace {

constexpr uint32_t kCountSize = sizeof(uint16_t);  // in front of a raw value

// The versions of the old structure stream that brought these items.
constexpr uint32_t kFormatWithLanguage = 2;
constexpr uint32_t kFormatWithWideLength = 292;

ByteSpan WithoutTrailingZeros(ByteSpan bytes) {
  // Nearly always the bytes are all zero, which comparing them with themselves shows fastest.
  if (bytes.empty()) return bytes;
  if (bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0)
    return {};
  return bytes.first(AsText(bytes).find_last_not_of('\0') + 1);
}

}  // namespace

BF_STRING::BF_STRING(std::string_view name, KRN_FieldType type, uint16_t maxLength,
                     KRN_FieldFlags flags)
    : KRN_CollatedField(name, type, flags | KRN_FieldFlags::Stored) {
  TakeMaxLength(maxLength);
}

BF_STRING::BF_STRING(KRN_MirrorTag tag, BF_STRING& source) : KRN_CollatedField(tag, source) {
  TakeMaxLength(source.mMaxLength);
}

// ---- Settings

void BF_STRING::TakeMaxLength(uint16_t length) {
  SetValueRoom(length + 1U, 0);
  mMaxLength = length;
}

void BF_STRING::CopySettings(const KRN_BaseField& source) {
  KRN_CollatedField::CopySettings(source);
  const auto length = static_cast<uint16_t>(source.GetMaxLength());
  if (length != mMaxLength) TakeMaxLength(length);
}

std::unique_ptr<BF_STRING> BF_STRING::MakeResized(uint16_t length) const {
  return std::make_unique<BF_STRING>(GetName(), length);
}

void BF_STRING::SetMaxLength(uint16_t length, bool store) {
  if (length == mMaxLength) return;
  const std::unique_ptr<BF_STRING> resized = MakeResized(length);
  resized->SetLanguage(*GetLanguage(), false);

  // The values of a method field are cut as they are computed, so they may also grow.
  AdoptSettings(*resized, length < mMaxLength || IsMethod());
  if (store) StoreProperty(KRN_SchemaKind::FieldMaxLength, length);
}

// ---- The value

void BF_STRING::PutBytes(ByteSpan bytes) {
  const size_t count = std::min<size_t>(bytes.size(), mMaxLength);
  if (count != 0) std::memmove(mValue.bytes.data(), bytes.data(), count);
  KeepBytes(static_cast<uint32_t>(count));
}

void BF_STRING::SplitOffTail() {
  const auto textLength = static_cast<uint32_t>(UpToTerminator(AsText(mValue.View())).size());
  mValue.tail = mValue.length - textLength;
  mValue.length = textLength;
}

void BF_STRING::SetCString(std::string_view text) {
  PutBytes(AsBytes(UpToTerminator(text.substr(0, mMaxLength))));
  MarkAssigned();
}

void BF_STRING::SetBinary(ByteSpan bytes) {
  std::vector<uint8_t> raw;
  if (mMaxLength >= kCountSize) {
    bytes = bytes.first(std::min<size_t>(bytes.size(), mMaxLength - kCountSize));
    raw.resize(kCountSize + bytes.size());
    KRN_Store<uint16_t>(raw.data(), static_cast<uint16_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), raw.begin() + kCountSize);
  }
  PutBytes(raw);
  SplitOffTail();
  MarkAssigned();
}

uint16_t BF_STRING::GetBinary(MutableByteSpan buffer) {
  PrepareValue();
  if (mMaxLength < kCountSize) return 0;
  const ByteSpan data = GetRoom().subspan(kCountSize);
  const auto count =
      std::min<size_t>({KRN_Load<uint16_t>(mValue.bytes.data()), data.size(), buffer.size()});
  std::copy_n(data.begin(), count, buffer.begin());
  return static_cast<uint16_t>(count);
}

void BF_STRING::AssignFrom(KRN_BaseField& source) {
  const KRN_FieldType type = source.GetType();
  if (KRN_IsStringKind(type)) {
    PutBytes(static_cast<BF_STRING&>(source).GetUsedBytes());
    SplitOffTail();
  } else if (KRN_IsBinaryKind(type)) {
    SetCString(AsText(source.GetValueBytes()));
  } else if (type == KRN_FieldType::Text) {
    SetCString(static_cast<BF_BLOB&>(source).PeekAllData(mMaxLength));
  } else {
    SetCString(KRN_FormatScalar(source.GetValueBytes(), type, GetFormatFor(source)));
  }
}

void BF_STRING::ComputeValue(KRN_Expression& expression, RecID record) {
  const std::span<char> buffer = AsMutableText(mValue.bytes);
  // The expression may have used any part of the buffer, also when it fails.
  const KRN_ScopeExit tidy([&] { std::fill(buffer.begin() + mValue.length, buffer.end(), 0); });
  const char* end = expression.GetStringToBuffer(record, buffer);
  mValue.length = static_cast<uint32_t>(
      KRN_IsBinaryKind(GetType()) ? end - buffer.data() : UpToTerminator(AsText(GetRoom())).size());
}

// ---- Records

KRN_EmbededFile& BF_STRING::GetSlotFile() const {
  const KRN_FieldDescription& column = GetDescription();
  if (column.unfitSlots) throw xKRN_DataFileError();
  return *column.valueFile;
}

void BF_STRING::ReadValue(RecID record) {
  KRN_EmbededFile& file = GetSlotFile();
  mValue.length = mMaxLength;  // so that a failed read leaves nothing behind the value
  file.ReadFrom(GetSlotOffset(record), mValue.bytes);
  mValue.bytes.back() = 0;
  SplitOffTail();
  mValue.tail =
      static_cast<uint32_t>(WithoutTrailingZeros(GetRoom().subspan(mValue.length)).size());
  if (file.IsForeign()) KRN_ConvertMacToWin(GetUsedBytes());
}

void BF_STRING::WriteValue(RecID record) {
  KRN_EmbededFile& file = GetSlotFile();
  file.WriteTo(GetSlotOffset(record), file.IsForeign() ? ToMacRoman(mValue.bytes) : mValue.bytes);
}

ByteSpan BF_STRING::ToMacRoman(ByteSpan text) {
  mRecoded.resize(text.size());
  KRN_ConvertWinToMac(text, mRecoded);
  return mRecoded;
}

uint32_t BF_STRING::ReadText(RecID record, std::span<char> buffer) {
  LoadRecord(record);
  return static_cast<uint32_t>(GetString(buffer) - buffer.data());
}

// ---- Text and keys

std::optional<std::string> BF_STRING::GetValueAsString(uint32_t maxLength) {
  const std::string_view text = GetText();
  if (ReadsAsNull()) return std::nullopt;
  return std::string(text.substr(0, maxLength));
}

char* BF_STRING::GetString(std::span<char> buffer) { return KRN_CopyTerminated(GetText(), buffer); }

std::optional<std::string> BF_STRING::ParseValueText(std::string_view& text) {
  const auto skipQuote = [&] {
    if (text.find_first_of(kQuotes) == 0) text.remove_prefix(1);
  };
  skipQuote();
  std::string value = TakeUpToQuote(text);
  skipQuote();
  return value;
}

KRN_Key BF_STRING::GetRawValue(KRN_KeyBuffer& buffer) {
  return IsNull() ? nullptr : MakeKey(AsText(GetValueBytes()), buffer);
}

std::vector<std::string> BF_STRING::GetWordKeys() { return MakeWordKeys(AsText(GetValueBytes())); }

// ---- Schema

void BF_STRING::LoadSchema(KRN_Schema& schema) {
  KRN_CollatedField::LoadSchema(schema);
  TakeMaxLength(
      static_cast<uint16_t>(schema.GetIntProperty(GetSchemaID(), KRN_SchemaKind::FieldMaxLength)));
}

RecID BF_STRING::StoreSchema() {
  const RecID item = KRN_CollatedField::StoreSchema();
  GetSchema()->SetIntProperty(item, KRN_SchemaKind::FieldMaxLength, mMaxLength);
  StoreLanguage(item);
  return item;
}

void BF_STRING::WriteStructure(KRN_FileStream& stream) const {
  KRN_CollatedField::WriteStructure(stream);
  stream.WriteValue<uint16_t>(mMaxLength);
  WriteLanguageWord(stream);
}

void BF_STRING::ReadStructure(KRN_FileStream& stream) {
  KRN_CollatedField::ReadStructure(stream);
  TakeMaxLength(KRN_LoadingFormatVersion < kFormatWithWideLength ? stream.ReadValue<uint8_t>()
                                                                 : stream.ReadValue<uint16_t>());
  if (KRN_LoadingFormatVersion >= kFormatWithLanguage) SkipLanguageWord(stream);
}

}  // namespace korrindel

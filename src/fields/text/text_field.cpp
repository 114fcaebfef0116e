/*
 * Gives BLOB data the behaviour of a text. The Peek methods convert Mac characters to Windows ones
 * on a foreign volume, and keys and words are built from what they return; WriteData converts the
 * other way. A method field takes its text from mComputed, which ComputeValue fills, so reads
 * branch on IsMethod first. An empty text has no key, so the range searches take keyed texts from
 * the base class and add the empty ones from a scan of the column.
 */
#include "fields/text/text_field.h"

#include "fields/column_reader.h"
#include "fields/expression.h"
#include "index/secondary/secondary_index.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/mac_roman.h"

namespace korrindel {
namespace {

// A missing bound is an open end, not an empty text, and gives false.
bool IsEmptyText(KRN_Key key) { return key && KRN_PascalText(key).empty(); }

// An empty text ranks below every other, and so lies within bounds that reach down to it.
bool AdmitsEmptyText(const KRN_KeyBounds& bounds) {
  // With no low bound and "b" as the high one, empty texts are admitted; with "a" as the low one
  // they are not.
  const bool fromBelow = !bounds.low || (IsEmptyText(bounds.low) && bounds.lowInclusive);
  // An empty high bound that is exclusive leaves nothing below it, not even the empty text.
  return fromBelow && (!IsEmptyText(bounds.high) || bounds.highInclusive);
}

bool AreBothEmpty(const KRN_KeyBounds& bounds) {
  return IsEmptyText(bounds.low) && IsEmptyText(bounds.high);
}

}  // namespace

// ---- The value

uint32_t BF_TEXT::PeekDataSize() {
  return IsMethod() ? static_cast<uint32_t>(GetComputed().size()) : BF_BLOB::PeekDataSize();
}

uint32_t BF_TEXT::PeekData(MutableByteSpan buffer, uint32_t offset) {
  if (IsMethod()) {
    // std::string::copy throws for an offset beyond the end, so such a read stops here.
    // GetComputed is empty for a null, which keeps text left in mComputed from being read.
    if (offset >= GetComputed().size()) return 0;
    return static_cast<uint32_t>(
        mComputed.copy(AsMutableText(buffer).data(), buffer.size(), offset));
  }
  const uint32_t count = BF_BLOB::PeekData(buffer, offset);
  // Converts in place, and just the bytes that were read; the rest of the buffer may be longer
  // than the data.
  if (GetByteOrder() == KRN_ByteOrder::Foreign) KRN_ConvertMacToWin(buffer.first(count));
  return count;
}

std::string BF_TEXT::PeekAllData(uint32_t maxLength) {
  if (IsMethod()) return std::string(GetComputed().substr(0, maxLength));
  std::string data = BF_BLOB::PeekAllData(maxLength);
  if (GetByteOrder() == KRN_ByteOrder::Foreign) KRN_ConvertMacToWin(AsMutableBytes(data));
  return data;
}

void BF_TEXT::WriteData(ByteSpan data, uint32_t offset) {
  // Declared outside the branch because `data` points into it until the base class has written.
  std::vector<uint8_t> recoded;
  if (GetByteOrder() == KRN_ByteOrder::Foreign) {
    recoded.resize(data.size());
    KRN_ConvertWinToMac(data, recoded);
    data = recoded;
  }
  BF_BLOB::WriteData(data, offset);
}

void BF_TEXT::ComputeValue(KRN_Expression& expression, RecID record) {
  mComputed = expression.GetString(record, kUnlimitedLength).value_or("");
}

std::optional<std::string> BF_TEXT::GetValueAsString(uint32_t maxLength) {
  std::string text = ReadAllData(maxLength);
  // The string alone cannot tell a null from an empty text, so the null test decides.
  if (ReadsAsNull()) return std::nullopt;
  return text;
}

std::optional<std::string> BF_TEXT::ParseValueText(std::string_view& text) {
  return TakeUpToQuote(text);
}

// ---- Keys

KRN_Key BF_TEXT::GetRawValue(KRN_KeyBuffer& buffer) {
  // A longer text is represented by its start alone, so texts that first differ after it share a
  // key.
  std::array<char, kMaxKeyTextLength> start{};
  const uint32_t count = PeekData(AsMutableBytes(start), 0);
  return count == 0 ? nullptr : MakeKey({start.data(), count}, buffer);
}

std::vector<std::string> BF_TEXT::GetWordKeys() { return MakeWordKeys(PeekAllData()); }

// Drops the unique flag: an index that refused equal keys would also refuse a different text with
// the same first 255 bytes.
std::unique_ptr<KRN_SecondaryIndex> BF_TEXT::NewIndexObject(bool /*unique*/) {
  return KRN_CollatedField::NewIndexObject(false);
}

// ---- Searches

std::unique_ptr<KRN_BitSet> BF_TEXT::FindEmptyTexts() {
  return KRN_ColumnReader(*this).FindRecords([](KRN_BaseField& text) {
    return !text.ReadsAsNull() && static_cast<BF_TEXT&>(text).PeekDataSize() == 0;
  });
}

std::unique_ptr<KRN_BitSet> BF_TEXT::FindRange(const KRN_KeyBounds& bounds) {
  if (AreBothEmpty(bounds)) return FindEmptyTexts();
  std::unique_ptr<KRN_BitSet> found = KRN_CollatedField::FindRange(bounds);
  if (AdmitsEmptyText(bounds)) found->Union(*FindEmptyTexts());
  return found;
}

// The empty texts come first, as they rank lowest.
std::unique_ptr<KRN_ArraySet> BF_TEXT::FindRangeSorted(const KRN_KeyBounds& bounds) {
  if (AreBothEmpty(bounds)) return std::make_unique<KRN_ArraySet>(*FindEmptyTexts());
  std::unique_ptr<KRN_ArraySet> keyed = KRN_CollatedField::FindRangeSorted(bounds);
  if (!AdmitsEmptyText(bounds)) return keyed;
  // Starting from the empty texts lets Append put the keyed records behind them in their own
  // order.
  auto found = std::make_unique<KRN_ArraySet>(*FindEmptyTexts());
  found->Append(keyed->GetEntries());
  return found;
}

// An empty prefix finds the empty texts, not every text.
std::unique_ptr<KRN_BitSet> BF_TEXT::FindPrefix(std::string_view prefix) {
  return prefix.empty() ? FindEmptyTexts() : KRN_CollatedField::FindPrefix(prefix);
}

std::unique_ptr<KRN_BitSet> BF_TEXT::FindText(std::string_view text) {
  return FindTextRange(KRN_TextBounds::Exactly(text));
}

std::unique_ptr<KRN_ArraySet> BF_TEXT::FindTextSorted(std::string_view text) {
  return FindTextRangeSorted(KRN_TextBounds::Exactly(text));
}

std::unique_ptr<KRN_BitSet> BF_TEXT::FindTextRange(const KRN_TextBounds& bounds) {
  return FindRangeByText(bounds);
}

std::unique_ptr<KRN_ArraySet> BF_TEXT::FindTextRangeSorted(const KRN_TextBounds& bounds) {
  KRN_KeyBuffer low;
  KRN_KeyBuffer high;
  // The keys are made in the two local buffers, which have to live until the search returns.
  return FindRangeSorted(MakeKeyBounds(bounds, low, high).value());
}

// ---- Schema

RecID BF_TEXT::StoreSchema() {
  const RecID item = KRN_CollatedField::StoreSchema();
  StoreLanguage(item);
  return item;
}

void BF_TEXT::WriteStructure(KRN_FileStream& stream) const {
  KRN_CollatedField::WriteStructure(stream);
  WriteLanguageWord(stream);
}

void BF_TEXT::ReadStructure(KRN_FileStream& stream) {
  KRN_CollatedField::ReadStructure(stream);
  // Steps over the word that WriteStructure puts after the base class's part. The two must stay in
  // step, or whatever is read next from the stream starts at the wrong place.
  SkipLanguageWord(stream);
}

}  // namespace korrindel

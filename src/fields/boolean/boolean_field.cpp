/*
 * Keeps a field's values as bits in a file, and answers searches from those same bits. A search
 * loads them as a set, inverts it when false is wanted, and intersects it with the table's
 * existing records. A range is first reduced to the values it admits: one of the two, both or
 * neither. The current value is a single byte, filled from the bit file or by assignment and
 * written back as one bit.
 */
#include "fields/boolean/boolean_field.h"

#include <algorithm>

#include "fields/column_reader.h"
#include "fields/expression.h"
#include "fields/numeric/numeric_field.h"
#include "index/secondary/secondary_index.h"
#include "index/table/table.h"
#include "kernel/database/bit_set_file.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/number_text.h"
#include "kernel/text/value_text.h"
#include "kernel/volume/data_file.h"

namespace korrindel {
namespace {

constexpr KRN_FieldFlags kForbiddenFlags = KRN_FieldFlags::Unique | KRN_FieldFlags::Nullable;

// With two different bounds each value is itself a bound, so only that bound's inclusive flag
// counts, whichever way round they stand. For low = true exclusive and high = false inclusive,
// true is out and false is in.
bool IsInRange(bool value, const KRN_KeyBounds& bounds) {
  const bool low = bounds.low && *bounds.low != 0;
  const bool high = bounds.high && *bounds.high != 0;
  if (bounds.low && bounds.high) {
    if (low == high) return value == low;
    return value == low ? bounds.lowInclusive : bounds.highInclusive;
  }
  // With one bound, the value that is not the bound lies on a fixed side of it: true is never
  // below a low bound, and false never above a high one.
  if (bounds.low) return value == low ? bounds.lowInclusive : value;
  if (bounds.high) return value == high ? bounds.highInclusive : !value;
  return true;
}

}  // namespace

// Forbidden flags are dropped here rather than refused, and Stored and Indexed are added whatever
// the caller passes.
BF_BOOL::BF_BOOL(std::string_view name, KRN_FieldFlags flags)
    : KRN_BaseField(name, KRN_FieldType::Boolean,
                    (flags & ~kForbiddenFlags) | KRN_FieldFlags::Stored | KRN_FieldFlags::Indexed) {
  SetValueRoom(1, 1);
  mValue.null = false;
}

BF_BOOL::BF_BOOL(KRN_MirrorTag tag, BF_BOOL& source) : KRN_BaseField(tag, source) {
  SetValueRoom(1, 1);
  mValue.null = false;
}

KRN_FlagRules BF_BOOL::GetFlagRules() const {
  return {.neverSet = kForbiddenFlags, .neverCleared = KRN_FieldFlags::Indexed};
}

// ---- Values

void BF_BOOL::AssignFrom(KRN_BaseField& source) {
  // Only the low byte of the number decides, so 256 gives false and 257 true.
  mValue.bytes[0] = static_cast<uint8_t>(KRN_ReadFieldAsLong(source)) != 0;
}

void BF_BOOL::ComputeValue(KRN_Expression& expression, RecID record) {
  mValue.bytes[0] = expression.GetLong(record) != 0;
}

// Takes the number off the front of the text and returns its low byte as text, so 300 becomes
// "44".
std::optional<std::string> BF_BOOL::ParseValueText(std::string_view& text) {
  const KRN_Scanned<int32_t> number = KRN_ScanLong(text);
  text.remove_prefix(number.length);
  return std::to_string(static_cast<uint8_t>(number.value));
}

// ---- The bit file

KRN_BitSetFile* BF_BOOL::GetBitFile() const {
  return static_cast<KRN_BitSetFile*>(GetDescription().valueFile.get());
}

void BF_BOOL::MakeValueFiles(KRN_FileID valueID, KRN_FileID /*secondID*/) {
  GetDescription().valueFile = std::make_unique<KRN_BitSetFile>(GetVolume(), valueID);
}

void BF_BOOL::ResizeValueFilesNow(uint32_t recordCount) {
  AssertNothingWaitsPast(recordCount);
  GetBitFile()->Resize(recordCount);
}

void BF_BOOL::CutValueFilesLater(uint32_t recordCount) { GetBitFile()->CutAfter(recordCount); }

void BF_BOOL::ReadValue(RecID record) { mValue.bytes[0] = GetBitFile()->TestBit(record); }

void BF_BOOL::WriteValue(RecID record) { GetBitFile()->SetBit(record, mValue.bytes[0] != 0); }

void BF_BOOL::SetColumn(ByteSpan bits) {
  RequireKey();
  KRN_BitSetFile* file = GetBitFile();
  if (!file) return;
  // What was derived from the old values is dropped before the bits change under it.
  DropSortMap();
  DropDependentIndexes();

  // Surplus bytes are ignored, and a shorter span leaves the later bits as they were.
  const size_t count = std::min<size_t>(bits.size(), file->GetByteCount());
  if (count != 0) file->WriteTo(0, bits.first(count));
  file->Flush();
}

// Of the two lengths that the records leave, the longer is kept.
void BF_BOOL::ReclaimUnheld(RecID highest) {
  if (IsLocked() || !GetBitFile()) return;
  const KRN_FileCloser open(*GetBitFile());
  if (!GetBitFile()->GetVolume().IsWritable()) return;
  // For a highest record of 16 the limit is 16 / 8 + 1 = 3 bytes, so files of 2 or 3 bytes stay
  // and one of 4 is resized.
  if (GetBitFile()->GetLength() > uint64_t{highest} / 8 + 1) ResizeFilesNow(highest);
}

bool BF_BOOL::DiagnoseRecordCount(std::string& details) {
  // Writing a record leaves the longer of the two lengths, and resizing the shorter.
  const uint64_t records = GetTable()->GetHighestRecord();
  // The two lengths differ only at multiples of 8: 16 records allow 3 or 2 bytes, while 17 give 3
  // both ways.
  const uint64_t expected = records / 8 + 1;
  if (HasValueFileLength(expected) || HasValueFileLength((records + 7) / 8)) return true;
  details += "(!) Table has " + std::to_string(records) +
             " physical records so Bool field must have length = " + std::to_string(expected) +
             " but it is = " + std::to_string(GetBitFile()->GetLength()) + "\n";
  return false;
}

// ---- Keys

KRN_KeyDescriptor BF_BOOL::GetKeyByteFunction() const {
  return {[](KRN_Key key) { return *key; }, 2};
}

int BF_BOOL::CompareRawValues(KRN_Key a, KRN_Key b) const { return std::clamp(*a - *b, -1, 1); }

std::optional<KRN_KeyBounds> BF_BOOL::MakeKeyBounds(const KRN_TextBounds& bounds,
                                                    KRN_KeyBuffer& low, KRN_KeyBuffer& high) {
  // Each key points into the caller's buffer, so `low` and `high` must outlive the bounds.
  const auto makeKey = [](std::string_view text, KRN_KeyBuffer& key) -> KRN_Key {
    KRN_ParseValue(key, KRN_FieldType::Boolean, text);
    return key.data();
  };
  return bounds.Map(makeKey, low, high);
}

std::unique_ptr<KRN_SecondaryIndex> BF_BOOL::NewIndexObject(bool /*unique*/) { return nullptr; }

// ---- Searches

// Includes deleted records whose bit was left set.
std::unique_ptr<KRN_BitSet> BF_BOOL::ReadBits() {
  RequireKey();
  // The values of such a field are taken record by record through the column reader, not from the
  // bit file.
  if (IsMethod()) {
    return KRN_ColumnReader(*this).FindRecords(
        [](KRN_BaseField& value) { return value.GetValueBytes()[0] != 0; });
  }
  std::unique_ptr<KRN_BitSet> bits = GetTable()->MakeEmptySet();
  if (bits->GetBitCount() != 0) {
    // The set and the file share one bit layout, so the bytes are read straight into the set.
    bits->FillBytes([this](MutableByteSpan bytes) { GetBitFile()->ReadFrom(0, bytes); });
  }
  return bits;
}

std::unique_ptr<KRN_BitSet> BF_BOOL::FindBool(bool value) {
  std::unique_ptr<KRN_BitSet> found = ReadBits();
  // Inverting also sets the bits of deleted records, so the intersection must come after it. If
  // records 1 and 3 exist, 2 is deleted and only 1 is true, inverting gives 2 and 3, and the
  // intersection leaves 3.
  if (!value) found->Invert();
  found->Intersect(*GetTable()->GetAllRecords());
  return found;
}

std::unique_ptr<KRN_ArraySet> BF_BOOL::FindBoolSorted(bool value) {
  return std::make_unique<KRN_ArraySet>(*FindBool(value));
}

std::unique_ptr<KRN_BitSet> BF_BOOL::FindBoolRange(const KRN_KeyBounds& bounds) {
  // Asked for here as well, because a range that admits both values or neither never reaches
  // ReadBits.
  RequireKey();
  const bool wantsTrue = IsInRange(true, bounds);
  if (wantsTrue != IsInRange(false, bounds)) return FindBool(wantsTrue);
  return wantsTrue ? GetTable()->GetAllRecords() : GetTable()->MakeEmptySet();
}

std::unique_ptr<KRN_ArraySet> BF_BOOL::FindBoolRangeSorted(const KRN_KeyBounds& bounds) {
  return std::make_unique<KRN_ArraySet>(*FindBoolRange(bounds));
}

std::unique_ptr<KRN_BitSet> BF_BOOL::FindRange(const KRN_KeyBounds& bounds) {
  return FindBoolRange(bounds);
}

// Orders the records by value, false before true, and by record within each value, unlike
// FindBoolRangeSorted. If 1 and 3 are true and 2 is false, an open range gives 2, 1, 3.
std::unique_ptr<KRN_ArraySet> BF_BOOL::FindRangeSorted(const KRN_KeyBounds& bounds) {
  auto found = std::make_unique<KRN_ArraySet>();
  for (const bool value : {false, true}) {
    if (IsInRange(value, bounds)) found->Append(FindBoolSorted(value)->GetEntries());
  }
  return found;
}

uint32_t BF_BOOL::CountValue() { return FindBool(GetValue())->GetCount(); }

}  // namespace korrindel

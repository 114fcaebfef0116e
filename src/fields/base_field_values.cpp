#include <algorithm>
#include <utility>

#include "fields/base_field.h"
#include "fields/column_reader.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/bit_set_file.h"

namespace korrindel {

// Only an unclaimed value needs discarding first: the new bytes are zeros anyway.
void KRN_BaseField::SetValueRoom(uint32_t room, uint32_t blankLength) {
  if (mValue.unclaimed) DiscardValue();
  mValue.bytes.Reset(room);
  mValue.length = mBlankLength = blankLength;
  mValue.tail = 0;
  mOldValue = {};
  mHasOldValue = false;
}

KRN_FieldValue KRN_BaseField::MakeBlankValue() const {
  return {.bytes = KRN_ValueBytes(mValue.bytes.size()), .length = mBlankLength};
}

void KRN_BaseField::DiscardValue() {
  const KRN_ScopeExit zero([this] {
    mValue.bytes.ZeroFront(mValue.length + mValue.tail);
    mValue.tail = 0;
    mValue.length = mBlankLength;
    mValue.unclaimed = false;
  });
  if (mValue.unclaimed) ReleaseValue();
}

void KRN_BaseField::SetBlank() {
  DiscardValue();
  mValue.null = true;
  mChanged = true;
}

void KRN_BaseField::SetFromField(KRN_BaseField& source) {
  source.PrepareValue();
  if (&source == this) return SetChangedFlag(true);
  if (source.IsNull()) return SetBlank();
  AssignFrom(source);
  MarkAssigned();
}

void KRN_BaseField::SetFieldValue(const KRN_FieldValue& value) {
  DiscardValue();
  const bool hasFixedWidth = mBlankLength != 0;
  const uint32_t used =
      std::min(value.length + value.tail, hasFixedWidth ? mBlankLength : GetMaxLength());
  std::copy_n(value.bytes.data(), used, mValue.bytes.data());
  if (!hasFixedWidth) {
    mValue.length = std::min(value.length, used);
    mValue.tail = used - mValue.length;
  }
  mValue.null = value.null;
  mChanged = true;
}

void KRN_BaseField::ReadRecord(RecID record) {
  const KRN_FieldDescription& column = *mDescription;
  SetCurrentRecord(record);
  if (IsMethod()) return;

  mChanged = false;
  const bool null = column.locked || (column.nullMap && column.nullMap->TestBit(record));
  // A number overwrites all of its bytes anyway.
  if (null || mBlankLength == 0 || mValue.unclaimed) DiscardValue();
  mValue.null = null;
  if (!null && HasSlots()) ReadValue(record);
}

void KRN_BaseField::LoadRecord(RecID record) {
  if (record != kNoRecord) return ReadRecord(record);
  mCurrentRecord = kNoRecord;
  mLacksRecord = true;
  SetBlank();
}

bool KRN_BaseField::ReadValueRun(RecID /*first*/, uint32_t /*count*/,
                                 const KRN_ValueRunVisitor& /*visit*/) {
  return false;
}

bool KRN_BaseField::ReadNullRun(RecID first, uint32_t count, const KRN_NullRunVisitor& visit) {
  if (IsMethod() || mDescription->locked || KRN_IsBlobKind(mType)) return false;
  VisitNullPieces(first, count, visit);
  return true;
}

// A stretch of records before the next NULL is given whole, without bits; elsewhere a piece's bits,
// 32 KiB, which stay in the processor's second-level cache while the visitor reads them: with a
// quarter of that, a sum over values from memory took a twentieth longer, its pieces each being
// found, copied and split at the value file's blocks four times as often. The words are the
// field's, kept from call to call so that a scan allocates them once, and lent for the call: a read
// of the same field from within the visitor finds none and takes its own.
void KRN_BaseField::VisitNullPieces(RecID first, uint32_t count, const KRN_NullRunVisitor& visit) {
  KRN_BitSetFile* const nullMap = mDescription->nullMap.get();
  if (!nullMap) return visit(0, count, {});
  std::vector<uint64_t> words = std::move(mNullWords);
  for (uint32_t done = 0; done < count;) {
    const uint32_t left = count - done;
    const RecID nextNull = nullMap->FindNext(first + done - 1, first + count - 1);
    const uint64_t clear = nextNull == kNoRecord ? left : uint64_t{nextNull} - (first + done);
    if (clear >= std::min(left, kNullPieceRecords)) {
      const auto size = static_cast<uint32_t>(std::min<uint64_t>(clear, left));
      visit(done, size, {});
      done += size;
      continue;
    }
    const uint32_t piece = std::min(left, kNullPieceRecords);
    nullMap->ReadBits(first + done, piece, words);
    visit(done, piece, KRN_NullBits{words, 0});
    done += piece;
  }
  mNullWords = std::move(words);
}

void KRN_BaseField::ReadValues(std::span<const RecID> records, KRN_ValueBatch& batch) {
  for (size_t i = 0; i < records.size(); ++i) {
    ReadRecord(records[i]);
    PrepareValue();
    batch.Append(GetValueBytes());
    if (IsNull()) batch.SetNull(i);
  }
}

void KRN_BaseField::WriteRecord(RecID record) {
  RequireKey();
  SetCurrentRecord(record);
  if (HasSlots()) WriteValue(record);
  if (KRN_BitSetFile* nullMap = mDescription->nullMap.get()) {
    PrepareValue();
    nullMap->SetBit(record, mValue.null);
  }
  mChanged = false;
}

void KRN_BaseField::WriteRecords(RecID first, ByteSpan values, std::span<const uint64_t> nulls) {
  RequireKey();
  SetCurrentRecord(kNoRecord);
  if (HasSlots()) WriteValues(first, values);
  if (KRN_BitSetFile* nullMap = mDescription->nullMap.get()) {
    nullMap->WriteBits(first, static_cast<uint32_t>(values.size() / GetValueSize()), nulls);
  }
  mChanged = false;
}

void KRN_BaseField::WriteValues(RecID first, ByteSpan values) {
  const uint32_t size = GetValueSize();
  RecID record = first;
  for (size_t at = 0; at < values.size(); at += size, ++record) {
    std::copy_n(values.data() + at, size, mValue.bytes.data());
    WriteValue(record);
  }
}

void KRN_BaseField::ReleaseRecordValue(RecID record) {
  if (mDescription->nullMap) mDescription->nullMap->SetBit(record, false);
}

void KRN_BaseField::SaveOldValue() {
  if (IsMethod()) return;
  mOldValue = mValue;
  mOldValue.unclaimed = false;
  mHasOldValue = true;
}

void KRN_BaseField::LoadOldValue() {
  if (IsMethod()) return;
  RequireKey();
  if (mOldValue.bytes.empty()) mOldValue = MakeBlankValue();

  const KRN_ValueRestorer keepChanged(mChanged);
  std::swap(mValue, mOldValue);
  const KRN_ScopeExit swapBack([this] { std::swap(mValue, mOldValue); });
  ReadRecord(mCurrentRecord);
  mHasOldValue = true;
}

bool KRN_BaseField::IsChanged() const {
  if (!mHasOldValue) return true;
  if (IsNullable() || KRN_IsBlobKind(mType)) {
    if (mValue.null || mOldValue.null) return mValue.null != mOldValue.null;
  }
  const auto whole = [](const KRN_FieldValue& value) {
    return AsText({value.bytes.data(), value.length + value.tail});
  };
  return whole(mValue) != whole(mOldValue);
}

void KRN_BaseField::ShowOldValue(bool show) {
  if (show == mShowsOldValue || (show && !(mChanged && mHasOldValue))) return;
  std::swap(mValue, mOldValue);
  mShowsOldValue = show;
}

}  // namespace korrindel

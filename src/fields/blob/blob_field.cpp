// The data of a BLOB field, and who holds its chains.

#include "fields/blob/blob_field.h"

#include <algorithm>

#include "fields/binary/hex_value.h"
#include "fields/blob/blob_file.h"
#include "fields/blob/chain_access.h"
#include "fields/blob/compressor.h"
#include "fields/column_reader.h"
#include "fields/expression.h"
#include "index/table/table.h"
#include "kernel/base/scope_exit.h"
#include "kernel/cache/cache.h"
#include "kernel/database/database_file.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/value_text.h"

namespace korrindel {
namespace {

constexpr KRN_FieldFlags kForbiddenFlags =
    KRN_FieldFlags::Indexed | KRN_FieldFlags::Unique | KRN_FieldFlags::Nullable;

}  // namespace

// The forbidden flags are dropped without an error, and Stored is always added. The compressor
// goes into the description, where every field of the column finds it.
BF_BLOB::BF_BLOB(std::string_view name, KRN_FieldType type, KRN_FieldFlags flags)
    : BF_ULONG(name, type, (flags & ~kForbiddenFlags) | KRN_FieldFlags::Stored) {
  if (HasFlags(KRN_FieldFlags::Compressed)) {
    GetDescription().compressor =
        std::make_unique<KRN_ZipCompressor>(KRN_ZipCompressor::kBestLevel);
  }
}

BF_BLOB::~BF_BLOB() {
  // The value is let go of here and not in a base class, whose destructor would no longer reach
  // the overrides of this one.
  const KRN_ScopeExit quietly([this] { DiscardValue(); });
}

KRN_FlagRules BF_BLOB::GetFlagRules() const { return {.neverSet = kForbiddenFlags}; }

void BF_BLOB::MakeValueFiles(KRN_FileID valueID, KRN_FileID secondID) {
  BF_ULONG::MakeValueFiles(valueID, secondID);
  GetDescription().secondFile =
      std::make_unique<KRN_BLOBFile>(GetVolume(true), secondID, mSegmentSize);
}

// The cast relies on MakeValueFiles, which puts a KRN_BLOBFile and nothing else into `secondFile`.
KRN_BLOBFile* BF_BLOB::GetStore() const {
  return static_cast<KRN_BLOBFile*>(GetDescription().secondFile.get());
}

KRN_ChainAccess BF_BLOB::OpenChains() const {
  return {*GetStore(), GetDescription().compressor.get()};
}

// ---- Reading

uint32_t BF_BLOB::GetDataSize() {
  PrepareValue();
  // A method field has no store, so for a plain BLOB PeekDataSize would give 0. A Text method
  // field takes the other path.
  if (IsMethod() && GetType() != KRN_FieldType::Text && GetExpression()) {
    return GetExpression()->GetLengthBound(GetCurrentRecord());
  }
  return PeekDataSize();
}

uint32_t BF_BLOB::ReadData(MutableByteSpan buffer, uint32_t offset) {
  PrepareValue();
  return PeekData(buffer, offset);
}

std::string BF_BLOB::ReadAllData(uint32_t maxLength) {
  PrepareValue();
  return PeekAllData(maxLength);
}

std::string BF_BLOB::PeekAllData(uint32_t maxLength) {
  return HasChain() ? OpenChains().ReadAll(PeekValue(), maxLength) : std::string();
}

uint32_t BF_BLOB::PeekDataSize() { return HasChain() ? OpenChains().GetSize(PeekValue()) : 0; }

uint32_t BF_BLOB::PeekData(MutableByteSpan buffer, uint32_t offset) {
  return HasChain() ? OpenChains().Read(PeekValue(), buffer, offset) : 0;
}

std::optional<std::string> BF_BLOB::GetValueAsString(uint32_t maxLength) {
  return KRN_HexDump(AsBytes(ReadAllData(maxLength)));
}

std::optional<std::string> BF_BLOB::GetValueAsXMLString(uint32_t indent) {
  return KRN_HexElementContent(AsBytes(ReadAllData()), indent);
}

// ---- Writing

void BF_BLOB::WriteData(ByteSpan data, uint32_t offset) {
  RequireKey();
  if (!GetStore()) return;
  KRN_ChainAccess chains = OpenChains();
  // The new chain is complete before TakeNewChain lets go of the old one, so a failure in Create
  // leaves the value as it was.
  if (offset == 0) return TakeNewChain(chains.Create(data));
  // A null refuses every offset but 0. An offset equal to the size is allowed and appends.
  if (!HasChain() || offset > chains.GetSize(PeekValue())) {
    throw xKRN_Exception(KRN_Error::OffsetPastEnd);
  }

  if (IsRewrittenWhole(chains)) {
    std::string whole = chains.ReadAll(PeekValue());
    // `replace` stops at the end of the text and appends the rest: 5 bytes written at offset 8 of
    // a 10-byte value overwrite 2, add 3 and give 13.
    whole.replace(offset, data.size(), AsText(data));
    return TakeNewChain(chains.Create(AsBytes(whole)));
  }
  // This may put a copy in place of the chain, so PeekValue must be read after it, not before.
  BeginChangeInPlace();
  GetStore()->WriteValue(data, PeekValue(), offset);
  MarkAssigned();
}

void BF_BLOB::ResizeData(uint32_t length) {
  RequireKey();
  if (!HasChain()) return;
  KRN_ChainAccess chains = OpenChains();
  if (length == chains.GetSize(PeekValue())) return;

  if (IsRewrittenWhole(chains)) {
    // The zeros are the extension: a value of 3 bytes resized to 5 fills the first three and
    // leaves two zeros. When cutting, the shorter buffer takes only the start.
    std::string whole(length, '\0');
    chains.Read(PeekValue(), AsMutableBytes(whole), 0);
    return TakeNewChain(chains.Create(AsBytes(whole)));
  }
  BeginChangeInPlace();
  GetStore()->ResizeValue(PeekValue(), length);
}

// A stream cannot be changed in place, nor can a plain chain take the place of one in a field
// that compresses.
bool BF_BLOB::IsRewrittenWhole(KRN_ChainAccess& chains) {
  return GetDescription().compressor || chains.IsCompressed(PeekValue());
}

void BF_BLOB::BeginChangeInPlace() {
  CopyIfHeldElsewhere(GetCurrentRecord(), GetStoredChain(GetCurrentRecord()));
  // An unclaimed chain is in no record's slot yet, so changing it alters nothing that an index was
  // built from.
  if (mValue.unclaimed) return;
  // The reference stays, so no update will learn what keys the record had.
  if (IsIndexed()) DropIndex();
  DropDependentIndexes();
}

void BF_BLOB::ReadFromFile(std::string_view path) {
  RequireKey();
  if (!GetStore()) return;
  // The store takes the file as it is. WriteData gives it the form of this field's values.
  KRN_ChainAccess plain(*GetStore(), nullptr);
  const uint32_t loaded = GetStore()->ReadFromDiskFile(path, 0);
  // Frees the temporary chain also when ReadAll raises. Otherwise its blocks would belong to no
  // value.
  KRN_ScopeExit release([&] { plain.Free(loaded); });
  const std::string data = plain.ReadAll(loaded);
  // Frees the temporary chain before WriteData makes the final one, so the store need not hold
  // both at once.
  release.RunNow();
  WriteData(AsBytes(data));
}

// An empty text is an empty value, which is not null.
void BF_BLOB::SetValueFromString(std::string_view text) {
  if (const auto data = KRN_HexToBytes(text)) WriteData(*data);
}

void BF_BLOB::SetRawValue(KRN_Key key) {
  const auto chain = KRN_Load<uint32_t>(key);
  // Discarding the chain that is already shown could free the very one the key names. When they
  // are equal, the field also keeps its claim, if it has one.
  if (chain != PeekValue()) DiscardValue();
  ShowChain(chain);
  SetChangedFlag(true);
}

void BF_BLOB::AssignFrom(KRN_BaseField& source) {
  const KRN_FieldType type = source.GetType();
  if (KRN_IsBlobKind(type)) {
    auto& blob = static_cast<BF_BLOB&>(source);
    // The chain numbers of another column refer to another store, so only the bytes can be taken
    // over.
    if (!SharesColumnWith(blob)) return WriteData(AsBytes(blob.PeekAllData()));
    DiscardValue();
    ShowChain(blob.PeekValue());
    // The claim moves with the chain. If both fields kept it, both would free the chain; the
    // source goes on showing it without holding it.
    mValue.unclaimed = std::exchange(blob.mValue.unclaimed, false);
  } else if (KRN_IsStringKind(type) || KRN_IsBinaryKind(type)) {
    WriteData(source.GetValueBytes());
  } else {
    WriteData(AsBytes(KRN_FormatScalar(source.GetValueBytes(), type, GetFormatFor(source))));
  }
}

// ---- Holding chains

void BF_BLOB::ShowChain(uint32_t chain) {
  // Sets the reference and the null state together, but not the claim, which is for the caller to
  // settle.
  PutValue(chain);
  mValue.null = chain == 0;
}

void BF_BLOB::TakeNewChain(uint32_t chain) {
  // Only a chain that the field itself held is let go of here. If it shows 12 from a record and
  // takes 40, `previous` is 0 and 12 stays the record's until WriteValue. If it then takes 55,
  // `previous` is 40.
  const uint32_t previous = std::exchange(mValue.unclaimed, true) ? PeekValue() : 0;
  PutValue(chain);
  MarkAssigned();
  LetGo(previous, std::nullopt);
}

void BF_BLOB::CopyIfHeldElsewhere(RecID record, uint32_t stored) {
  // A null has nothing to copy, and an unclaimed chain can go to the record as it is.
  if (PeekValue() == 0 || mValue.unclaimed) return;
  // The record's own chain may stay unless another slot names it too. Any other chain is copied: a
  // value read from record 5 and written to record 6 would otherwise leave both slots naming one
  // chain.
  if (PeekValue() == stored && !IsNamedBySlot(stored, record)) return;
  TakeNewChain(OpenChains().Copy(PeekValue()));
}

void BF_BLOB::ReleaseValue() {
  mValue.unclaimed = false;
  LetGo(PeekValue(), std::nullopt);
}

// `successor` is what the record that held the chain has now. An unclaimed chain has none.
void BF_BLOB::LetGo(uint32_t chain, std::optional<uint32_t> successor) {
  // Callers that pass a successor have already rewritten the record's slot. A slot that still
  // names the chain is therefore another record's, and no record needs to be excepted.
  if (chain == 0 || (successor && IsNamedBySlot(chain, kNoRecord))) return;
  BF_BLOB* heir = nullptr;
  ForEachColumnField([&](BF_BLOB& field) {
    if (&field == this || field.PeekValue() != chain) return;
    // A mirror that only read the old value moves on to the successor. One that was changed keeps
    // the chain and inherits it, as does any mirror showing an unclaimed chain. If there are
    // several, the last one becomes the holder.
    if (successor && !field.GetChangedFlag()) {
      field.ShowChain(*successor);
    } else {
      heir = &field;
    }
  });
  if (heir) {
    heir->mValue.unclaimed = true;
  } else if (successor && GetTable()) {
    KeepReplacedChain(chain);
  } else {
    OpenChains().Free(chain);
  }
}

// The slot on the disk names the chain until it is written back. Whichever field of the column
// frees them, since the one that replaced it may be gone by then.
void BF_BLOB::KeepReplacedChain(uint32_t chain) {
  KRN_FieldDescription& column = GetDescription();
  column.replacedChains.push_back(chain);
  const auto freeChains = [&column] {
    for (KRN_BaseField* field : column.fields) {
      if (KRN_IsBlobKind(field->GetType()))
        return static_cast<BF_BLOB&>(*field).FreeReplacedChains();
    }
  };
  KRN_EmbededFile& slots = *column.valueFile;
  slots.GetCache().RunWhenStored(slots, &column, KRN_PendingStep::Release, freeChains,
                                 [&column] { column.replacedChains.clear(); });
}

void BF_BLOB::FreeReplacedChains() {
  std::vector<uint32_t>& chains = GetDescription().replacedChains;
  // While the field is locked, the chains stay in the list for a later call.
  if (chains.empty() || !GetStore() || IsLocked()) return;
  KRN_ChainAccess access = OpenChains();
  // A chain leaves the list only after the attempt to free it, and one that is damaged does not
  // hold up the others.
  for (; !chains.empty(); chains.pop_back()) FreeQuietly(access, chains.back());
}

void BF_BLOB::FreeQuietly(KRN_ChainAccess& access, uint32_t chain) {
  try {
    access.Free(chain);
  } catch (const xKRN_Exception&) {
    // Its blocks are in no chain, which the diagnosis reports.
  }
}

// Drops the list and the pending step without freeing a block. The step is found by the address of
// the description, under which KeepReplacedChain registered it.
void BF_BLOB::ForgetReplacedValues() {
  KRN_FieldDescription& column = GetDescription();
  column.replacedChains.clear();
  if (column.valueFile && KRN_Cache::HasPendingActions(*column.valueFile)) {
    column.valueFile->GetCache().DropPendingActions(&column);
  }
}

bool BF_BLOB::IsNamedBySlot(uint32_t chain, RecID except) {
  std::optional<std::vector<uint32_t>>& shared = GetDescription().sharedChains;
  // `chain` and `except` matter to this first reading. The record letting go may have a new
  // reference in its slot already, so a chain that two slots named may now be found only once.
  if (!shared) shared = FindSharedChains(chain, except);
  // Chains outside the list are answered here without reading the slots. For the others the slots
  // are read again, as they may have changed since the list was made.
  if (!std::binary_search(shared->begin(), shared->end(), chain)) return false;
  for (RecID record = 1; record <= GetSlotCount(); ++record) {
    if (record != except && IsSlotHeld(record) && ReadSlot(record) == chain) return true;
  }
  return false;
}

std::vector<uint32_t> BF_BLOB::FindSharedChains(uint32_t chain, RecID except) {
  // A chain beyond the store cannot be freed, and counts for none.
  const KRN_FileCloser open(*GetStore());
  KRN_BitSet named(GetStore()->GetTotalBlockCount());
  std::vector<uint32_t> shared;
  for (RecID record = 1; record <= GetSlotCount(); ++record) {
    if (!IsSlotHeld(record)) continue;
    const uint32_t slot = ReadSlot(record);
    if (slot == 0 || slot > named.GetBitCount()) continue;
    // The second slot to name a chain puts it in the list, and so does each further one: slots 5,
    // 8, 5, 5 add 5 twice, which the steps below reduce to one.
    if (named.Contains(slot) || (slot == chain && record != except)) shared.push_back(slot);
    named.SetBit(slot);
  }
  // Both `unique` and the binary search in IsNamedBySlot need the order.
  std::sort(shared.begin(), shared.end());
  shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
  return shared;
}

RecID BF_BLOB::GetSlotCount() const {
  return static_cast<RecID>(GetDescription().valueFile->GetLength() / GetValueSize());
}

bool BF_BLOB::IsSlotHeld(RecID record) const {
  const KRN_Table& table = *GetDescription().fields.front()->GetTable();
  return table.RecordExists(record) || table.GetDataFile().KeepsDeletions(record, record);
}

std::vector<uint32_t> BF_BLOB::GetUnclaimedChains() const {
  std::vector<uint32_t> chains;
  ForEachColumnField([&](const BF_BLOB& field) {
    if (field.mValue.unclaimed) chains.push_back(field.PeekValue());
  });
  return chains;
}

// ---- Records

bool BF_BLOB::HasSlot(RecID record) const {
  // Records count from 1, so record 3 needs three whole slots in the file. The product is taken in
  // 64 bits, so that a high record number cannot wrap around and seem to fit.
  return uint64_t{record} * GetValueSize() <= GetDescription().valueFile->GetLength();
}

// A record that is being added holds nothing yet, whatever its slot was left with.
bool BF_BLOB::IsRecordStored(RecID record) const {
  return HasSlot(record) && GetDescription().fields.front()->GetTable()->RecordExists(record);
}

uint32_t BF_BLOB::GetStoredChain(RecID record) const {
  // The 0 for a record that is not stored makes LetGo do nothing, so leftovers in a slot are never
  // freed as its old value.
  return IsRecordStored(record) ? ReadSlot(record) : 0;
}

void BF_BLOB::ReadValue(RecID record) { ShowChain(ReadSlot(record)); }

void BF_BLOB::ReadValues(std::span<const RecID> records, KRN_ValueBatch& batch) {
  BF_ULONG::ReadValues(records, batch);
  for (size_t i = 0; i < records.size(); ++i) {
    if (batch.Get<uint32_t>(i) == 0) batch.SetNull(i);
  }
}

// The order matters. The old reference is read before the slot is overwritten, and the claim ends
// only once the slot names the chain, so a failed write leaves the field its holder. The old chain
// goes last: with 12 stored and 40 shown, LetGo must no longer find this record's slot naming 12.
void BF_BLOB::WriteValue(RecID record) {
  const uint32_t stored = GetStoredChain(record);
  CopyIfHeldElsewhere(record, stored);
  WriteSlot(record, PeekValue());
  mValue.unclaimed = false;
  if (stored != PeekValue()) LetGo(stored, PeekValue());
}

// Empties only the field's current value. The slot keeps its reference until ReleaseRecordValue.
void BF_BLOB::DeleteRecordValue(RecID /*record*/) {
  if (!GetStore()) return;
  DiscardValue();
  ShowChain(0);
}

void BF_BLOB::ReleaseRecordValue(RecID record) {
  RequireKey();
  if (!GetStore()) return;
  const uint32_t stored = ReadSlot(record);
  WriteSlot(record, 0);
  // The 0 is a successor, unlike nullopt: mirrors that merely read the record become null, and the
  // chain is kept until the slots are stored.
  LetGo(stored, 0);
}

void BF_BLOB::TakeBackRecordValue(RecID record) {
  RequireKey();
  if (!GetStore()) return;
  const uint32_t stored = ReadSlot(record);
  if (stored != PeekValue()) {
    DeleteRecordValue(record);
    ReleaseRecordValue(record);
    return;
  }
  // There is no LetGo here, since the field shows this chain and takes it back. A stored 0 leaves
  // nothing to hold.
  WriteSlot(record, 0);
  mValue.unclaimed = stored != 0;
}

}  // namespace korrindel

// The segment size and the compression of a BLOB field, and their place in the schema.

#include <algorithm>

#include "fields/blob/blob_field.h"
#include "fields/blob/blob_file.h"
#include "fields/blob/chain_access.h"
#include "fields/blob/compressor.h"
#include "index/table/table.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/database.h"
#include "kernel/database/schema.h"
#include "kernel/sets/bit_set.h"
#include "kernel/volume/file_stream.h"

namespace korrindel {
namespace {

constexpr KRN_FieldFlags kCompressed = KRN_FieldFlags::Compressed;
constexpr int16_t kLevel = KRN_ZipCompressor::kBestLevel;
constexpr uint32_t kFormatWithSegmentSize = 292;

}  // namespace

void BF_BLOB::SetSegmentSize(uint32_t size, bool store) {
  mSegmentSize = std::max(size, kMinSegmentSize);
  SpreadSettings();
  if (store) StoreProperty(KRN_SchemaKind::FieldSegment, KRN_FormatUnsigned(mSegmentSize));
}

void BF_BLOB::CopySettings(const KRN_BaseField& source) {
  mSegmentSize = static_cast<const BF_BLOB&>(source).mSegmentSize;
}

// ---- Compression

void BF_BLOB::SetFlags(KRN_FieldFlags mask, bool store) {
  BF_ULONG::SetFlags(mask & ~kCompressed, store);
  if (KRN_HasAny(mask, kCompressed)) SwitchCompression(true, kLevel, store);
}

void BF_BLOB::ClearFlags(KRN_FieldFlags mask, bool store) {
  BF_ULONG::ClearFlags(mask & ~kCompressed, store);
  if (KRN_HasAny(mask, kCompressed)) SwitchCompression(false, kLevel, store);
}

void BF_BLOB::SetCompression(int16_t level, bool store) {
  SwitchCompression(HasFlags(kCompressed), level, store);
}

// The old chains stay until the new ones are written and the schema is changed, so that there is a
// way back from every failure. Chains that deletions and updates let go of go first: no record
// names them, and a mirror that still shows one would read it in the wrong form.
void BF_BLOB::SwitchCompression(bool on, int16_t level, bool store) {
  std::unique_ptr<KRN_Compressor>& compressor = GetDescription().compressor;
  if (on == (compressor != nullptr)) return;
  if (GetTable()) GetTable()->StoreWhatWaits();
  std::unique_ptr<KRN_Compressor> next = on ? std::make_unique<KRN_ZipCompressor>(level) : nullptr;

  std::vector<ChainCopy> copies;
  KRN_ScopeExit undo([&] { DiscardCopies(copies); });
  if (GetStore() && GetStore()->Exists()) CopyAllValues(next.get(), copies);
  if (on && store) StoreProperty(KRN_SchemaKind::FieldCompression, level);
  if (on) {
    BF_ULONG::SetFlags(kCompressed, store);
  } else {
    BF_ULONG::ClearFlags(kCompressed, store);
  }
  undo.Disarm();

  compressor = std::move(next);
  DiscardOriginals(copies);
}

// Writes every value anew, through `compressor` or plain, and points the records to the copies.
// `copies` lists what has been done, also after a failure.
void BF_BLOB::CopyAllValues(KRN_Compressor* compressor, std::vector<ChainCopy>& copies) {
  RequireKey();
  KRN_ChainAccess from = OpenChains();
  KRN_ChainAccess to(*GetStore(), compressor);
  const auto copy = [&](RecID record, uint32_t chain) {
    if (chain != 0) copies.push_back({record, chain, to.Create(AsBytes(from.ReadAll(chain)))});
  };
  GetTable()->GetAllRecords()->ForEach([&](RecID record) { copy(record, ReadSlot(record)); });
  for (const uint32_t chain : GetUnclaimedChains()) copy(kNoRecord, chain);
  FlushFiles();

  for (const ChainCopy& entry : copies) {
    if (entry.record != kNoRecord) WriteSlot(entry.record, entry.copy);
  }
  FlushFiles();
}

void BF_BLOB::DiscardCopies(std::span<const ChainCopy> copies) {
  for (const ChainCopy& entry : copies) {
    const bool pointsToCopy = entry.record != kNoRecord && ReadSlot(entry.record) == entry.copy;
    if (pointsToCopy) WriteSlot(entry.record, entry.original);
  }
  for (const ChainCopy& entry : copies) OpenChains().Free(entry.copy);
}

void BF_BLOB::DiscardOriginals(std::span<const ChainCopy> copies) {
  ForEachColumnField([&](BF_BLOB& field) {
    const auto entry = std::find_if(copies.begin(), copies.end(), [&](const ChainCopy& other) {
      return other.original == field.PeekValue();
    });
    if (entry != copies.end()) field.ShowChain(entry->copy);
  });
  // The switch has succeeded by now. A chain that cannot be freed is only lost space. One that the
  // slots of two records named, by damage, has a copy for each and goes once, and only when no
  // slot names it any longer.
  std::vector<uint32_t> originals;
  for (const ChainCopy& entry : copies) originals.push_back(entry.original);
  std::sort(originals.begin(), originals.end());
  originals.erase(std::unique(originals.begin(), originals.end()), originals.end());
  if (originals.empty()) return;
  const KRN_ScopeExit quietly([&] {
    KRN_ChainAccess access = OpenChains();
    for (const uint32_t chain : originals) {
      if (!IsNamedBySlot(chain, kNoRecord)) FreeQuietly(access, chain);
    }
  });
}

// ---- Schema

void BF_BLOB::LoadSchema(KRN_Schema& schema) {
  BF_ULONG::LoadSchema(schema);
  const RecID item = GetSchemaID();
  SetSegmentSize(KRN_ScanULong(schema.GetPropertyValue(item, KRN_SchemaKind::FieldSegment)).value,
                 false);
  SetCompression(
      static_cast<int16_t>(schema.GetIntProperty(item, KRN_SchemaKind::FieldCompression)), false);
}

RecID BF_BLOB::StoreSchema() {
  const RecID item = BF_ULONG::StoreSchema();
  GetSchema()->SetProperty(item, KRN_SchemaKind::FieldSegment, KRN_FormatUnsigned(mSegmentSize));
  if (const KRN_Compressor* compressor = GetDescription().compressor.get()) {
    GetSchema()->SetIntProperty(item, KRN_SchemaKind::FieldCompression, compressor->GetLevel());
  }
  return item;
}

void BF_BLOB::WriteStructure(KRN_FileStream& stream) const {
  BF_ULONG::WriteStructure(stream);
  stream.WriteValue<uint32_t>(mSegmentSize);
}

void BF_BLOB::ReadStructure(KRN_FileStream& stream) {
  BF_ULONG::ReadStructure(stream);
  if (KRN_LoadingFormatVersion >= kFormatWithSegmentSize) {
    SetSegmentSize(stream.ReadValue<uint32_t>(), false);
  }
  SetCompression(kLevel, false);
}

}  // namespace korrindel

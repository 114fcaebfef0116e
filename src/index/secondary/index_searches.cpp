// The searches of KRN_SecondaryIndex.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fields/base_field.h"
#include "fields/column_range.h"
#include "fields/column_reader.h"
#include "index/page/index_page.h"
#include "index/secondary/secondary_index.h"
#include "index/table/table.h"
#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

// Reading ahead is in vain when more than this percentage of the steps to a next page go backwards.
constexpr uint32_t kMaxFragmentation = 20;

// The first byte of the record number 0, and the first number that is filed before it.
constexpr uint8_t kFirstByteOfZero = 0x80;
constexpr uint64_t kFirstWrappedRecord = uint64_t{1} << 31;

template <class T>
T& EntryOf(std::span<T> sortMap, RecID record) {
  if (record >= sortMap.size()) throw xKRN_SXCorrupted();
  return sortMap[record];
}

auto AppendTo(KRN_ArraySet& set) {
  return [&set](std::span<const RecID> records) { set.Append(records); };
}

auto AppendTo(KRN_BitSet& set) {
  return [&set](std::span<const RecID> records) {
    for (const RecID record : records) set.SetBit(record);
  };
}

}  // namespace

bool KRN_SecondaryIndex::IsOneKey(const KRN_KeyBounds& bounds) const {
  return bounds.low && bounds.high && bounds.lowInclusive && bounds.highInclusive &&
         mKeyFormat.Compare(bounds.low, bounds.high) == 0;
}

std::array<KRN_PageStretch, 2> KRN_SecondaryIndex::FindStretches(const KRN_KeyBounds& bounds) {
  if (bounds.low && bounds.high && mKeyFormat.Compare(bounds.low, bounds.high) > 0) return {};
  // One key never wraps around the directory.
  if (IsOneKey(bounds)) return {mPage->StretchOf(bounds.low)};
  const KRN_PagePosition begin{1, 0};
  const KRN_PagePosition end{GetLogicalPageCount() + 1, 0};
  const bool wraps = mKeyFormat.WrapsAroundDirectory();
  const KRN_PagePosition zero{wraps ? mDirectory.GetKeyRange(kFirstByteOfZero).firstPage : 0, 0};

  KRN_PagePosition from = wraps ? zero : begin;
  KRN_PagePosition to = wraps ? zero : end;
  if (bounds.low) from = mPage->PositionFrom(bounds.low, bounds.lowInclusive);
  if (bounds.high) to = mPage->PositionTo(bounds.high, bounds.highInclusive);

  const auto isWrapped = [&](KRN_Key key) {
    return mKeyFormat.GetOrdinal(key) >= kFirstWrappedRecord;
  };
  if (wraps && !(bounds.low && isWrapped(bounds.low)) && (!bounds.high || isWrapped(bounds.high))) {
    return {KRN_PageStretch{from, end}, KRN_PageStretch{begin, to}};
  }
  return {KRN_PageStretch{from, to}};
}

bool KRN_SecondaryIndex::IsWorthReadingAhead(const KRN_PageStretch& stretch) {
  const bool isLong = stretch.to.page > stretch.from.page + kReadAheadSize / GetPageSize();
  return isLong && GetInventory().IsFragmented() <= kMaxFragmentation;
}

template <class Visitor>
void KRN_SecondaryIndex::ForEachStretch(std::span<const KRN_PageStretch> stretches, Visitor visit) {
  NotingDamage([&] {
    for (const KRN_PageStretch& stretch : stretches) {
      std::optional<KRN_ReadAheadGuard> readAhead;
      if (IsWorthReadingAhead(stretch)) readAhead.emplace(*this);
      visit(stretch);
    }
  });
}

std::array<KRN_PageStretch, 2> KRN_SecondaryIndex::ReadStretches(const KRN_KeyBounds& bounds) {
  std::array<KRN_PageStretch, 2> stretches;
  NotingDamage([&] { stretches = FindStretches(bounds); });
  return stretches;
}

template <class Search>
decltype(auto) KRN_SecondaryIndex::SearchStretches(const KRN_KeyBounds& bounds, Search search) {
  DeleteIfEmptyAndStale();
  const KRN_FileCloser use(*this);
  const std::array<KRN_PageStretch, 2> stretches = ReadStretches(bounds);
  return search(std::span<const KRN_PageStretch>(stretches));
}

// The pages are filled about evenly, so their share is about that of the keys. A small index is
// always read: its range costs little either way, and it checks each record that it lists.
bool KRN_SecondaryIndex::HoldsLargeShare(std::span<const KRN_PageStretch> stretches) const {
  if (GetLogicalPageCount() < kColumnPages) return false;
  uint64_t pages = 0;
  for (const KRN_PageStretch& stretch : stretches) {
    if (stretch.from < stretch.to) pages += stretch.to.page - stretch.from.page + 1;
  }
  return pages * kColumnShare >= GetLogicalPageCount();
}

void KRN_SecondaryIndex::ReadStretch(KRN_PageStretch& stretch, size_t wanted,
                                     std::vector<RecID>& records) {
  if (records.size() >= wanted) return;
  // Then more pages are wanted than a read-ahead covers, since a page holds fewer records than its
  // size in record numbers.
  const bool wantsMany = wanted - records.size() > kReadAheadSize / sizeof(RecID);
  std::optional<KRN_ReadAheadGuard> readAhead;
  if (wantsMany && IsWorthReadingAhead(stretch)) readAhead.emplace(*this);
  NotingDamage([&] { mPage->AppendRecords(stretch, wanted - records.size(), records); });
}

void KRN_SecondaryIndex::ThrowDamaged() {
  NoteDamage();
  throw xKRN_SXCorrupted();
}

std::unique_ptr<KRN_BitSet> KRN_SecondaryIndex::ReadRecordsToCheck() const {
  // The records of a link's index are those of another table.
  return BelongsToField() ? GetTable().GetAllRecords() : nullptr;
}

void KRN_SecondaryIndex::RequireFound(std::span<const RecID> records, const KRN_BitSet* existing,
                                      KRN_Key key) {
  if (!BelongsToField()) return;
  const auto isListed = [existing](RecID record) { return existing->Contains(record); };
  if (existing ? !std::ranges::all_of(records, isListed) : !GetTable().AllRecordsExist(records)) {
    ThrowDamaged();
  }
  if (key && !records.empty() && !mField->IsIndexedByWords()) RequireKeyHeld(records, key);
}

void KRN_SecondaryIndex::RequireKeyHeld(std::span<const RecID> records, KRN_Key key) {
  // A reader's mirror of the field may name itself to the index.
  const KRN_ScopeExit restoreField([this, field = mField] { SetField(*field); });
  std::optional<KRN_ColumnReader> once;
  KRN_ColumnReader& reader = mField->IsMethod() ? once.emplace(*mField) : GetKeyReader();
  for (const RecID record : records) {
    const bool holds = reader.Read(record, [&](KRN_BaseField& value) {
      KRN_KeyBuffer buffer;
      const KRN_Key stored = value.GetRawValue(buffer);
      return stored && mKeyFormat.Compare(key, stored) == 0;
    });
    if (!holds) ThrowDamaged();
  }
}

KRN_ColumnReader& KRN_SecondaryIndex::GetKeyReader() {
  mField->RequireKey();
  if (!mKeyReader) {
    KRN_BaseField& own = *mField->GetDescription().fields.front();
    mKeyReader = std::make_unique<KRN_ColumnReader>(own);
    mKeyReaderSource = &own;
  }
  return *mKeyReader;
}

template <class Visitor>
void KRN_SecondaryIndex::ForEachKey(const KRN_KeyBounds& bounds, Visitor visit) {
  ForEachStretch(ReadStretches(bounds),
                 [&](KRN_PageStretch stretch) { mPage->ForEachKey(stretch, visit); });
}

void KRN_SecondaryIndex::DeleteIfEmptyAndStale() {
  if (IsLoaded() && GetLogicalPageCount() == 0 && !IsUpToDate()) Delete();
}

template <class Visitor>
void KRN_SecondaryIndex::WalkRange(const KRN_KeyBounds& bounds, Visitor visit) {
  SearchStretches(bounds, [&](std::span<const KRN_PageStretch> stretches) {
    ForEachStretch(stretches, [&](KRN_PageStretch stretch) { mPage->ForEachPage(stretch, visit); });
  });
}

// A search for one key tests its records against the bits where they lie, and with `checksKey`
// against its value; one for more reads the bitmap once, unless the caller has.
template <class Collector>
void KRN_SecondaryIndex::CollectRange(const KRN_KeyBounds& bounds, Collector collect,
                                      bool checksKey, const KRN_BitSet* existing) {
  const bool exact = IsOneKey(bounds);
  const KRN_Key checkedKey = exact && checksKey ? bounds.low : nullptr;
  std::unique_ptr<KRN_BitSet> read;
  WalkRange(bounds, [&](std::span<const RecID> records) {
    if (!exact && !existing && !read) read = ReadRecordsToCheck();
    RequireFound(records, existing ? existing : read.get(), checkedKey);
    collect(records);
  });
}

template <class Collector>
void KRN_SecondaryIndex::CollectKeys(std::span<const RecID> ascending, Collector collect) {
  const KRN_FileCloser use(*this);
  if (ascending.empty() || mKeyFormat.GetSize() != sizeof(RecID)) return;
  const std::unique_ptr<KRN_BitSet> existing = ReadRecordsToCheck();

  // Few keys are looked up one by one, many are matched in one pass over the pages.
  if (ascending.size() < GetLogicalPageCount()) {
    for (size_t i = 0; i < ascending.size(); ++i) {
      if (i > 0 && ascending[i] == ascending[i - 1]) continue;
      CollectRange(KRN_KeyBounds::Exactly(KRN_AsKey(ascending[i])), collect, false, existing.get());
    }
    return;
  }
  auto wanted = ascending.begin();
  ForEachKey({KRN_AsKey(ascending.front()), true, KRN_AsKey(ascending.back()), true},
             [&](const KRN_KeyRecords& key) {
               while (*wanted < key.keyAsRecord && wanted + 1 != ascending.end()) ++wanted;
               if (*wanted != key.keyAsRecord) return;
               RequireFound(key.records, existing.get(), nullptr);
               collect(key.records);
             });
}

bool KRN_SecondaryIndex::FindKey(KRN_Key key) {
  const KRN_FileCloser use(*this);
  return mPage->FindKey(key);
}

uint32_t KRN_SecondaryIndex::CountKey(KRN_Key key) {
  const KRN_FileCloser use(*this);
  return mPage->CountKey(key);
}

void KRN_SecondaryIndex::AppendRecordsOf(KRN_Key key, KRN_ArraySet& found) {
  CollectRange(KRN_KeyBounds::Exactly(key), AppendTo(found));
}

// A set made with room for the whole table would first fill that room with zeros.
std::unique_ptr<KRN_ArraySet> KRN_SecondaryIndex::FindRange(const KRN_KeyBounds& bounds) {
  std::vector<RecID> found;
  if (!bounds.low && !bounds.high) found.reserve(GetTable().GetRecordCount());
  CollectRange(
      bounds,
      [&found](std::span<const RecID> records) {
        found.insert(found.end(), records.begin(), records.end());
      },
      /*checksKey=*/true);
  return std::make_unique<KRN_ArraySet>(std::move(found));
}

// A range of a large share of the keys is found in the column instead, where the field can read
// it (column_range.h). Nothing of the index is read then but the pages where the range begins and
// ends, which tell its share.
bool KRN_SecondaryIndex::MayReadInColumn(const KRN_KeyBounds& bounds) const {
  return BelongsToField() && !IsOneKey(bounds);
}

std::unique_ptr<KRN_ColumnRange> KRN_SecondaryIndex::ReadWideRange(
    const KRN_KeyBounds& bounds, std::span<const KRN_PageStretch> stretches) {
  return HoldsLargeShare(stretches) ? mField->ReadRangeInColumn(bounds) : nullptr;
}

std::unique_ptr<KRN_ColumnRange> KRN_SecondaryIndex::FindWideRange(const KRN_KeyBounds& bounds) {
  if (!MayReadInColumn(bounds)) return nullptr;
  return SearchStretches(bounds, [&](std::span<const KRN_PageStretch> stretches) {
    return ReadWideRange(bounds, stretches);
  });
}

// The records of more than one key are checked once their bits are set, against the table's a word
// at a time, and not one by one where they lie, which would be a random read for each.
std::unique_ptr<KRN_BitSet> KRN_SecondaryIndex::FindRangeAsBitSet(const KRN_KeyBounds& bounds,
                                                                  uint32_t bitCount) {
  const auto makeSet = [&] {
    return bitCount != 0 ? std::make_unique<KRN_BitSet>(bitCount) : GetTable().MakeEmptySet();
  };
  if (!MayReadInColumn(bounds)) {
    std::unique_ptr<KRN_BitSet> found = makeSet();
    CollectRange(bounds, AppendTo(*found), /*checksKey=*/true);
    return found;
  }
  return SearchStretches(bounds, [&](std::span<const KRN_PageStretch> stretches) {
    if (bitCount == 0) {
      if (const std::unique_ptr<KRN_ColumnRange> wide = ReadWideRange(bounds, stretches)) {
        return wide->MarkAll();
      }
    }
    std::unique_ptr<KRN_BitSet> found = makeSet();
    const RecID highest = GetTable().GetHighestRecord();
    bool strays = false;  // numbers that no record of the table has, 0 among them
    ForEachStretch(stretches, [&](KRN_PageStretch stretch) {
      mPage->ForEachPage(stretch, [&](std::span<const RecID> records) {
        for (const RecID record : records) strays |= record - 1 >= highest;
        found->SetBits(records);
      });
    });
    if (strays || !GetTable().AllRecordsExist(*found)) ThrowDamaged();
    return found;
  });
}

std::unique_ptr<KRN_ArraySet> KRN_SecondaryIndex::FindByKeySet(KRN_ArraySet& keys) {
  keys.Sort();
  auto found = std::make_unique<KRN_ArraySet>();
  CollectKeys(keys.GetEntries(), AppendTo(*found));
  return found;
}

std::unique_ptr<KRN_BitSet> KRN_SecondaryIndex::FindByRecordSet(const KRN_Set& keys) {
  KRN_ArraySet ascending;
  keys.ForEachBatch(AppendTo(ascending));
  ascending.Sort();
  auto found = GetTable().MakeEmptySet();
  CollectKeys(ascending.GetEntries(), AppendTo(*found));
  return found;
}

void KRN_SecondaryIndex::FillSortMap(std::span<uint32_t> ranks, uint32_t startRank) {
  const KRN_FileCloser use(*this);
  uint32_t rank = startRank - 1;
  // Each record has one key at most, unless the keys are words.
  const bool once = BelongsToField() && !mField->IsIndexedByWords();
  std::vector<bool> ranked(once ? ranks.size() : 0);
  const std::unique_ptr<KRN_BitSet> existing = ReadRecordsToCheck();
  ForEachKey({}, [&](const KRN_KeyRecords& key) {
    if (!key.continued) ++rank;
    RequireFound(key.records, existing.get(), nullptr);
    for (const RecID record : key.records) {
      EntryOf(ranks, record) = rank;
      if (!once) continue;
      if (ranked[record]) ThrowDamaged();
      ranked[record] = true;
    }
  });
  EntryOf(ranks, 0) = rank == GetTable().GetRecordCount() ? 0 : 1;
}

void KRN_SecondaryIndex::FillSortMapByKeys(std::span<const uint32_t> source,
                                           std::span<uint32_t> target) {
  const KRN_FileCloser use(*this);
  if (mKeyFormat.GetSize() != sizeof(RecID)) return;
  ForEachKey({}, [&](const KRN_KeyRecords& key) {
    const uint32_t rank = EntryOf(source, key.keyAsRecord);
    for (const RecID record : key.records) EntryOf(target, record) = rank;
  });
}

}  // namespace korrindel

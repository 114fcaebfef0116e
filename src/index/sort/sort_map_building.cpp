// When a sort map is current, and how a new one is made: its ranks are collected in memory, from
// the index or from a Boolean's bits, and written in one piece.

#include <algorithm>
#include <vector>

#include "fields/base_field.h"
#include "index/secondary/secondary_index.h"
#include "index/sort/sort_map.h"
#include "index/table/indexed_table.h"
#include "kernel/base/reserve.h"
#include "kernel/base/scope_exit.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

void RankByIndex(KRN_BaseField& field, KRN_SecondaryIndex& index, std::span<uint32_t> ranks) {
  uint32_t rank = KRN_SM::kFirstRank;
  // Nulls share rank 1 and the keys start at 2, even if no record is null. In a field that is not
  // nullable the keys start at 1.
  if (field.IsNullable()) {
    field.FindNulls()->ForEach([&](RecID record) { ranks[record] = rank; });
    ++rank;
  }
  index.SetField(field);
  index.FillSortMap(ranks, rank);
}

void RankBooleans(KRN_BaseField& field, std::span<uint32_t> ranks) {
  constexpr uint8_t kTrue = 1;
  std::ranges::fill(ranks, KRN_SM::kFirstRank);
  field.FindValue(&kTrue)->ForEach([&](RecID record) { ++ranks[record]; });
  // False ranks 1 and true 2. More than two records must share these two ranks, so entry 0, which
  // is no rank, becomes 1 from three records on.
  ranks[0] = field.GetTable()->GetRecordCount() > 2;
}

}  // namespace

KRN_SM* KRN_BaseField::GetSortMap(bool create) {
  if (!mTable || !mTable->IsOpen() || IsIndexedByWords()) return nullptr;
  RequireIndex();

  std::unique_ptr<KRN_SM>& map = mDescription->sortMap;
  // A highest record of 10 needs 11 entries, as entry 0 counts too. A map of another size, or one
  // that is closed, is dropped even when no new one is wanted.
  if (map && map->IsOpen() && map->GetEntryCount() == mTable->GetHighestRecord() + 1) {
    return map.get();
  }
  DropSortMap();
  auto* table = dynamic_cast<KRN_IndexedTable*>(mTable);
  if (create && table) map = table->BuildSortMap(*this);
  return map.get();
}

std::unique_ptr<KRN_SM> KRN_IndexedTable::BuildSortMap(KRN_BaseField& field) {
  KRN_SecondaryIndex* index = field.MakeIndex();
  const bool isBoolean = field.GetType() == KRN_FieldType::Boolean;
  // A Boolean is ranked from its values and can do without the index.
  if (!isBoolean && (!index || GetHighestRecord() == kNoRecord)) return nullptr;

  // Until both guards are disarmed, an exception deletes the map's file first and then drops the
  // index.
  KRN_ScopeExit dropIndex([&] { field.DropIndex(); });
  std::vector<uint32_t> ranks = KRN_MakeZeros<uint32_t>(size_t{GetHighestRecord()} + 1);
  if (isBoolean) {
    RankBooleans(field, ranks);
  } else {
    RankByIndex(field, *index, ranks);
  }

  auto map = std::make_unique<KRN_SM>(ranks.size(), field);
  KRN_ScopeExit deleteMap([&] { map->CloseAndDelete(); });
  map->Create();
  // Left open on return, because GetSortMap accepts only an open map as current.
  map->Open();
  map->WriteAll(std::move(ranks));
  deleteMap.Disarm();
  dropIndex.Disarm();
  return map;
}

}  // namespace korrindel

// Record sets over the chain of a base object: carrying them between its tables, and sorting them.

#include <algorithm>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/base_object.h"
#include "engine/object_table.h"
#include "index/secondary/secondary_index.h"

namespace korrindel {
namespace {

// Two different table objects can pass: what counts is that they share one data file object.
bool HaveSameRecords(const KRN_Table& a, const KRN_Table& b) {
  return &a.GetDataFile() == &b.GetDataFile();
}

// The table of the chain up to `last` that lies over the records of `table`; null for none.
const ENG_ObjectTable* FindInChain(const ENG_ObjectTable& last, const KRN_Table& table) {
  const ENG_ObjectTable* level = &last;
  while (level && !HaveSameRecords(*level, table)) level = level->GetParentTable();
  return level;
}

const ENG_ObjectTable& RequireInChain(const ENG_ObjectTable& last, const KRN_Table& table) {
  const ENG_ObjectTable* level = FindInChain(last, table);
  if (!level) throw xKRN_Exception(KRN_Error::AssertionFail);
  return *level;
}

// Recurses up to `from` and then takes one step down for each level on the way back. In a chain A,
// B, C, rows of A are first looked up in B's table pointers, and the rows found there in C's. A
// row without a descendant drops out. `from` must lie on the chain of `to`, or the recursion would
// run past its top.
void CarryDown(KRN_ArraySet& rows, const ENG_ObjectTable& from, const ENG_ObjectTable& to) {
  if (&from == &to) return;
  CarryDown(rows, from, *to.GetParentTable());
  rows = std::move(*to.GetTablePtrField()->RequireIndex()->FindByKeySet(rows));
  rows.Sort();
}

void RankByRecordNumber(std::span<const RecID> records, std::span<uint32_t> ranks) {
  // A record's rank is its own number. When both spans are the same memory the ranks are there
  // already, and std::ranges::copy may not copy a range onto itself.
  if (records.data() != ranks.data()) std::ranges::copy(records, ranks.begin());
}

}  // namespace

// The class of the table is final, so its type says all that a cast would find out.
ENG_BaseObject& ENG_GetBaseObjectOf(const KRN_BaseField& field) {
  const KRN_Table* table = field.GetTable();
  if (!table || typeid(*table) != typeid(ENG_ObjectTable)) {
    throw xKRN_Exception(KRN_Error::AssertionNull);
  }
  return static_cast<const ENG_ObjectTable&>(*table).GetBaseObject();
}

// ---- Along the chain

void ENG_BaseObject::MapToDescendantTable(KRN_ArraySet& rows, const KRN_Table& table) const {
  CarryDown(rows, RequireInChain(GetTable(), table), GetTable());
}

RecID ENG_BaseObject::MapToAncestorRow(RecID record, const KRN_Table& table) const {
  return GetTable().FindRowIn(RequireInChain(GetTable(), table), record);
}

// Goes one level down for a single record, by searching the table pointers for it. A table without
// such a field has no parent to come from.
RecID ENG_BaseObject::FindChildRow(RecID parentRecord) const {
  BF_TablePTR* tablePtr = GetTable().GetTablePtrField();
  return tablePtr ? tablePtr->FindValueSorted(KRN_AsKey(parentRecord))->GetItem(1) : kNoRecord;
}

bool ENG_BaseObject::GoToChildRow() {
  const RecID row = mParent ? FindChildRow(mParent->GetCurrentRecord()) : kNoRecord;
  return row != kNoRecord && GoToRecord(row);
}

// ---- Sorting

KRN_RankLookup ENG_BaseObject::GetSortMapFor(KRN_BaseField& field) {
  const ENG_ObjectTable* table =
      field.GetTable() ? FindInChain(GetTable(), *field.GetTable()) : nullptr;
  if (!table) return nullptr;
  // Record numbers are their own order, so an ID field needs no ranks from KRN_GetRanks.
  KRN_RankLookup rankRows =
      field.GetType() == KRN_FieldType::ID ? RankByRecordNumber : KRN_GetRanks(field);
  if (!rankRows || table == &GetTable()) return rankRows;

  // The caller's records are rows of this object's own table, but the ranks are those of an
  // ancestor's rows: if record 5 belongs to row 12 there, it gets the rank of row 12. The lookup
  // keeps plain pointers to this object and the table, so it must not outlive them.
  return [this, table, rankRows](std::span<const RecID> records, std::span<uint32_t> ranks) {
    std::vector<RecID> rows(records.size());
    std::ranges::transform(records, rows.begin(),
                           [&](RecID record) { return MapToAncestorRow(record, *table); });
    rankRows(rows, ranks);
  };
}

std::optional<KRN_SortResult> ENG_BaseObject::SortRecords(const KRN_Set& records,
                                                          const ENG_SortOrder& order,
                                                          uint16_t groupKeyCount) {
  if (records.IsEmpty()) return std::nullopt;
  // The bit set holds a record once, and the order of the incoming set is lost here.
  const KRN_BitSet members(GetTable().GetHighestRecord(), records);
  return KRN_SortByRanks(KRN_MapSet(members), order, groupKeyCount,
                         [this](const ENG_SortItem& key) { return GetSortMapFor(*key.field); });
}

}  // namespace korrindel

/*
 * Writes text cells into an indexed table and checks its indexes against a scan of the stored
 * records. Assign puts a cell into a field's current value, which AddRecord or UpdateRecord then
 * stores, and StoredCell reads it back by record. IndexesAgreeWithScan compares what each index
 * lists with ScanInKeyOrder, which sorts the column by itself and so does not rely on the index
 * under test.
 */
#include "tests/index/indexed_table_fixture.h"

#include <algorithm>
#include <stdexcept>

#include "fields/column_reader.h"
#include "index/secondary/secondary_index.h"

namespace korrindel::test {
namespace {

Records ScanInKeyOrder(KRN_BaseField& field) {
  std::vector<std::pair<KRN_KeyBuffer, RecID>> keyed;
  KRN_ColumnReader reader(field);
  field.GetTable()->GetAllRecords()->ForEach([&](RecID record) {
    KRN_KeyBuffer key{};
    if (reader.Read(record, [&](KRN_BaseField& value) { return value.GetRawValue(key); })) {
      keyed.emplace_back(key, record);
    }
  });
  // The stable sort leaves records with equal keys in the order the scan met them, so an index
  // must list duplicates in that order as well.
  std::ranges::stable_sort(keyed, [&](const auto& a, const auto& b) {
    return field.CompareRawValues(a.first.data(), b.first.data()) < 0;
  });
  Records records;
  for (const auto& entry : keyed) records.push_back(entry.second);
  return records;
}

}  // namespace

RecID IndexedTable::Append(const std::vector<Cell>& cells) {
  // Cells go to fields by position, so there may be no more cells than fields.
  for (size_t i = 0; i < cells.size(); ++i) Assign(*(*this)->GetFields()[i], cells[i]);
  return (*this)->AddRecord();
}

void IndexedTable::AppendEach(const std::vector<Cell>& cells) {
  for (const Cell& cell : cells) Append({cell});
}

void IndexedTable::Update(RecID record, KRN_BaseField& field, const Cell& cell) {
  (*this)->GoToRecord(record);
  Assign(field, cell);
  (*this)->UpdateRecord();
}

void IndexedTable::Erase(RecID record) {
  // DeleteRecord acts on the current record, so it must not run when the move has failed.
  if ((*this)->GoToRecord(record)) (*this)->DeleteRecord();
}

testing::AssertionResult IndexedTable::IndexesAgreeWithScan() {
  for (KRN_BaseField* field : (*this)->GetFields()) {
    KRN_SecondaryIndex* index = field->MakeIndex();
    if (!index) continue;
    // A search would quietly build such an index anew.
    if (!index->Exists() || (index->IsLoaded() && !index->IsUpToDate())) {
      return testing::AssertionFailure() << field->GetName() << " has no current index";
    }
    if (RecordsOf(*index->FindRange({})) != ScanInKeyOrder(*field)) {
      return testing::AssertionFailure() << field->GetName() << " differs from its index";
    }
  }
  return testing::AssertionSuccess();
}

void Assign(KRN_BaseField& field, const Cell& cell) {
  if (!cell) return field.SetBlank();
  // A table pointer has no text form.
  if (auto* pointer = dynamic_cast<BF_TablePTR*>(&field))
    return pointer->SetValue(std::stoi(*cell));
  field.SetString(*cell);
}

Cell StoredCell(KRN_BaseField& field, RecID record) {
  return KRN_ColumnReader(field).Read(
      record, [](KRN_BaseField& value) { return value.GetValueAsString(); });
}

Records Found(const std::unique_ptr<KRN_Set>& set) {
  // A missing set must not pass for an empty result, so it ends the test.
  if (!set) throw std::logic_error("the search gave no set");
  return RecordsOf(*set);
}

Records FindEqual(KRN_BaseField& field, std::string_view value) {
  return Found(field.FindRangeByText(KRN_TextBounds::Exactly(value)));
}

Cell RandomCell(std::mt19937& random, uint32_t limit, uint32_t nullOdds) {
  // Odds of 0 draw no extra number. With a limit of 30 and odds of 6, about one cell in six is
  // NULL and the others run from 0 to 29.
  if (nullOdds != 0 && random() % nullOdds == 0) return std::nullopt;
  return std::to_string(random() % limit);
}

}  // namespace korrindel::test

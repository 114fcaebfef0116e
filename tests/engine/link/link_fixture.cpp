/*
 * Sets up links between test tables and turns record sets into plain vectors, which a test can
 * compare with a literal. ListOf does the conversion for both functions that follow it. The
 * relation built here is handed to the database, so a test works with references and owns no link
 * itself.
 */
#include "tests/engine/link/link_fixture.h"

namespace korrindel::test {

F_ObjectPTR& AddPointer(ENG_BaseObject& table, std::string_view name, ENG_BaseObject& target,
                        ENG_DeletionControl control) {
  table.CreateField(name, KRN_FieldType::ObjectPtr,
                    {.target = &target, .deletionControl = control});
  return FieldOf<F_ObjectPTR>(table, name);
}

ENG_BinRelation& AddBinRelation(std::string_view name, ENG_BaseObject& first,
                                ENG_BaseObject& second, ENG_BranchInfo firstInfo,
                                ENG_BranchInfo secondInfo) {
  ENG_DataBase& database = first.GetDataBase();
  auto relation = std::make_unique<ENG_BinRelation>(database, name);
  relation->AddBranch(first, firstInfo);
  relation->AddBranch(second, secondInfo);
  relation->Open();
  relation->StoreSchema();
  // The local pointer is empty after the move, so the caller gets the reference that AdoptLink
  // returns.
  return static_cast<ENG_BinRelation&>(database.AdoptLink(std::move(relation)));
}

void AddBlankRecords(ENG_BaseObject& table, uint32_t count) { AddRows(table, Rows(count)); }

bool DeleteRecord(ENG_BaseObject& table, RecID record) {
  if (!table.GoToRecord(record)) throw xKRN_Exception(KRN_Error::RecordNotFound);
  return table.DeleteRecord();
}

RecIDs ListOf(const KRN_Set& set) {
  RecIDs records;
  set.ForEach([&](RecID record) { records.push_back(record); });
  return records;
}

RecIDs RecordsOf(const ENG_BaseObject& table) { return ListOf(*table.GetAllRecords()); }

RecIDs PartnersOf(ENG_Link& link, ENG_Branch from, RecID record) {
  // The result is dereferenced, so a lookup that gives null, as kNoRecord does from the Second
  // branch of a pointer field, can't go through here.
  return ListOf(*link.FindLinked(from, record));
}

}  // namespace korrindel::test

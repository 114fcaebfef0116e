// Links between the tables of a TestEngine.

#pragma once

#include <string_view>
#include <vector>

#include "engine/link/bin_relation.h"
#include "engine/link/object_ptr.h"
#include "tests/engine/engine_fixture.h"

namespace korrindel::test {

using RecIDs = std::vector<RecID>;

F_ObjectPTR& AddPointer(ENG_BaseObject& table, std::string_view name, ENG_BaseObject& target,
                        ENG_DeletionControl control = ENG_DeletionControl::SetNull);
// A binary link that is open and stored.
ENG_BinRelation& AddBinRelation(std::string_view name, ENG_BaseObject& first,
                                ENG_BaseObject& second, ENG_BranchInfo firstInfo = {},
                                ENG_BranchInfo secondInfo = {});

void AddBlankRecords(ENG_BaseObject& table, uint32_t count);
// Goes to the record, and returns what DeleteRecord does.
bool DeleteRecord(ENG_BaseObject& table, RecID record);

RecIDs ListOf(const KRN_Set& set);
RecIDs RecordsOf(const ENG_BaseObject& table);
RecIDs PartnersOf(ENG_Link& link, ENG_Branch from, RecID record);

}  // namespace korrindel::test

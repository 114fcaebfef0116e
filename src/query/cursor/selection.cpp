#include "query/cursor/selection.h"

#include <memory>
#include <utility>
#include <vector>

#include "engine/data_base.h"
#include "engine/object_table.h"
#include "query/join/join_builder.h"
#include "sql/select/query.h"

namespace korrindel {
namespace {

std::unique_ptr<KRN_BitSet> MakeSelection(const SQL_FromEntry& entry) {
  return entry.condition ? entry.table->FindByCondition(*entry.condition)
                         : entry.table->GetAllRecords();
}

// A search by key does without a bit set, which is as large as the table, and so does a whole
// table where no record below its highest is deleted (its count is recounted from the bitmap at
// every open).
ENG_JoinSet_Ram ListRecords(const SQL_FromEntry& entry) {
  auto& table = entry.table->GetTable();
  if (entry.condition) {
    if (const auto records = table.SelectByKey(*entry.condition)) {
      return ENG_JoinSet_Ram(1, records->TakeEntries());
    }
  } else if (table.GetRecordCount() == table.GetHighestRecord()) {
    return ENG_JoinSet_Ram::OfFirstRecords(table.GetHighestRecord());
  }
  return ENG_JoinSet_Ram(MakeSelection(entry));
}

ENG_JoinSet_Ram Join(const SQL_Query& query, std::span<const uint32_t> resultEntries) {
  std::vector<std::unique_ptr<KRN_BitSet>> selections;
  for (const SQL_FromEntry& entry : query.from) selections.push_back(MakeSelection(entry));
  ENG_JoinSet_Builder builder(query.from[0].table->GetDataBase(), query.links,
                              std::move(selections));
  builder.Build();
  return builder.GetResult(resultEntries, query.joinDistinct);
}

}  // namespace

ENG_JoinSet_Ram ENG_BuildJoinSet(const SQL_Query& query, std::span<const uint32_t> resultEntries) {
  return query.from.size() == 1 ? ListRecords(query.from[0]) : Join(query, resultEntries);
}

}  // namespace korrindel

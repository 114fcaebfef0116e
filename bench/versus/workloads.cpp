#include "bench/versus/workloads.h"

#include <algorithm>

namespace korrindel::bench {
namespace {

constexpr int32_t kLookUpCount = 10'000;
constexpr int32_t kJoinedRegion = 3;
constexpr std::string_view kLetters = "abc";

// The condition for a tenth of the items, which lie all over the table.
std::string WhereATenth(const Input& input) {
  const int32_t tenth = input.data.GetItemCount() / 10;
  return " WHERE id > " + std::to_string(4 * tenth) + " AND id <= " + std::to_string(5 * tenth);
}

void CreateItemIndexes(Contender& database) {
  database.CreateIndex("items", "id", Uniqueness::Unique);
  database.CreateIndex("items", "team", Uniqueness::Repeats);
}

void AddTeams(Contender& database, const DataSet& data) {
  for (int32_t team = 1; team <= data.GetTeamCount(); ++team) {
    database.Execute("INSERT INTO teams (id, region) VALUES (" + std::to_string(team) + ", " +
                     std::to_string(team % kRegionCount) + ")");
  }
  database.CreateIndex("teams", "id", Uniqueness::Unique);
  database.CreateIndex("teams", "region", Uniqueness::Repeats);
}

// ---- Writing

void AddItems(Contender& database, const Input& input, Answer&) { database.AddItems(input.data); }

void AddFiles(Contender& database, const Input& input, Answer&) { database.AddFiles(input.data); }

void Import(Contender& database, const Input& input, Answer&) {
  database.ImportItems(input.textPath);
}

// The search that follows would show an index that had only been promised.
void IndexIds(Contender& database, const Input&, Answer& answer) {
  database.CreateIndex("items", "id", Uniqueness::Repeats);
  database.Select("SELECT amount FROM items WHERE id = 1", answer);
}

void IndexNames(Contender& database, const Input& input, Answer& answer) {
  database.CreateIndex("items", "name", Uniqueness::Repeats);
  const std::string name(input.data.GetItems().front().GetName());
  database.Select("SELECT amount FROM items WHERE name = '" + name + "'", answer);
}

void Update(Contender& database, const Input& input, Answer&) {
  database.Execute("UPDATE items SET amount = 50000" + WhereATenth(input));
}

void Delete(Contender& database, const Input& input, Answer&) {
  database.Execute("DELETE FROM items" + WhereATenth(input));
}

// ---- Reading

void LookUp(Contender& database, const Input& input, Answer& answer) {
  const std::vector<Item>& items = input.data.GetItems();
  for (size_t i = 0; i < kLookUpCount; ++i) {
    const int32_t id = items[i * 7919 % items.size()].id;
    database.SelectByKey("SELECT amount, name FROM items WHERE id = ?", id, answer);
  }
}

void ReadItems(Contender& database, const Input&, Answer& answer) {
  database.Select("SELECT * FROM items", answer);
}

void Sum(Contender& database, const Input&, Answer& answer) {
  database.Select("SELECT sum(amount) FROM items", answer);
}

void SumRange(Contender& database, const Input& input, Answer& answer) {
  database.Select("SELECT sum(amount) FROM " + database.ScanOf("items") + WhereATenth(input),
                  answer);
}

void Order(Contender& database, const Input&, Answer& answer) {
  database.Select("SELECT * FROM items ORDER BY id", answer, Rows::First);
}

void Group(Contender& database, const Input&, Answer& answer) {
  database.Select("SELECT team, sum(amount) FROM " + database.ScanOf("items") + " GROUP BY team",
                  answer);
}

void Join(Contender& database, const Input&, Answer& answer) {
  database.Select(
      "SELECT sum(amount) FROM teams, items WHERE teams.id = items.team AND teams.region = " +
          std::to_string(kJoinedRegion),
      answer);
}

void Like(Contender& database, const Input&, Answer& answer) {
  database.Select(
      "SELECT id FROM items WHERE name LIKE '" + database.MakePattern(std::string(kLetters)) + "'",
      answer);
}

void InspectFiles(Contender& database, const Input&, Answer& answer) {
  database.Select("SELECT data FROM files", answer);
}

// A digest of every byte would take longer than the reading.
void ReadFiles(Contender& database, const Input& input, Answer& answer) {
  answer.LimitTexts(64);
  InspectFiles(database, input, answer);
}

// ---- The same as plain loops, which show what the machine can do

// Integers are added without sign, as the engines may let them wrap.
void SumLoop(const Columns& columns, Answer& answer) {
  uint64_t sum = 0;
  for (const int32_t amount : columns.amounts) sum += static_cast<uint64_t>(amount);
  answer.Add(static_cast<int64_t>(sum));
  answer.EndRow();
}

void GroupLoop(const Columns& columns, Answer& answer) {
  std::vector<uint64_t> sums(columns.regions.size());
  std::vector<uint32_t> counts(columns.regions.size());
  for (size_t i = 0; i < columns.amounts.size(); ++i) {
    sums[columns.teams[i]] += static_cast<uint64_t>(columns.amounts[i]);
    ++counts[columns.teams[i]];
  }
  for (size_t team = 0; team < sums.size(); ++team) {
    if (counts[team] == 0) continue;
    answer.Add(static_cast<int64_t>(team));
    answer.Add(static_cast<int64_t>(sums[team]));
    answer.EndRow();
  }
}

void JoinLoop(const Columns& columns, Answer& answer) {
  uint64_t sum = 0;
  for (size_t i = 0; i < columns.amounts.size(); ++i) {
    if (columns.regions[columns.teams[i]] == kJoinedRegion)
      sum += static_cast<uint64_t>(columns.amounts[i]);
  }
  answer.Add(static_cast<int64_t>(sum));
  answer.EndRow();
}

// One search over all the names' bytes; a hit belongs to the name that it starts in, if it ends
// there too. The names have no capitals, which LIKE would also find.
void LikeLoop(const Columns& columns, Answer& answer) {
  const std::string_view names = columns.names;
  size_t item = 0;
  for (size_t hit = names.find(kLetters); hit != std::string_view::npos;
       hit = names.find(kLetters, hit)) {
    item = std::upper_bound(columns.nameEnds.begin() + item, columns.nameEnds.end(), hit) -
           columns.nameEnds.begin();
    if (hit + kLetters.size() <= columns.nameEnds[item]) {
      answer.Add(columns.ids[item]);
      answer.EndRow();
      hit = columns.nameEnds[item];
    } else {
      ++hit;
    }
  }
}

// ---- What a write has left in the indexes

void InspectIds(Contender& database, const Input& input, Answer& answer) {
  database.Select("SELECT id FROM items" + WhereATenth(input), answer);
}

void InspectNames(Contender& database, const Input&, Answer& answer) {
  database.Select("SELECT name FROM items WHERE name >= 'k' AND name < 'm'", answer);
}

void InspectIndexedItems(Contender& database, const Input& input, Answer& answer) {
  ReadItems(database, input, answer);
  InspectIds(database, input, answer);
  database.Select("SELECT id FROM items WHERE team <= 50", answer);
}

// clang-format off
constexpr Workload kWorkloads[] = {
  {"append-plain", "Append, no index", 1, Contents::Nothing, AddItems, ReadItems},
  {"append-indexed", "Append, two indexes", 1, Contents::IndexesAlone, AddItems, InspectIndexedItems},
  {"import", "Import text", 1, Contents::Nothing, Import, ReadItems},
  {"index-long", "Build an index, Long", 0.5, Contents::Items, IndexIds, InspectIds},
  {"index-varchar", "Build an index, VarChar", 0.5, Contents::Items, IndexNames, InspectNames},
  {"select", "10,000 SELECTs by key", 2, Contents::IndexedItems, LookUp},
  {"scan", "Read every row", 1, Contents::IndexedItems, ReadItems},
  {"sum-column", "SUM of a column", 0.25, Contents::IndexedItems, Sum, nullptr, SumLoop, 2},
  {"sum-range", "SUM over a tenth of the keys", 0.25, Contents::IndexedItems, SumRange},
  {"order", "ORDER BY, to the first row", 0.25, Contents::IndexedItems, Order},
  {"group", "GROUP BY with SUM", 0.25, Contents::IndexedItems, Group, nullptr, GroupLoop, 5},
  {"join", "Join of a tenth, with SUM", 0.5, Contents::IndexedItems, Join, nullptr, JoinLoop, 1.5},
  {"like", "LIKE, three letters", 1, Contents::IndexedItems, Like, nullptr, LikeLoop, 3},
  {"update", "UPDATE of a tenth", 1, Contents::IndexedItems, Update, InspectIndexedItems},
  {"delete", "DELETE of a tenth", 1, Contents::IndexedItems, Delete, InspectIndexedItems},
  {"blob-write", "Write BLOBs of 100 KB", 1, Contents::Nothing, AddFiles, InspectFiles},
  {"blob-read", "Read BLOBs of 100 KB", 1, Contents::Files, ReadFiles},
};
// clang-format on

}  // namespace

std::span<const Workload> GetWorkloads() { return kWorkloads; }

Columns::Columns(const DataSet& data) : regions(data.GetTeamCount() + 1) {
  for (const Item& item : data.GetItems()) {
    ids.push_back(item.id);
    teams.push_back(item.team);
    amounts.push_back(item.amount);
    names += item.GetName();
    nameEnds.push_back(static_cast<uint32_t>(names.size()));
  }
  for (size_t team = 0; team < regions.size(); ++team) regions[team] = team % kRegionCount;
}

void Fill(Contender& database, const DataSet& data, Contents contents) {
  database.Begin();
  switch (contents) {
    case Contents::Nothing:
      break;
    case Contents::IndexesAlone:
      CreateItemIndexes(database);
      break;
    case Contents::Items:
      database.AddItems(data);
      break;
    case Contents::IndexedItems:
      database.AddItems(data);
      CreateItemIndexes(database);
      AddTeams(database, data);
      database.Analyze();
      break;
    case Contents::Files:
      database.AddFiles(data);
      break;
  }
  database.Commit();
}

}  // namespace korrindel::bench

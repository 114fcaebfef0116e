/*
 * Defines the steps that the benchmark times, the table that pairs them with starting contents,
 * goals and loops, and the preparation of both databases and arrays. Steps see an engine only
 * through Contender, so both sides get the same work, with differences in SQL dialect left to
 * ScanOf and MakePattern. Fill brings a new database to the contents that a workload names in the
 * table. A step that writes is followed there by one that reads back what it left, while some
 * reading steps have a loop over Columns that must give the same answer.
 */
#include "bench/versus/workloads.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace korrindel::bench {
namespace {

// The title of "select" in the table below states this number too.
constexpr int32_t kLookUpCount = 10'000;

// With 1,000,000 items this gives " WHERE id > 400000 AND id <= 500000", a range of 100,000 ids.
// The leading space lets it follow a table's name directly. Below ten items both bounds are 0 and
// the range is empty.
std::string WhereATenth(const Input& input) {
  const TenthOfIds tenth(input.data.GetItemCount());
  return " WHERE id > " + std::to_string(tenth.low) + " AND id <= " + std::to_string(tenth.high);
}

void CreateItemIndexes(Contender& database) {
  database.CreateIndex("items", "id", Uniqueness::Unique);
  database.CreateIndex("items", "team", Uniqueness::Repeats);
}

// The rows go in before the indexes, which are thus built over a full table rather than kept up
// row by row.
void AddTeams(Contender& database, const DataSet& data) {
  database.AddTeams(data);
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
  // Needs at least one item. The search is for a name known to be in the table, so its answer
  // cannot be empty.
  const std::string name(input.data.GetItems().front().GetName());
  database.Select("SELECT amount FROM items WHERE name = '" + name + "'", answer);
}

void Update(Contender& database, const Input& input, Answer&) {
  // The amount is in neither index of the items, so this changes records alone, whereas Delete has
  // to take entries out of both indexes.
  database.Execute("UPDATE items SET amount = 50000" + WhereATenth(input));
}

void Delete(Contender& database, const Input& input, Answer&) {
  database.Execute("DELETE FROM items" + WhereATenth(input));
}

// ---- Reading

void LookUp(Contender& database, const Input& input, Answer& answer) {
  const std::vector<Item>& items = input.data.GetItems();
  for (size_t i = 0; i < kLookUpCount; ++i) {
    // A fixed stride scatters the keys over the table and yet gives both sides the same ones in
    // every run. Of 1,000,000 items it takes those at 0, 7919, 15838 and so on; the step with i =
    // 127 reaches 1,005,713 and wraps to 5713. There must be at least one item, or the remainder
    // divides by zero.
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

void Avg(Contender& database, const Input&, Answer& answer) {
  database.Select("SELECT avg(amount) FROM items", answer);
}

void SumRange(Contender& database, const Input& input, Answer& answer) {
  // The starting contents have an index on id, which could answer the range without a scan. ScanOf
  // keeps SQLite off it, as the workload is to measure the scan that SumRangeLoop does.
  database.Select("SELECT sum(amount) FROM " + database.ScanOf("items") + WhereATenth(input),
                  answer);
}

void Order(Contender& database, const Input&, Answer& answer) {
  // The ids are unique, so there is just one right first row and the sides can be compared by it.
  database.Select("SELECT * FROM items ORDER BY id", answer, Rows::First);
}

void Group(Contender& database, const Input&, Answer& answer) {
  database.Select("SELECT team, sum(amount) FROM " + database.ScanOf("items") + " GROUP BY team",
                  answer);
}

void Join(Contender& database, const Input&, Answer& answer) {
  // An item whose team is NULL equals no teams.id, and so drops out of the sum.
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
  // Set here and not in InspectFiles, which also serves as the untimed check after "blob-write",
  // where a long digest costs no measured time.
  answer.LimitTexts(64);
  InspectFiles(database, input, answer);
}

// ---- What a write has left in the indexes

void InspectIds(Contender& database, const Input& input, Answer& answer) {
  // Asks for nothing but the indexed column and, unlike SumRange, leaves the engine free to answer
  // from the index. After Delete, which removes this same range, no row should come.
  database.Select("SELECT id FROM items" + WhereATenth(input), answer);
}

void InspectNames(Contender& database, const Input&, Answer& answer) {
  // A half-open range: in byte order it takes the names that begin with k or l, and leaves out "m"
  // itself.
  database.Select("SELECT name FROM items WHERE name >= 'k' AND name < 'm'", answer);
}

void InspectIndexedItems(Contender& database, const Input& input, Answer& answer) {
  // Three reads by different ways: the records, then a range of ids, then a range of teams. An
  // index that disagrees with the records can thus change the answer even where the records are
  // right.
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
  {"sum-column", "SUM of a column", 0.25, Contents::IndexedItems, Sum, nullptr, SumLoop, 1.5},
  {"sum-column-sql", "SUM of a column, SQL-made", 0.25, Contents::SqlItems, Sum, nullptr, SumLoop, 1.5},
  {"sum-column-nulls", "SUM of a column, a tenth NULL", 0.25, Contents::SqlItemsWithNulls, Sum, nullptr, SumLoop, 1.5},
  {"avg-column", "AVG of a column", 0.25, Contents::IndexedItems, Avg, nullptr, AvgLoop, 1.5},
  {"avg-column-sql", "AVG of a column, SQL-made", 0.25, Contents::SqlItems, Avg, nullptr, AvgLoop, 1.5},
  {"avg-column-nulls", "AVG of a column, a tenth NULL", 0.25, Contents::SqlItemsWithNulls, Avg, nullptr, AvgLoop, 1.5},
  {"sum-range", "SUM over a tenth of the keys", 0.25, Contents::IndexedItems, SumRange, nullptr, SumRangeLoop, 2},
  {"sum-range-sql", "SUM over a tenth of the keys, SQL-made", 0.25, Contents::SqlItems, SumRange, nullptr, SumRangeLoop, 2},
  {"sum-range-nulls", "SUM over a tenth of the keys, a tenth NULL", 0.25, Contents::SqlItemsWithNulls, SumRange, nullptr, SumRangeLoop, 2},
  {"order", "ORDER BY, to the first row", 0.25, Contents::IndexedItems, Order},
  {"group", "GROUP BY with SUM", 0.25, Contents::IndexedItems, Group, nullptr, GroupLoop, 2.5},
  {"group-sql", "GROUP BY with SUM, SQL-made", 0.25, Contents::SqlItems, Group, nullptr, GroupLoop, 2.5},
  {"group-nulls", "GROUP BY with SUM, a tenth NULL", 0.25, Contents::SqlItemsWithNulls, Group, nullptr, GroupLoop, 2.5},
  {"join", "Join of a tenth, with SUM", 0.5, Contents::IndexedItems, Join, nullptr, JoinLoop, 2},
  {"join-sql", "Join of a tenth, with SUM, SQL-made", 0.5, Contents::SqlItems, Join, nullptr, JoinLoop, 2},
  {"join-nulls", "Join of a tenth, with SUM, a tenth NULL", 0.5, Contents::SqlItemsWithNulls, Join, nullptr, JoinLoop, 2},
  {"like", "LIKE, three letters", 1, Contents::IndexedItems, Like, nullptr, LikeLoop, 3},
  {"like-sql", "LIKE, three letters, SQL-made", 1, Contents::SqlItems, Like, nullptr, LikeLoop, 3},
  {"like-nulls", "LIKE, three letters, a tenth NULL", 1, Contents::SqlItemsWithNulls, Like, nullptr, LikeLoop, 3},
  {"update", "UPDATE of a tenth", 1, Contents::IndexedItems, Update, InspectIndexedItems},
  {"delete", "DELETE of a tenth", 1, Contents::IndexedItems, Delete, InspectIndexedItems},
  {"blob-write", "Write BLOBs of 100 KB", 1, Contents::Nothing, AddFiles, InspectFiles},
  {"blob-read", "Read BLOBs of 100 KB", 1, Contents::Files, ReadFiles},
};
// clang-format on

}  // namespace

// The span stays valid for the whole program, as the table is a constant of static storage.
std::span<const Workload> GetWorkloads() { return kWorkloads; }

Declaring GetDeclaring(Contents contents) {
  const bool bySql = contents == Contents::SqlItems || contents == Contents::SqlItemsWithNulls;
  return bySql ? Declaring::BySql : Declaring::ByHost;
}

Nulls GetNulls(Contents contents) {
  return contents == Contents::SqlItemsWithNulls ? Nulls::ATenth : Nulls::None;
}

void* AllocateForLoops(size_t bytes) {
  constexpr size_t kBoundary = 2 << 20;
  // aligned_alloc wants a multiple of the boundary: 3,000,000 bytes become 4,194,304, two blocks
  // of 2 MiB. A request for 0 bytes counts as 1 and gets a whole block, so null always means
  // failure.
  const size_t rounded = (std::max<size_t>(bytes, 1) + kBoundary - 1) / kBoundary * kBoundary;
  void* const memory = std::aligned_alloc(kBoundary, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  madvise(memory, rounded, MADV_HUGEPAGE);  // a hint, which a system without them ignores
  return memory;
}

void FreeForLoops(void* memory) { std::free(memory); }

// Each array is made at its full size first, so that none is copied as it grows.
Columns::Columns(const DataSet& data, Nulls nulls)
    : regions(data.GetTeamCount() + 1), nullItems((data.GetItems().size() + 63) / 64) {
  // The two arrays sized above start as zeros, which the |= below relies on. Regions have one
  // place more than there are teams, because teams count from 1 and place 0 serves the items with
  // NULLs. The bits are rounded up to whole words: 64 items take one, 65 take two.
  const size_t itemCount = data.GetItems().size();
  ids.reserve(itemCount);
  teams.reserve(itemCount);
  amounts.reserve(itemCount);
  nameEnds.reserve(itemCount);
  size_t nameBytes = 0;
  // Skips the same names as the copying below, so that the reserved size is exact.
  for (const Item& item : data.GetItems()) nameBytes += item.HasNulls(nulls) ? 0 : item.nameLength;
  names.reserve(nameBytes);
  for (const Item& item : data.GetItems()) {
    const bool null = item.HasNulls(nulls);
    ids.push_back(item.id);
    // A zero adds nothing to a sum, but a count, as an average needs, must consult `nullItems`.
    teams.push_back(null ? 0 : item.team);
    amounts.push_back(null ? 0 : item.amount);
    const std::string_view name = null ? std::string_view() : item.GetName();
    names.insert(names.end(), name.begin(), name.end());
    // Names of "ab", "" and "cde" end at 2, 2 and 5; each starts where the one before it ends, the
    // first at 0. All names together must stay below 4 GiB.
    nameEnds.push_back(static_cast<uint32_t>(names.size()));
    const size_t at = ids.size() - 1;
    // Item 70 has bit 6 of word 1. The flag is widened before the shift, since a bool would shift
    // as an int, which has too few bits for places up to 63.
    nullItems[at / 64] |= uint64_t{null} << at % 64;
  }
  for (size_t team = 0; team < regions.size(); ++team)
    regions[team] = DataSet::GetRegionOf(static_cast<int32_t>(team));
}

// Expects the tables to exist and no transaction to be open. All goes into one transaction, and an
// exception on the way leaves it uncommitted.
void Fill(Contender& database, const DataSet& data, Contents contents) {
  database.Begin();
  switch (contents) {
    case Contents::Nothing:
      break;
    case Contents::IndexesAlone:
      // Made while the table is empty, so that "append-indexed" pays for keeping them up with
      // every row.
      CreateItemIndexes(database);
      break;
    case Contents::Items:
      database.AddItems(data);
      break;
    case Contents::IndexedItems:
    case Contents::SqlItems:
    case Contents::SqlItemsWithNulls:
      // One branch serves all three: the way of declaring was given to Create, and GetNulls asks
      // for NULLs in the last case only.
      database.AddItems(data, GetNulls(contents));
      CreateItemIndexes(database);
      AddTeams(database, data);
      // Comes last, so that the statistics cover all rows and indexes.
      database.Analyze();
      break;
    case Contents::Files:
      database.AddFiles(data);
      break;
  }
  database.Commit();
}

}  // namespace korrindel::bench

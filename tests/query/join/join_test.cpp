/*
 * Runs joins through the engine's query language and checks their rows, against SQLite for random
 * and large joins and against rows written out by hand for small ones. A random join is built as
 * two query texts in step, one with its links in WHERE and one with JOIN and ON, over tables
 * loaded into both engines. Comparisons with SQLite sort both sides first and so say nothing of
 * order, while the rows written out by hand fix the order too.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kernel/volume/data_file.h"
#include "tests/engine/link/link_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"
#include "tests/query/query_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

constexpr KRN_FieldFlags kNullable = KRN_FieldFlags::Nullable;

bool HasJoinFiles(TestQueries& db) {
  return std::ranges::any_of(db->GetIndexVolume(/*writable=*/true)->ListFiles(),
                             [](KRN_FileID id) { return id.kind == KRN_FileKind::JoinSet; });
}

// One random join in both dialects. Every entry after the first is linked to an earlier one.
class RandomJoin {
 public:
  // Needs at least two entries, since GetOurs always writes WHERE and only a link is sure to fill
  // it. All choices come from one generator, so the order of the calls decides which join comes
  // out.
  RandomJoin(std::mt19937& random, uint32_t entryCount, bool outer) : mRandom(random) {
    uint32_t partner = 0;
    for (uint32_t entry = 0; entry < entryCount; ++entry) {
      const std::string source = AddEntry(entry);
      if (entry == 0) {
        mTheirFrom = source;
        continue;
      }
      partner = Pick(entry);
      AddLink(partner, entry, outer ? Pick(4) : 0, source);
    }
    // The last entry is already linked to partner, so another earlier entry closes a ring: with 4
    // entries and partner 2, (2 + 1) % 3 gives entry 0. With two entries there would be only the
    // partner itself.
    if (entryCount > 2 && Pick(3) == 0) AddCycle((partner + 1) % (entryCount - 1), entryCount - 1);
  }

  std::string GetOurs() const {
    return "SELECT " + mOurItems + " FROM " + mOurFrom + " WHERE " + mOurWhere;
  }
  std::string GetTheirs() const { return "SELECT " + mTheirItems + " FROM " + mTheirFrom; }

 private:
  static std::string Alias(uint32_t entry) { return "e" + std::to_string(entry); }
  static void Append(std::string& list, const char* separator, const std::string& item) {
    list += (list.empty() ? "" : separator) + item;
  }
  uint32_t Pick(uint32_t count) { return mRandom() % count; }

  // Returns the filtered table as SQLite needs it.
  std::string AddEntry(uint32_t entry) {
    const std::string table = "t" + std::to_string(Pick(4));
    const std::string alias = Alias(entry);
    Append(mOurItems, ", ", alias + ".RecID, " + alias + ".s");
    // For a missing record our RecID shows 0 where SQLite gives NULL.
    Append(mTheirItems, ", ", "ifnull(" + alias + ".RecID, 0), " + alias + ".s");
    Append(mOurFrom, ", ", table + " " + alias);
    if (Pick(2) == 0) return table + " " + alias;

    // Ours filters in WHERE, theirs in a subquery before the join, so a condition on an outer side
    // must choose the records to link and not drop finished tuples.
    const std::string condition = "f < " + std::to_string(Pick(12));
    Append(mOurWhere, " AND ", alias + "." + condition);
    return "(SELECT * FROM " + table + " WHERE " + condition + ") " + alias;
  }

  void AddLink(uint32_t old, uint32_t added, uint32_t kind, const std::string& source) {
    static constexpr const char* kOperators[] = {" = ", " *= ", " =* ", " *=* "};
    // Swapping the sides of a condition swaps left and right outer: e0.k *= e1.k says the same as
    // e1.k =* e0.k.
    static constexpr const char* kMirrored[] = {" = ", " =* ", " *= ", " *=* "};
    static constexpr const char* kJoins[] = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ",
                                             " FULL JOIN "};
    static const std::vector<std::vector<std::pair<std::string, std::string>>> kKeys = {
        {{"k", "k"}}, {{"k", "m"}}, {{"s", "s"}}, {{"k", "m"}, {"s", "s"}}};

    std::string on;
    for (const auto& [oldField, addedField] : kKeys[Pick(kKeys.size())]) {
      const std::string left = Alias(old) + "." + oldField;
      const std::string right = Alias(added) + "." + addedField;
      Append(mOurWhere, " AND ",
             Pick(2) ? left + kOperators[kind] + right : right + kMirrored[kind] + left);
      Append(on, " AND ", left + " = " + right);
    }
    mTheirFrom += kJoins[kind] + source + " ON " + on;
  }

  void AddCycle(uint32_t a, uint32_t b) {
    const std::string condition = Alias(a) + ".m = " + Alias(b) + ".m";
    mOurWhere += " AND " + condition;
    // WHERE ends their FROM, so this must come after the last link. It tests finished tuples, and
    // a missing side, being NULL in SQLite, fails it.
    mTheirFrom += " WHERE " + condition;
  }

  std::mt19937& mRandom;
  std::string mOurItems, mOurFrom, mOurWhere, mTheirItems, mTheirFrom;
};

void AddRandomTable(TestQueries& db, SqliteOracle& oracle, std::string_view name, uint32_t count,
                    uint32_t range, std::mt19937& random) {
  ENG_BaseObject& table = db.AddTable(
      name, {{"k", Long, kNullable}, {"m", Long}, {"s", VarChar, kNullable}, {"f", Byte}});
  AddRandomRows(table, random, count, range);
  oracle.Load(table);
}

TEST(Join, RandomJoinsAgreeWithSqlite) {
  std::mt19937 random(9);
  TestQueries db;
  SqliteOracle oracle;
  for (uint32_t i = 0; i < 4; ++i) {
    AddRandomTable(db, oracle, "t" + std::to_string(i), 6 + 12 * i, 10, random);
  }
  size_t rowCount = 0;
  for (uint32_t round = 0; round < 400; ++round) {
    // Two to four entries, with inner links alone in every fourth round; as 3 and 4 share no
    // factor, each size meets both sorts.
    const RandomJoin join(random, 2 + round % 3, /*outer=*/round % 4 != 0);
    const Rows rows = Sorted(db.Select(join.GetOurs()));
    ASSERT_EQ(rows, Sorted(oracle.Select(join.GetTheirs()))) << join.GetOurs();
    rowCount += rows.size();
  }
  EXPECT_GT(rowCount, 5000U);
}

// Its tuples do not fit into the cache.
class LargeJoin : public testing::Test {
 protected:
  static constexpr char kQuery[] =
      "SELECT x.RecID, y.RecID, z.RecID FROM a x, b y, a z "
      "WHERE x.k = y.k AND y.m = z.m AND z.f = x.f";

  LargeJoin() {
    std::mt19937 random(4);
    AddRandomTable(db, oracle, "a", 200, 10, random);
    AddRandomTable(db, oracle, "b", 300, 10, random);
  }

  TestQueries db;
  SqliteOracle oracle;
};

TEST_F(LargeJoin, AgreesWithSqliteAndLeavesNoFile) {
  const Rows expected = Sorted(oracle.Select(kQuery));
  ASSERT_GT(expected.size(), 3000U);
  EXPECT_EQ(Sorted(db.Select(kQuery)), expected);
  EXPECT_FALSE(HasJoinFiles(db));

  db.ReopenReadOnly();
  EXPECT_EQ(Sorted(db.Select(kQuery)), expected);
  EXPECT_FALSE(HasJoinFiles(db));
}

TEST_F(LargeJoin, ReportsAFullDiskAndLeavesNoFile) {
  // Counted before the fault and compared after it, to show that one failed run does not spoil the
  // next.
  const uint32_t rowCount = db.Open(kQuery)->GetRecordCount();
  db.Reopen();
  {
    FileFaults faults;
    faults.FailOnce(FileFaults::Operation::Write, 5);
    EXPECT_NE(db.ErrorOf(kQuery), KRN_Error::None);
  }
  EXPECT_FALSE(HasJoinFiles(db));
  EXPECT_EQ(db.Open(kQuery)->GetRecordCount(), rowCount);
}

class SmallJoin : public testing::Test {
 protected:
  // Records 1 and 3 of a match records 2 and 3 of b; record 2 of a and record 1 of b match
  // nothing.
  SmallJoin() {
    AddRows(db.AddTable("a", {{"x"}}), {{"1"}, {"2"}, {"1"}});
    AddRows(db.AddTable("b", {{"y"}, {"n", Long, kNullable}, {"v"}}),
            {{"3", "5", "5"}, {"1", kNull, "-2"}, {"1", "-7", "-2"}});
  }

  TestQueries db;
};

TEST_F(SmallJoin, RowsFollowTheDriver) {
  const auto join = [&](const std::string& condition) {
    return db.Select("SELECT a.RecID, b.RecID FROM a, b WHERE " + condition);
  };
  // The first goes by a's records, with b's unmatched record last. Turning the equality round lets
  // b lead, and so does a condition on b, where a's unmatched record 2 moves to the end.
  EXPECT_EQ(join("x *=* y"),
            (Rows{{"1", "2"}, {"1", "3"}, {"2", "0"}, {"3", "2"}, {"3", "3"}, {"0", "1"}}));
  EXPECT_EQ(join("y = x"), (Rows{{"1", "2"}, {"3", "2"}, {"1", "3"}, {"3", "3"}}));
  EXPECT_EQ(join("x *= y AND v < 0"),
            (Rows{{"1", "2"}, {"3", "2"}, {"1", "3"}, {"3", "3"}, {"2", "0"}}));
}

TEST_F(SmallJoin, ALinkWaitsUntilOneOfItsTablesIsJoined) {
  // When r.x = s.y is read, neither r nor s is joined yet; q.n = s.n must bring in s first. Record
  // 3 of p meets q 2 and 3, but the NULL n of q 2 links to nothing, not even another NULL, so only
  // q 3 leads on, through s 3, to r 1 and 3.
  EXPECT_EQ(db.Select("SELECT p.RecID, r.RecID FROM a p, b q, a r, b s WHERE p.x = q.y AND "
                      "r.x = s.y AND q.n = s.n AND p.RecID = 3"),
            (Rows{{"3", "1"}, {"3", "3"}}));
}

TEST_F(SmallJoin, DistinctAfterFromDropsOnlyNeighbours) {
  EXPECT_EQ(db.Select("SELECT a.RecID FROM DISTINCT a, b WHERE x = y"), (Rows{{"1"}, {"3"}}));
  // Here b leads, so a's records come as 1, 3, 1, 3 and no neighbours are equal; above they come
  // as 1, 1, 3, 3.
  EXPECT_EQ(db.Select("SELECT a.RecID FROM DISTINCT a, b WHERE y = x"),
            (Rows{{"1"}, {"3"}, {"1"}, {"3"}}));
}

// It is NULL where the field can be, and else ranks as the 0 that it shows.
TEST_F(SmallJoin, TheMissingSideRanksAsWhatItShows) {
  const std::string from = " FROM a, b WHERE x *= y ";
  EXPECT_EQ(db.Select("SELECT DISTINCT n" + from), (Rows{{kNull}, {"-7"}}));
  EXPECT_EQ(db.Select("SELECT DISTINCT v" + from), (Rows{{"-2"}, {"0"}}));
  // NULL ranks below -7, so it comes last here. The stored NULLs beside records 1 and 3 tie with
  // the missing one of record 2 and stay in a's order.
  EXPECT_EQ(db.Select("SELECT a.RecID, n" + from + "ORDER BY n DESC"),
            (Rows{{"1", "-7"}, {"3", "-7"}, {"1", kNull}, {"2", kNull}, {"3", kNull}}));
}

TEST_F(SmallJoin, AKeyOfAnEmptyTableLeavesTheOrderToTheNext) {
  db.AddTable("empty", {{"z"}});
  EXPECT_EQ(db.Select("SELECT z, x FROM a, empty WHERE x *= z ORDER BY z, x DESC"),
            (Rows{{"0", "2"}, {"0", "1"}, {"0", "1"}}));
}

TEST_F(SmallJoin, FollowsABinaryLinkFromEitherSide) {
  ENG_BinRelation& link = AddBinRelation("ba", db["b"], db["a"]);
  // Each pair names the record of b first, as the relation was made from b to a; b's record 2 has
  // no link.
  for (const ENG_RecordPair pair : {ENG_RecordPair{3, 1}, {1, 2}, {3, 2}}) link.LinkRecords(pair);
  EXPECT_EQ(db.Select("SELECT a.RecID, b.RecID FROM a, b"),
            (Rows{{"1", "3"}, {"2", "1"}, {"2", "3"}}));
  EXPECT_EQ(db.Select("SELECT a.RecID FROM a, b WHERE v < 0"), (Rows{{"1"}, {"2"}}));
}

TEST(Join, APointerIntoItsOwnTableIsFollowedFromEitherSide) {
  TestQueries db;
  ENG_BaseObject& staff = db.AddTable("staff", {{"name", VarChar}});
  AddColumn(staff, {"boss", ObjectPtr, KRN_FieldFlags::None, {.target = &staff}});
  AddRows(staff, {{"Zoe", "0"}, {"Max", "1"}, {"Ann", "2"}, {"Bob", "2"}});

  const std::string query = "SELECT e.name, m.name FROM staff e, staff m WHERE e.boss = m.RecID ";
  EXPECT_EQ(db.Select(query + "AND e.name = 'Max'"), (Rows{{"Max", "Zoe"}}));
  // Now the condition is on the side pointed at, so the link has to be followed backwards, from
  // Max to the two records that point at him.
  EXPECT_EQ(db.Select(query + "AND m.name = 'Max'"), (Rows{{"Ann", "Max"}, {"Bob", "Max"}}));
  EXPECT_EQ(db.Select(query + "ORDER BY m.name, e.name DESC"),
            (Rows{{"Bob", "Max"}, {"Ann", "Max"}, {"Max", "Zoe"}}));
}

// The records added to the tuples are told from their number alone where the selection holds every
// record up to its last: the whole table, one from its first record on, and one that a deleted
// record or a condition leaves holes in.
TEST(Join, SelectionsOfEveryRecordUpToOneAgreeWithSqlite) {
  for (const bool deletes : {false, true}) {
    TestQueries db;
    SqliteOracle oracle;
    ENG_BaseObject& drivers = db.AddTable("a", {{"k"}});
    AddRows(drivers, {{"1"}, {"2"}, {"3"}});
    ENG_BaseObject& added = db.AddTable("b", {{"k"}, {"n"}});
    Rows rows;
    // n equals the record number and k runs through 0 to 3, so each driver finds ten records and
    // every fourth record finds none.
    for (int n = 1; n <= 40; ++n) rows.push_back({std::to_string(n % 4), std::to_string(n)});
    AddRows(added, rows);
    // Record 7 has k 3 and would match, so its loss shows. SQLite is loaded only afterwards, to
    // hold the same records.
    if (deletes) added.DeleteRecords(KRN_ArraySet({7}));
    oracle.Load(drivers);
    oracle.Load(added);

    for (const std::string condition :
         {"", " AND y.n <= 20", " AND y.n <= 2", " AND y.n >= 2", " AND y.n <> 9"}) {
      const std::string ours = "SELECT x.RecID, y.RecID FROM a x, b y WHERE x.k = y.k" + condition;
      const std::string theirs =
          "SELECT x.RecID, y.RecID FROM a x JOIN b y ON x.k = y.k WHERE 1" + condition;
      ASSERT_EQ(Sorted(db.Select(ours)), Sorted(oracle.Select(theirs))) << ours << deletes;
    }
  }
}

TEST(Join, InheritedKeysGiveTheChildsRecords) {
  TestQueries db;
  ENG_BaseObject& target = db.AddTable("target", {{"name", VarChar}});
  AddRows(target, {{"x"}, {"y"}});
  ENG_BaseObject& parent =
      db.AddTable("parent", {{"k"}, {"p", ObjectPtr, {}, {.target = &target}}});
  AddRows(parent, {{"1", "1"}, {"2", "2"}});
  // A row gives the inherited k and p before own, and the child's records are also the parent's
  // records 3 and 4.
  AddRows(db.AddTable("child", {{"own"}}, &parent), {{"3", "2", "30"}, {"4", "0", "40"}});

  const std::string pointing = "SELECT own, name FROM child, target WHERE p *=* target.RecID";
  // Target x is pointed at by the parent's record 1 alone, which is no child, so x comes out
  // unmatched. The condition on name then removes x before linking, but child 40 stays.
  EXPECT_EQ(db.Select(pointing), (Rows{{"30", "y"}, {"40", ""}, {"0", "x"}}));
  EXPECT_EQ(db.Select(pointing + " AND name = y"), (Rows{{"30", "y"}, {"40", ""}}));
  const std::string equal = "SELECT own, q.RecID FROM child c, parent q WHERE c.k = q.k";
  EXPECT_EQ(db.Select(equal), (Rows{{"30", "3"}, {"40", "4"}}));
  EXPECT_EQ(db.Select(equal + " AND q.k = 4"), (Rows{{"40", "4"}}));
}

}  // namespace
}  // namespace korrindel

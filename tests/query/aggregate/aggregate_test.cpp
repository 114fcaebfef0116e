#include <gmock/gmock.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "fields/base_field.h"
#include "kernel/cache/cache.h"
#include "kernel/sets/array_set.h"
#include "kernel/text/language.h"
#include "kernel/volume/data_file.h"
#include "query/aggregate/aggregator.h"
#include "tests/kernel/expect_error.h"
#include "tests/query/query_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

constexpr KRN_FieldFlags kNullable = KRN_FieldFlags::Nullable;
constexpr KRN_FieldFlags kNoFlags = KRN_FieldFlags::None;

const std::vector<Column> kNumbers = {{"flag", Boolean},
                                      {"u8", Byte},
                                      {"i16", Short, kNullable},
                                      {"u16", UShort},
                                      {"i24", Medium, kNullable},
                                      {"u24", UMedium},
                                      {"i32", Long, kNullable},
                                      {"u32", ULong, kNullable},
                                      {"i64", LLong},
                                      {"u64", ULLong, kNullable},
                                      {"f32", Float},
                                      {"f64", Double, kNullable},
                                      {"twice", Long, kNoFlags, {.methodText = "u8 * 2"}}};
const std::vector<Column> kOthers = {{"fixed", String},
                                     {"word", VarChar, kNullable},
                                     {"words", VarChar, kNullable | KRN_FieldFlags::IndexByWords},
                                     {"memo", Text, kNullable},
                                     {"bytes", VarBinary, kNullable},
                                     {"slab", FixedBinary},
                                     {"data", BLOB, kNullable}};

class RandomAggregates : public testing::Test {
 protected:
  RandomAggregates() {
    std::vector<Column> columns = kNumbers;
    columns.insert(columns.end(), kOthers.begin(), kOthers.end());
    AddRandomRows(db.AddTable("t", columns), random, 1300, 12);
    AddRandomRows(db.AddTable("u", {{"k", Long, kNullable}, {"g", Short, kNullable}}), random, 8,
                  20);
    oracle.Load(db["t"]);
    oracle.Load(db["u"]);
  }

  // Which fields of t may stand on the missing side of an outer join: only Nullable ones, or also
  // the others whose blank SQLite can spell.
  enum class MissingSide { None, Null, Blank };

  // A field's name in both dialects: on the missing side SQLite sees a NULL where ours shows the
  // blank of a field that is not Nullable.
  struct Pick {
    std::string ours;
    std::string theirs;
  };

  Pick PickField(bool number, MissingSide missing) {
    if (!number && missing == MissingSide::None && random() % 20 == 0)
      return {"t.RecID", "t.RecID"};
    const std::vector<Column>& columns = number || random() % 2 ? kNumbers : kOthers;
    const Column& column = columns[random() % columns.size()];
    const bool nullable = KRN_HasAny(column.flags, kNullable);
    if (missing == MissingSide::None || nullable) return {column.name, column.name};
    // A method and a binary field have no blank that SQLite would write alike.
    const bool isNumber = &columns == &kNumbers;
    const bool spelt = column.type == String || (isNumber && !column.parameters.methodText);
    if (missing == MissingSide::Null || !spelt) return PickField(number, missing);
    const char* blank = column.type == String ? "''" : "0";
    return {column.name, "coalesce(" + column.name + ", " + blank + ")"};
  }

  // `from` and `theirFrom` are one source in the two dialects, which has rows.
  void Compare(const std::string& from, const std::string& theirFrom, Pick keys,
               MissingSide missing = MissingSide::None) {
    for (uint32_t i = random() % 3; i > 0; --i) {
      const Pick key = PickField(false, missing);
      const std::string comma = keys.ours.empty() ? "" : ", ";
      keys = {keys.ours + comma + key.ours, keys.theirs + comma + key.theirs};
    }
    const bool grouped = !keys.ours.empty();
    std::string ours = (grouped ? keys.ours + ", " : "") + "Count(*)";
    std::string theirs = (grouped ? keys.theirs + ", " : "") + "Count(*)";
    for (int i = 0; i < 5; ++i) {
      static const std::string kFunctions[] = {"Count", "Sum", "Avg", "Min", "Max"};
      const std::string& function = kFunctions[random() % 5];
      const Pick field = PickField(function == "Sum" || function == "Avg", missing);
      const std::string call = function + (random() % 2 ? "(DISTINCT " : "(");
      ours += ", " + call + field.ours + ")";
      const std::string item = call + field.theirs + ")";
      theirs += function == "Count" && grouped ? ", nullif(" + item + ", 0)" : ", " + item;
    }
    const std::string query =
        "SELECT " + ours + " FROM " + from + (grouped ? " GROUP BY " + keys.ours : "");
    ASSERT_EQ(
        db.Select(query),
        oracle.Select("SELECT " + theirs + " FROM " + theirFrom +
                      (grouped ? " GROUP BY " + keys.theirs + " ORDER BY " + keys.theirs : "")))
        << query;
  }

  std::mt19937 random{11};
  TestQueries db{{.cacheSize = 4 << 20}};
  SqliteOracle oracle;
};

TEST_F(RandomAggregates, OfOneTableAgreeWithSqlite) {
  for (int round = 0; round < 90 && !HasFailure(); ++round) {
    const std::string from = Row{"t", "t WHERE u8 < 5", "t WHERE u8 = 1 AND u16 < 4"}[round % 3];
    Compare(from, from, {});
  }
}

TEST_F(RandomAggregates, OfJoinsAgreeWithSqlite) {
  for (int round = 0; round < 30 && !HasFailure(); ++round) {
    const Pick keys = round % 2 ? Pick{"g", "g"} : Pick{};
    Compare("t, u WHERE i32 = k", "t, u WHERE i32 = k", keys);
    Compare("u, t WHERE k *= i32", "u LEFT JOIN t ON k = i32", keys, MissingSide::Null);
    Compare("u, t WHERE k *= i32", "u LEFT JOIN t ON k = i32", keys, MissingSide::Blank);
    Compare("t, u WHERE i32 =* k", "u LEFT JOIN t ON k = i32", keys, MissingSide::Blank);
  }
}

// The average of eight-byte integers is that of their whole sum, which overflows 64 bits in most
// groups here. The values are multiples of 2^20 with an average that is one too, which SQLite's sum
// of doubles holds exactly.
TEST(LongAggregates, AveragesOfEightByteIntegersAgreeWithSqlite) {
  std::mt19937_64 random(3);
  TestQueries db;
  SqliteOracle oracle;
  std::vector<Row> rows;
  for (int group = 0; group < 60; ++group) {
    constexpr int kCount = 4;
    int64_t signedTotal = 0;
    uint64_t unsignedTotal = 0;
    for (int i = 1; i <= kCount; ++i) {
      auto scaledSigned = static_cast<int64_t>(random() % (uint64_t{1} << 43)) - (int64_t{1} << 42);
      auto scaledUnsigned = random() % (uint64_t{1} << 44);
      if (i == kCount) {
        scaledSigned -= (signedTotal + scaledSigned) % kCount;
        scaledUnsigned = std::max<uint64_t>(scaledUnsigned, kCount) -
                         (unsignedTotal + std::max<uint64_t>(scaledUnsigned, kCount)) % kCount;
      }
      signedTotal += scaledSigned;
      unsignedTotal += scaledUnsigned;
      rows.push_back({std::to_string(group), std::to_string(scaledSigned * (int64_t{1} << 20)),
                      std::to_string(scaledUnsigned << 20)});
    }
  }
  AddRows(db.AddTable("t", {{"g", Short}, {"i", LLong}, {"u", ULLong}}), rows);
  oracle.Load(db["t"]);
  const std::string query = "SELECT g, Avg(i), Avg(u), Count(i) FROM t GROUP BY g";
  EXPECT_EQ(db.Select(query), oracle.Select(query + " ORDER BY g"));
  EXPECT_EQ(db.Select("SELECT Avg(i) FROM t WHERE g < 2"),
            oracle.Select("SELECT Avg(i) FROM t WHERE g < 2"));
}

// Sums read the values of runs of records straight from the cached blocks: many runs, between
// records deleted at random, over more than one block, with three-byte values that straddle them.
TEST(LongAggregates, AgreeWithSqlite) {
  std::mt19937 random(5);
  TestQueries db{{.cacheSize = 4 << 20}};
  SqliteOracle oracle;
  AddRandomRows(db.AddTable("t", {{"g", Short}, {"u24", UMedium}, {"i32", Long}, {"f64", Double}}),
                random, 40'000, 50);
  oracle.Load(db["t"]);
  for (const std::string query : {"SELECT Sum(u24), Avg(i32), Sum(f64), Count(i32) FROM t",
                                  "SELECT g, Sum(u24), Sum(i32), Avg(f64) FROM t GROUP BY g",
                                  "SELECT Sum(i32), Sum(u24) FROM t WHERE g < 10"}) {
    const bool grouped = query.find("GROUP") != std::string::npos;
    EXPECT_EQ(db.Select(query), oracle.Select(query + (grouped ? " ORDER BY g" : ""))) << query;
  }
}

// Fractions are added one by one in the order of the rows, however the values are read: after 2^53
// each 1 rounds away, so the sum stays at the first value.
TEST(LongAggregates, FractionsRoundAsAddedOneByOne) {
  TestQueries db;
  Rows rows(5000, Row{"1", "1"});
  rows.front() = {"1", "9007199254740992"};
  AddRows(db.AddTable("t", {{"g", Short}, {"f", Double}}), rows);
  for (const std::string query :
       {"SELECT Sum(f), Max(f) FROM t", "SELECT Sum(f), Max(f) FROM t WHERE g = 1",
        "SELECT Sum(f), Max(f) FROM t GROUP BY g"}) {
    const Rows result = db.Select(query);
    ASSERT_EQ(result.size(), 1U) << query;
    EXPECT_EQ(result[0][0], result[0][1]) << query;
  }
}

// A join's integers are totalled in the order of their records, which are marked one by one where
// they are distinct and close enough together, and sorted where they repeat, as where two keys of u
// are equal, or where there are few of them. An outer join adds missing rows, whose t.k counts as
// blank.
TEST(JoinSums, AgreeWithSqlite) {
  std::mt19937 random(7);
  TestQueries db;
  SqliteOracle oracle;
  AddRandomRows(db.AddTable("t", {{"k", Long}, {"v", Long, kNullable}}), random, 5000, 60);
  AddRandomRows(db.AddTable("u", {{"k", Long}}), random, 50, 60);
  AddRandomRows(db.AddTable("w", {{"id", Long, KRN_FieldFlags::Unique}}), random, 80, 0);
  for (const char* table : {"t", "u", "w"}) oracle.Load(db[table]);
  const std::string sums = "SELECT Sum(t.v), Count(t.v), Avg(t.v), Sum(t.k), ";
  const std::pair<std::string, std::string> cases[] = {
      {"w, t WHERE id = t.k", "w JOIN t ON id = t.k"},
      {"u, t WHERE u.k = t.k", "u JOIN t ON u.k = t.k"},
      {"w, t WHERE id *= t.k", "w LEFT JOIN t ON id = t.k"},
      {"w, t WHERE id = t.k AND v > 650", "w JOIN t ON id = t.k WHERE v > 650"},
  };
  for (const auto& [ours, theirs] : cases) {
    EXPECT_EQ(db.Select(sums + "Avg(t.k) FROM " + ours),
              oracle.Select(sums + "Avg(coalesce(t.k, 0)) FROM " + theirs))
        << ours;
  }
}

// Where a step adds each record of a table to one row at most, the totals take those records as
// the step marked them: through an inner join and through outer ones that keep the table's
// unlinked records, over NULL keys and deleted records, and where a repeated key loses the marks.
TEST(JoinSums, OverRecordsMarkedByTheJoinAgreeWithSqlite) {
  std::mt19937 random(11);
  TestQueries db;
  SqliteOracle oracle;
  AddRandomRows(db.AddTable("n", {{"k", Long, kNullable}, {"v", Long, kNullable}}), random, 4000,
                90);
  AddRandomRows(db.AddTable("w", {{"id", Long, KRN_FieldFlags::Unique}}), random, 80, 0);
  AddRandomRows(db.AddTable("u", {{"k", Long}}), random, 70, 60);
  for (const char* table : {"n", "w", "u"}) oracle.Load(db[table]);
  const std::string sums = "SELECT Sum(n.v), Count(n.v), Avg(n.v), Sum(n.k), Count(*) FROM ";
  const std::pair<std::string, std::string> cases[] = {
      {"w, n WHERE id = n.k", "w JOIN n ON id = n.k"},
      {"w, n WHERE id =* n.k", "w RIGHT JOIN n ON id = n.k"},
      {"w, n WHERE id *=* n.k", "w FULL JOIN n ON id = n.k"},
      {"u, n WHERE u.k = n.k", "u JOIN n ON u.k = n.k"},
  };
  for (const auto& [ours, theirs] : cases) {
    EXPECT_EQ(db.Select(sums + ours), oracle.Select(sums + theirs)) << ours;
  }
}

// Integer keys group straight from their values where these lie closer together than the rows are
// many: gaps between the keys, negative ones, falling ones, and keys too far apart for that, which
// group as before.
TEST(IntegerGroups, AgreeWithSqlite) {
  TestQueries db;
  SqliteOracle oracle;
  ENG_BaseObject& table = db.AddTable(
      "t", {{"gaps", LLong}, {"signed", Short}, {"far", LLong}, {"falling", Medium}, {"v", Long}});
  std::vector<Row> rows;
  for (int i = 0; i < 3000; ++i) {
    const char* const far[] = {"-9223372036854775808", "9223372036854775807", "5", "-5"};
    rows.push_back({std::to_string((i * 7 % 5) * 700 - 1400), std::to_string(i % 37 - 20),
                    far[i % 4], std::to_string(1000 - i), std::to_string(i * 31 % 1000 - 400)});
  }
  AddRows(table, rows);
  oracle.Load(db["t"]);
  for (const std::string key : {"gaps", "signed", "far", "falling"}) {
    const std::string query = "SELECT " + key + ", Sum(v), Count(v) FROM t GROUP BY " + key;
    EXPECT_EQ(db.Select(query), oracle.Select(query + " ORDER BY " + key)) << query;
  }
}

// Each group's first row, which shows its other columns, is noted while the rows are grouped:
// keys that first turn up deep in a long run of records, within the range of the keys before
// them, so that they take their slots without the slots moving, and again in later stretches.
TEST(IntegerGroups, KeysFirstSeenDeepInARunShowTheirFirstRow) {
  TestQueries db;
  SqliteOracle oracle;
  Rows rows;
  // Past two stretches of 131,072 rows.
  for (int i = 0; i < 280'000; ++i) {
    const int64_t key = i == 0 ? 0 : i == 1 ? 2000 : int64_t{i} * 7919 % 2001;
    rows.push_back({std::to_string(key), std::to_string(i)});
  }
  AddRows(db.AddTable("t", {{"k", Long}, {"row", Long}}), rows);
  oracle.Load(db["t"]);
  EXPECT_EQ(db.Select("SELECT k, row, Count(*) FROM t GROUP BY k"),
            oracle.Select("SELECT k, Min(row), Count(*) FROM t GROUP BY k ORDER BY k"));
}

// A key below the others moves the slots of the groups and the totals that are kept beside them
// while the rows are grouped and added up in one pass: within a stretch of rows and between
// stretches, with NULL keys, which stay the first group, and with NULL values.
TEST(IntegerGroups, KeysThatFallMoveTheTotalsWithTheirGroups) {
  TestQueries db;
  SqliteOracle oracle;
  ENG_BaseObject& table = db.AddTable(
      "t", {{"falling", Long, kNullable}, {"v", Long, kNullable}, {"f", Double}, {"w", LLong}});
  Rows rows;
  // Past two stretches of 131,072 rows.
  constexpr int kCount = 280'000;
  for (int i = 0; i < kCount; ++i) {
    rows.push_back({i % 11 == 0 ? kNull : std::to_string((kCount - i) / 3 - 5000),
                    i % 7 == 0 ? kNull : std::to_string(i * 31 % 1000 - 400),
                    std::to_string(i % 100) + ".25", std::to_string(int64_t{i} << 30)});
  }
  AddRows(table, rows);
  oracle.Load(db["t"]);
  const std::string query =
      "SELECT falling, Count(*), Sum(v), Avg(v), Sum(f), Avg(f), Sum(w), Count(f) FROM t "
      "GROUP BY falling";
  EXPECT_EQ(db.Select(query), oracle.Select(query + " ORDER BY falling"));
}

// Four-byte keys are placed in their slots a few at a time: keys at both ends of the signed and the
// unsigned range, where a distance from the lowest wraps; keys about zero, dense and sparse; keys
// from both ends at once, too far apart to have slots; each falling below the lowest so far at
// random, NULL a tenth of the time, among records deleted at random and NULL values.
TEST(IntegerGroups, FourByteKeysAgreeWithSqliteAtTheEndsOfTheirRange) {
  std::mt19937 random(17);
  TestQueries db{{.cacheSize = 4 << 20}};
  SqliteOracle oracle;
  const std::vector<std::string> keys = {"low",  "high", "middle", "sparse",
                                         "both", "top",  "bottom"};
  std::vector<Column> columns;
  for (const std::string& key : keys) {
    const bool isSigned = key != "top" && key != "bottom";
    columns.push_back({key, isSigned ? Long : ULong, kNullable});
  }
  columns.push_back({"v", Long, kNullable});
  ENG_BaseObject& table = db.AddTable("t", columns);
  Rows rows;
  std::vector<RecID> doomed;
  for (int i = 0; i < 20'000; ++i) {
    const auto near = [&](int64_t end, int64_t step) {
      return random() % 10 == 0 ? kNull
                                : std::to_string(end + step * static_cast<int64_t>(random() % 300));
    };
    const bool upper = random() % 2 != 0;
    rows.push_back({near(INT32_MIN, 1), near(INT32_MAX, -1), near(-150, 1), near(-2000, 97),
                    upper ? near(INT32_MAX, -1) : near(INT32_MIN, 1), near(UINT32_MAX, -1),
                    near(0, 1), near(-5000, 37)});
    if (random() % 10 == 0) doomed.push_back(static_cast<RecID>(i + 1));
  }
  AddRows(table, rows);
  table.DeleteRecords(KRN_ArraySet(std::move(doomed)));
  oracle.Load(db["t"]);
  for (const std::string& key : keys) {
    const std::string query =
        "SELECT " + key + ", Count(*), Sum(v), Count(v) FROM t GROUP BY " + key;
    EXPECT_EQ(db.Select(query), oracle.Select(query + " ORDER BY " + key)) << query;
  }
}

// Sums by one integer key, added while the rows are grouped, against SQLite: keys NOT NULL and
// Nullable, a tenth of them NULL, in few groups and in many; amounts NOT NULL, Nullable without a
// NULL, a tenth NULL with a group of its own for the first row, which is NULL, and NULL only from
// the middle of the table on, where the groups that first turn up there have NULL alone and show
// it; records deleted at random; over many blocks of values.
TEST(IntegerGroups, SumsAgreeWithSqliteForEveryKindOfColumn) {
  constexpr int kCount = 30'000;
  constexpr int kFirstLateNull = 17'000;
  std::mt19937 random(23);
  TestQueries db{{.cacheSize = 4 << 20}};
  SqliteOracle oracle;
  ENG_BaseObject& table = db.AddTable("t", {{"few", Long},
                                            {"many", Long},
                                            {"fewNull", Long, kNullable},
                                            {"manyNull", Long, kNullable},
                                            {"v", Long},
                                            {"full", Long, kNullable},
                                            {"tenth", Long, kNullable},
                                            {"late", Long, kNullable}});
  Rows rows;
  std::vector<RecID> doomed;
  for (int i = 0; i < kCount; ++i) {
    const auto maybe = [&](bool null, int64_t value) {
      return null ? kNull : std::to_string(value);
    };
    // From the first late NULL on, every third row has a key that no row had before, and NULL.
    const bool lateGroup = i >= kFirstLateNull && (i - kFirstLateNull) % 3 == 0;
    // The first row has a key of its own, and NULL among a tenth.
    const int many = i == 0      ? 9999
                     : lateGroup ? 5000 + static_cast<int>(random() % 500)
                                 : static_cast<int>(random() % 3000) - 1000;
    const int amount = static_cast<int>(random() % 2'000'001) - 1'000'000;
    rows.push_back({std::to_string(i % 7), std::to_string(many), maybe(random() % 10 == 0, i % 5),
                    maybe(random() % 10 == 0, many), std::to_string(amount),
                    std::to_string(-amount), maybe(i == 0 || random() % 10 == 0, amount),
                    maybe(lateGroup || (i >= kFirstLateNull && random() % 4 == 0), amount)});
    if (random() % 10 == 0 && i != 0 && i != kFirstLateNull)
      doomed.push_back(static_cast<RecID>(i + 1));
  }
  AddRows(table, rows);
  table.DeleteRecords(KRN_ArraySet(std::move(doomed)));
  oracle.Load(db["t"]);
  for (const std::string key : {"few", "many", "fewNull", "manyNull"}) {
    for (const std::string amount : {"v", "full", "tenth", "late"}) {
      const std::string query = "SELECT " + key + ", Sum(" + amount + ") FROM t GROUP BY " + key;
      EXPECT_EQ(db.Select(query), oracle.Select(query + " ORDER BY " + key)) << query;
    }
  }
}

// SUM, AVG and COUNT of Nullable amounts by one integer key, added while the rows are grouped (and
// COUNT of an amount after, as it is not added so), against SQLite: amounts NULL where the key is,
// NULL in the first rows, NULL in the last rows, whose keys no row had before, and NULL in every
// row of some groups; integers, fractions and eight-byte integers; keys Nullable and falling, so
// that groups move up after the first NULL, and NOT NULL; records deleted at random.
TEST(IntegerGroups, NullAmountsAgreeWithSqliteForSumAverageAndCount) {
  constexpr int kCount = 20'000;
  constexpr int kEdge = 700;  // rows at each end whose amounts are NULL
  std::mt19937 random(29);
  TestQueries db{{.cacheSize = 4 << 20}};
  SqliteOracle oracle;
  ENG_BaseObject& table = db.AddTable("t", {{"k", Long, kNullable},
                                            {"n", Short},
                                            {"paired", Long, kNullable},
                                            {"head", Long, kNullable},
                                            {"tail", Medium, kNullable},
                                            {"hollow", Long, kNullable},
                                            {"f", Double, kNullable},
                                            {"wide", LLong, kNullable}});
  Rows rows;
  std::vector<RecID> doomed;
  for (int i = 0; i < kCount; ++i) {
    const auto maybe = [](bool null, int64_t value) {
      return null ? kNull : std::to_string(value);
    };
    const bool inTail = i >= kCount - kEdge;
    const bool nullKey = random() % 10 == 0;
    const int key =
        inTail ? 9000 + i % 60 : (kCount - i) / 4 - 2000 + static_cast<int>(random() % 9);
    const int amount = static_cast<int>(random() % 200'001) - 100'000;
    const bool tenth = random() % 10 == 0;
    rows.push_back({maybe(nullKey, key), std::to_string(random() % 300), maybe(nullKey, amount),
                    maybe(i < kEdge || tenth, amount), maybe(inTail || tenth, amount),
                    maybe(key % 13 == 0 || tenth, amount),
                    tenth ? kNull : std::to_string(amount) + ".5",
                    maybe(tenth, int64_t{amount} << 40)});
    if (random() % 10 == 0) doomed.push_back(static_cast<RecID>(i + 1));
  }
  AddRows(table, rows);
  table.DeleteRecords(KRN_ArraySet(std::move(doomed)));
  oracle.Load(db["t"]);
  for (const std::string key : {"k", "n"}) {
    for (const std::string amount : {"paired", "head", "tail", "hollow", "f", "wide"}) {
      const std::string tail = " FROM t GROUP BY " + key;
      const std::string whileGrouping =
          "SELECT " + key + ", Sum(" + amount + "), Avg(" + amount + "), Count(*)" + tail;
      EXPECT_EQ(db.Select(whileGrouping), oracle.Select(whileGrouping + " ORDER BY " + key))
          << whileGrouping;
      const std::string after = "SELECT " + key + ", Sum(" + amount + "), Count(" + amount + ")";
      EXPECT_EQ(db.Select(after + tail),
                oracle.Select("SELECT " + key + ", Sum(" + amount + "), nullif(Count(" + amount +
                              "), 0)" + tail + " ORDER BY " + key))
          << after + tail;
    }
  }
}

// Nullable columns are summed and grouped by the runs of their records too, which their NULLs cut:
// none at all, one in ten (in signed, unsigned, narrow and wide integers), runs of them over whole
// words of the null map, a column of NULLs alone, between records deleted at random, over more than
// one block of values. NULL keys are a group of their own, which sorts first; signed and unsigned
// keys show their own values.
TEST(NullableAggregates, AgreeWithSqlite) {
  std::mt19937 random(3);
  TestQueries db{{.cacheSize = 4 << 20}};
  SqliteOracle oracle;
  ENG_BaseObject& table = db.AddTable("t", {{"g", Short, kNullable},
                                            {"none", Long, kNullable},
                                            {"tenth", Medium, kNullable},
                                            {"runs", LLong, kNullable},
                                            {"nulls", Long, kNullable},
                                            {"f", Double, kNullable},
                                            {"byte", Byte, kNullable},
                                            {"wide", ULong, kNullable}});
  Rows rows;
  std::vector<RecID> doomed;
  for (int i = 0; i < 40'000; ++i) {
    const auto maybe = [](bool null, int value) { return null ? kNull : std::to_string(value); };
    rows.push_back({maybe(i % 13 == 0, i * 7 % 50 - 20), std::to_string(i * 31 % 1000 - 400),
                    maybe(i % 10 == 3, i % 500 - 250), maybe(i / 700 % 3 == 1, i % 977), kNull,
                    i % 7 == 0 ? kNull : std::to_string(i % 100) + ".1",
                    maybe(i % 10 == 7, i % 256),
                    i % 9 == 4 ? kNull : std::to_string(4'000'000'000U - 7U * i)});
    if (random() % 10 == 0) doomed.push_back(static_cast<RecID>(i + 1));
  }
  AddRows(table, rows);
  table.DeleteRecords(KRN_ArraySet(std::move(doomed)));
  oracle.Load(db["t"]);
  const std::string sums =
      "Sum(none), Avg(none), Sum(tenth), Avg(tenth), Sum(runs), Avg(runs), Sum(f), Avg(f)";
  for (const std::string& query : std::vector<std::string>{
           "SELECT " + sums + ", Count(tenth), Count(runs), Sum(nulls), Count(nulls) FROM t",
           "SELECT Sum(byte), Avg(byte), Count(byte), Sum(wide), Avg(wide), Count(wide) FROM t",
           "SELECT " + sums + ", Count(tenth) FROM t WHERE g < 10",
           "SELECT g, Count(*), " + sums + " FROM t GROUP BY g",
           "SELECT tenth, Count(*), Sum(none), Sum(f) FROM t GROUP BY tenth",
           "SELECT runs, Count(*), Sum(tenth) FROM t GROUP BY runs",
           "SELECT nulls, Count(*), Sum(none) FROM t GROUP BY nulls",
           "SELECT byte, Count(*), Sum(wide), Avg(wide) FROM t GROUP BY byte",
           "SELECT none, Count(*), Sum(tenth) FROM t WHERE none > 300 GROUP BY none"}) {
    const size_t groupBy = query.find("GROUP BY ");
    const std::string order =
        groupBy == std::string::npos ? "" : " ORDER BY " + query.substr(groupBy + 9);
    EXPECT_EQ(db.Select(query), oracle.Select(query + order)) << query;
  }
}

// The rows of a grouped result show the same cells, NULL flags, record and changed flag however
// the cursor reaches them: forwards, backwards, or by position, after a cell was set, over numbers
// alone and beside a text, with NULL keys and NULL sums, in the groups' order and in another.
TEST(NullableAggregates, RowsShowTheSameCellsHoweverTheyAreReached) {
  std::mt19937 random(41);
  TestQueries db;
  SqliteOracle oracle;
  ENG_BaseObject& table = db.AddTable("t", {{"k", Long, kNullable},
                                            {"wide", LLong, kNullable},
                                            {"f", Double, kNullable},
                                            {"name", VarChar, kNullable}});
  Rows rows;
  for (int i = 0; i < 3000; ++i) {
    const auto maybe = [&](std::string cell) { return random() % 7 == 0 ? kNull : cell; };
    const int key = i % 400;
    const int64_t amount = static_cast<int64_t>(random() % 20'001) - 10'000;
    // NULL in every row of some groups, which lie apart, so that their sums are NULL.
    rows.push_back({random() % 50 == 0 ? kNull : std::to_string(key),
                    key % 37 == 5 || key % 91 == 0 ? kNull : maybe(std::to_string(amount << 33)),
                    maybe(std::to_string(amount) + ".25"), maybe(std::string(1, 'a' + i % 5))});
  }
  AddRows(table, rows);
  oracle.Load(db["t"]);
  const std::string kQueries[][2] = {
      {"SELECT k, Sum(wide), Avg(f), Count(*) FROM t GROUP BY k", " ORDER BY k"},
      {"SELECT k, Sum(wide), Max(f) FROM t GROUP BY k ORDER BY 2 DESC, 1", ""},
      {"SELECT k, Min(name), Sum(wide) FROM t GROUP BY k", " ORDER BY k"},
  };
  for (const auto& [query, oracleOrder] : kQueries) {
    SCOPED_TRACE(query);
    auto cursor = db.Open(query);
    const Rows forwards = ReadRows(*cursor);
    EXPECT_EQ(forwards, oracle.Select(query + oracleOrder));
    ASSERT_EQ(forwards.size(), cursor->GetRecordCount());

    const auto expectRow = [&](uint32_t row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(cursor->GetCurrentPosition(), row);
      EXPECT_EQ(ReadRow(*cursor), forwards[row - 1]);
      KRN_BaseField& first = *cursor->GetField(1);
      EXPECT_EQ(first.GetTable()->GetCurrentRecord(), first.GetCurrentRecord());
      for (uint16_t column = 1; column <= cursor->GetFieldCount(); ++column) {
        const KRN_BaseField& field = *cursor->GetField(column);
        EXPECT_FALSE(field.GetChangedFlag());
        EXPECT_EQ(field.IsNull(), forwards[row - 1][column - 1] == kNull);
        EXPECT_EQ(field.GetCurrentRecord(), first.GetCurrentRecord());
      }
    };
    Rows backwards;
    for (bool more = cursor->LastRecord(); more; more = cursor->PrevRecord()) {
      backwards.insert(backwards.begin(), ReadRow(*cursor));
    }
    EXPECT_EQ(backwards, forwards);
    for (int step = 0; step < 50; ++step) {
      const auto row = static_cast<uint32_t>(random() % forwards.size() + 1);
      // A cell that is set shows the row's own value again after the next move.
      SetCell(*cursor->GetField(2), "7");
      ASSERT_TRUE(cursor->GoToRecord(row));
      expectRow(row);
      if (cursor->NextRecord()) expectRow(row + 1);
    }
  }
}

// Past a stretch of results without NULL longer than a piece of the null map, the NULL sums that
// follow start within a word, and still show where they are.
TEST(NullableAggregates, NullSumsPastALongStretchWithoutShowInTheirRows) {
  constexpr int kPiece = KRN_BaseField::kNullPieceRecords;
  constexpr int kGroups = kPiece + 4'464;
  TestQueries db;
  ENG_BaseObject& table = db.AddTable("t", {{"k", Long}, {"v", Long, kNullable}});
  Rows rows;
  Rows expected;
  for (int k = 0; k < kGroups; ++k) {
    const bool null = k > kPiece + 464 && k % 7 == 3;
    rows.push_back({std::to_string(k), null ? kNull : std::to_string(k % 1000)});
    expected.push_back({std::to_string(k), null ? kNull : std::to_string(k % 1000)});
  }
  AddRows(table, rows);
  EXPECT_EQ(db.Select("SELECT k, Sum(v) FROM t GROUP BY k"), expected);
}

// The totals, counts and extremes of Nullable columns, over a whole table and by groups, read the
// null map a piece at a time: NULLs in a run across the end of the first piece, at the ends of
// words and a tenth at random, agree with SQLite.
TEST(NullableAggregates, AgreeWithSqliteAcrossTheEndOfAPieceOfTheNullMap) {
  constexpr int kPiece = KRN_BaseField::kNullPieceRecords;
  constexpr int kCount = kPiece + 3'000;
  std::mt19937 random(43);
  TestQueries db;
  SqliteOracle oracle;
  ENG_BaseObject& table =
      db.AddTable("t", {{"k", Long, kNullable}, {"v", Long, kNullable}, {"f", Double, kNullable}});
  Rows rows;
  for (int i = 0; i < kCount; ++i) {
    // Row i is record i + 1, and the first piece ends with record kPiece.
    const bool across = i >= kPiece - 40 && i < kPiece + 40;
    const bool null = across || i % 64 == 63 || random() % 10 == 0;
    const auto value = static_cast<int>(random() % 2'000'001) - 1'000'000;
    rows.push_back({i % 13 == 5 ? kNull : std::to_string(i % 50),
                    null ? kNull : std::to_string(value),
                    null || i % 3 == 0 ? kNull : std::to_string(value) + ".5"});
  }
  AddRows(table, rows);
  oracle.Load(db["t"]);
  const std::string items = "Count(v), Sum(v), Min(v), Max(v), Avg(v), Count(f), Sum(f), Max(f)";
  for (const auto& [query, order] : std::vector<std::pair<std::string, std::string>>{
           {"SELECT " + items + " FROM t", ""},
           {"SELECT k, " + items + " FROM t GROUP BY k", " ORDER BY k"}}) {
    EXPECT_EQ(db.Select(query), oracle.Select(query + order)) << query;
  }
}

// COUNT, MIN and MAX of Nullable columns count and compare only the values that are not NULL,
// a word of the null map at a time, while the rows are grouped and over a whole result: NULLs at
// the ends of every word of the map and in a run about record 65,536, a tenth at random, none, all,
// a NOT NULL column beside them; amounts that all equal the lowest or the highest of their type
// among NULLs; the least and the greatest value each just beside a NULL; integers of one to eight
// bytes and fractions; groups whose amounts are all NULL, NULL keys, keys that fall; records
// deleted at random and a stretch of them over a word; and the same after grouping (a DISTINCT
// count keeps the rows from being grouped in one pass) and under a search.
TEST(NullableAggregates, CountsAndExtremesAgreeWithSqlite) {
  constexpr int kCount = 70'000;
  std::mt19937 random(31);
  TestQueries db{{.cacheSize = 4 << 20}};
  SqliteOracle oracle;
  ENG_BaseObject& table = db.AddTable("t", {{"k", Long, kNullable},
                                            {"n", Short},
                                            {"edges", Long, kNullable},
                                            {"tenth", Long, kNullable},
                                            {"none", Long, kNullable},
                                            {"nulls", Long, kNullable},
                                            {"plain", Long},
                                            {"lowest", Long, kNullable},
                                            {"highest", ULong, kNullable},
                                            {"beside", Long, kNullable},
                                            {"byte", Byte, kNullable},
                                            {"medium", Medium, kNullable},
                                            {"wide", LLong, kNullable},
                                            {"f", Double, kNullable}});
  Rows rows;
  std::vector<RecID> doomed;
  for (int i = 0; i < kCount; ++i) {
    const auto maybe = [](bool null, int64_t value) {
      return null ? kNull : std::to_string(value);
    };
    const bool nullKey = i % 13 == 5;
    const int key = (kCount - i) / 40;
    const bool hollow = key % 11 == 0;  // a group whose amounts are all NULL
    const bool edge = i % 64 == 0 || i % 64 == 63 || (i >= 65'530 && i < 65'542);
    const bool tenth = random() % 10 == 0 || hollow;
    const int amount = static_cast<int>(random() % 2'000'001) - 1'000'000;
    // The least and greatest of `beside` lie next to NULLs, and each is repeated further on.
    const int64_t beside = i % 997 == 1 ? -2'000'000 : i % 997 == 996 ? 2'000'000 : amount;
    rows.push_back({maybe(nullKey, key), std::to_string(i % 300), maybe(edge || hollow, amount),
                    maybe(tenth, amount), std::to_string(amount), kNull, std::to_string(amount),
                    maybe(tenth, INT32_MIN), maybe(tenth, UINT32_MAX),
                    maybe(i % 997 == 0 || hollow, beside), maybe(tenth, amount & 255),
                    maybe(edge || tenth, amount % 8'000'000), maybe(tenth, int64_t{amount} << 30),
                    tenth ? kNull : std::to_string(amount) + ".25"});
    if ((random() % 10 == 0 || (i >= 1'000 && i < 1'100)) && i != 1)
      doomed.push_back(static_cast<RecID>(i + 1));
  }
  AddRows(table, rows);
  table.DeleteRecords(KRN_ArraySet(std::move(doomed)));
  oracle.Load(db["t"]);
  for (const std::string amount : {"edges", "tenth", "none", "nulls", "plain", "lowest", "highest",
                                   "beside", "byte", "medium", "wide", "f"}) {
    const std::string items = "Count(" + amount + "), Min(" + amount + "), Max(" + amount + ")";
    const std::string whole = "SELECT " + items + ", Count(*) FROM t";
    EXPECT_EQ(db.Select(whole), oracle.Select(whole)) << whole;
    const std::string searched = whole + " WHERE n < 150";
    EXPECT_EQ(db.Select(searched), oracle.Select(searched)) << searched;
    for (const std::string key : {"k", "n"}) {
      for (const std::string distinct : {"", ", Count(DISTINCT n)"}) {
        const std::string tail = distinct + " FROM t GROUP BY " + key;
        const std::string ours = "SELECT " + key + ", " + items + ", Count(*)" + tail;
        const std::string theirs = "SELECT " + key + ", nullif(Count(" + amount + "), 0), Min(" +
                                   amount + "), Max(" + amount + "), Count(*)" + tail;
        EXPECT_EQ(db.Select(ours), oracle.Select(theirs + " ORDER BY " + key)) << ours;
      }
    }
  }
}

// COUNT of a Nullable column of any type counts from its null map alone, no value read: texts,
// a truth value and a fraction with NULLs at the ends of words, in a run about record 65,536 and a
// tenth at random, a text with none, grouped in one pass, after grouping and over a whole result,
// with records deleted.
TEST(NullableAggregates, CountsOfEveryTypeAgreeWithSqlite) {
  constexpr int kCount = 70'000;
  std::mt19937 random(41);
  TestQueries db{{.cacheSize = 4 << 20}};
  SqliteOracle oracle;
  ENG_BaseObject& table = db.AddTable("t", {{"k", Long, kNullable},
                                            {"n", Short},
                                            {"word", VarChar, kNullable},
                                            {"fixed", String, kNullable},
                                            {"flag", Boolean, kNullable},
                                            {"f", Double, kNullable},
                                            {"full", VarChar, kNullable}});
  Rows rows;
  std::vector<RecID> doomed;
  for (int i = 0; i < kCount; ++i) {
    const bool edge = i % 64 == 0 || i % 64 == 63 || (i >= 65'530 && i < 65'542);
    const bool tenth = random() % 10 == 0;
    const std::string word = "w" + std::to_string(random() % 1000);
    rows.push_back({i % 13 == 5 ? kNull : std::to_string((kCount - i) / 40),
                    std::to_string(i % 300), edge ? kNull : word, tenth ? kNull : word,
                    tenth || edge ? kNull : "1", edge ? kNull : std::to_string(i % 100) + ".5",
                    word});
    if ((random() % 10 == 0 || (i >= 1'000 && i < 1'100)) && i != 1)
      doomed.push_back(static_cast<RecID>(i + 1));
  }
  AddRows(table, rows);
  table.DeleteRecords(KRN_ArraySet(std::move(doomed)));
  oracle.Load(db["t"]);
  const std::string counts = "Count(word), Count(fixed), Count(flag), Count(f), Count(full)";
  for (const std::string& query :
       std::vector<std::string>{"SELECT " + counts + ", Count(*) FROM t",
                                "SELECT " + counts + " FROM t WHERE n < 150"}) {
    EXPECT_EQ(db.Select(query), oracle.Select(query)) << query;
  }
  for (const std::string key : {"k", "n"}) {
    for (const std::string distinct : {"", ", Count(DISTINCT n)"}) {
      const std::string tail = distinct + " FROM t GROUP BY " + key;
      const std::string ours = "SELECT " + key + ", " + counts + ", Count(*)" + tail;
      std::string theirs = "SELECT " + key;
      for (const std::string column : {"word", "fixed", "flag", "f", "full"})
        theirs += ", nullif(Count(" + column + "), 0)";
      theirs += ", Count(*)" + tail + " ORDER BY " + key;
      EXPECT_EQ(db.Select(ours), oracle.Select(theirs)) << ours;
    }
  }
}

// Rows scattered over the records, as a search of a shuffled key or a join gives them, are marked
// on the records and their values added in runs, each kept or left out by its mark and its NULL: a
// tenth of the keys, half of them, all but one, a slice too thin to be marked (added one by one),
// rows from the middle of a word of marks on, values at both ends of signed and unsigned 32-bit
// integers, records deleted among the rows, a tenth NULL and a stretch of NULLs over whole words,
// over many blocks of values; and the join of a few keys with the rows, a key twice in the other
// table, which counts its rows twice, and an outer join, whose missing rows are not marked.
TEST(ScatteredSums, AgreeWithSqlite) {
  constexpr int kCount = 40'000;
  std::mt19937 random(9);
  TestQueries db{{.cacheSize = 4 << 20}};
  SqliteOracle oracle;
  ENG_BaseObject& table = db.AddTable("t", {{"id", Long, KRN_FieldFlags::Indexed},
                                            {"v", Long, kNullable},
                                            {"w", ULong, kNullable},
                                            {"n", Long}});
  std::vector<int> ids(kCount);
  std::iota(ids.begin(), ids.end(), 1);
  std::shuffle(ids.begin(), ids.end(), random);
  Rows rows;
  std::vector<RecID> doomed;
  for (int i = 0; i < kCount; ++i) {
    const int64_t end = i % 3 == 0 ? int64_t{INT32_MIN} : int64_t{INT32_MAX} - i % 5;
    const bool null = i % 10 == 4 || (i >= 20'000 && i < 20'300);
    rows.push_back({std::to_string(ids[i]), null ? kNull : std::to_string(i % 7 ? end : i - 900),
                    i % 9 == 2 ? kNull : std::to_string(uint32_t{4'294'967'295U} - i % 11),
                    std::to_string(i % 1000 - 500)});
    if (random() % 20 == 0) doomed.push_back(static_cast<RecID>(i + 1));
  }
  AddRows(table, rows);
  table.DeleteRecords(KRN_ArraySet(std::move(doomed)));
  Rows keys = {{"600"}};  // which no row has
  for (int i = 0; i < 20; ++i) keys.push_back({std::to_string(i * 37 % 1000 - 500)});
  AddRows(db.AddTable("k", {{"n", Long}}), keys);
  AddRows(db.AddTable("twice", {{"n", Long}}), {{"-463"}, {"-463"}, {"12"}});
  for (const char* name : {"t", "k", "twice"}) oracle.Load(db[name]);
  const std::string sums =
      "SELECT Sum(t.v), Avg(t.v), Count(t.v), Sum(t.w), Avg(t.w), Count(t.w), Sum(t.n) ";
  const std::pair<std::string, std::string> cases[] = {
      {"t WHERE id > 16000 AND id <= 20000", "t WHERE id > 16000 AND id <= 20000"},
      {"t WHERE id <= 20000", "t WHERE id <= 20000"},
      {"t WHERE id <> 77", "t WHERE id <> 77"},
      {"t WHERE id > 100 AND id <= 120", "t WHERE id > 100 AND id <= 120"},
      {"t WHERE id > 39000", "t WHERE id > 39000"},
      {"k, t WHERE k.n = t.n", "k JOIN t ON k.n = t.n"},
      {"twice, t WHERE twice.n = t.n", "twice JOIN t ON twice.n = t.n"},
      {"k, t WHERE k.n *= t.n", "k LEFT JOIN t ON k.n = t.n"},
  };
  for (const auto& [ours, theirs] : cases) {
    const std::string query = sums + "FROM " + ours;
    EXPECT_EQ(db.Select(query), oracle.Select(sums + "FROM " + theirs)) << query;
  }
  // The rows themselves, which the cursor lists from the marks when it reads them.
  const std::string rowsOfATenth = "SELECT id, v, w FROM t WHERE id > 16000 AND id <= 20000";
  EXPECT_EQ(Sorted(db.Select(rowsOfATenth)), Sorted(oracle.Select(rowsOfATenth)));
}

// A range of an indexed 32-bit integer is found in the index where it is narrow and by reading the
// column where it is wide; both must find what SQLite does. Keys signed and unsigned, Nullable and
// not, shuffled, repeated, a tenth at the ends of their type, a twelfth NULL, among records deleted
// at random and amounts of which a tenth are NULL; bounds of every kind at the ends of the type
// and at random, one-sided, empty, reversed and whole; the totals, and the rows themselves, which
// keep the records' order.
TEST(RangeSums, AgreeWithSqliteWhetherFoundInTheIndexOrInTheColumn) {
  constexpr int kCount = 30'000;
  std::mt19937 random(23);
  TestQueries db{{.cacheSize = 4 << 20}};
  SqliteOracle oracle;
  const KRN_FieldFlags indexed = KRN_FieldFlags::Indexed;
  ENG_BaseObject& table = db.AddTable("t", {{"k", Long, indexed | kNullable},
                                            {"n", Long, indexed},
                                            {"u", ULong, indexed | kNullable},
                                            {"v", Long, kNullable}});
  const auto pick = [&](int64_t low, int64_t high) {
    const uint32_t kind = random() % 10;
    if (kind == 0) return std::to_string(random() % 2 ? low + random() % 3 : high - random() % 3);
    return std::to_string(low + static_cast<int64_t>(random() % uint64_t(high - low + 1)));
  };
  Rows rows;
  std::vector<RecID> doomed;
  for (int i = 0; i < kCount; ++i) {
    const bool repeated = random() % 4 == 0;  // a key that many records share
    rows.push_back({random() % 12 == 0 ? kNull
                    : repeated         ? "77"
                                       : pick(INT32_MIN, INT32_MAX),
                    pick(-20'000, 20'000), random() % 12 == 0 ? kNull : pick(0, UINT32_MAX),
                    random() % 10 == 0 ? kNull : pick(-1'000'000, 1'000'000)});
    if (random() % 20 == 0) doomed.push_back(static_cast<RecID>(i + 1));
  }
  AddRows(table, rows);
  table.DeleteRecords(KRN_ArraySet(std::move(doomed)));
  oracle.Load(db["t"]);

  struct Column {
    const char* name;
    int64_t min;
    int64_t max;
  };
  const Column columns[] = {
      {"k", INT32_MIN, INT32_MAX}, {"n", INT32_MIN, INT32_MAX}, {"u", 0, UINT32_MAX}};
  const char* const lowers[] = {">", ">="};
  const char* const uppers[] = {"<", "<="};
  for (const Column& column : columns) {
    const std::string name = column.name;
    // The ends of the type, the ends of the values, a key that many share, and any.
    std::vector<int64_t> bounds = {
        column.min, column.min + 1, column.max - 1, column.max, -20'001, -20'000, 20'000, 77, 0, -1,
        1};
    for (int i = 0; i < 10; ++i) bounds.push_back(std::stoll(pick(column.min, column.max)));
    std::erase_if(bounds, [&](int64_t b) { return b < column.min || b > column.max; });
    for (int round = 0; round < 60; ++round) {
      const int64_t low = bounds[random() % bounds.size()];
      // A narrow range lies a few keys above its bound; a wide one anywhere.
      const int64_t high = round % 3 == 0 ? std::min(column.max, low + int64_t(random() % 40))
                                          : bounds[random() % bounds.size()];
      std::string where = name + " " + lowers[round % 2] + " " + std::to_string(low) + " AND " +
                          name + " " + uppers[round / 2 % 2] + " " + std::to_string(high);
      if (round % 7 == 5) where = name + " " + lowers[round % 2] + " " + std::to_string(low);
      if (round % 7 == 6) where = name + " " + uppers[round % 2] + " " + std::to_string(high);
      const std::string sums = "SELECT Sum(v), Count(v), Count(*), Sum(n) FROM t WHERE " + where;
      EXPECT_EQ(db.Select(sums), oracle.Select(sums)) << sums;
      if (round % 5 != 0) continue;
      const std::string list = "SELECT " + name + ", v FROM t WHERE " + where;
      EXPECT_EQ(db.Select(list), oracle.Select(list + " ORDER BY RecID")) << list;
    }
  }
}

// A wide range's totals are added up a block of records at a time as the key's column marks them.
// Keys that follow the records put the ends of each range where wanted: at the ends of a block or
// of a word of marks, or a record off them; with records deleted there, NULL keys and NULL amounts
// around them, one-sided ranges, empty ones and the ends of the type. The key is NOT NULL in one
// column and Nullable in the other; COUNT, SUM and AVG of amounts of four bytes, signed and not,
// and of two and eight, which take the plain loops.
TEST(RangeSums, AtTheEdgesOfBlocksAndWordsAgreeWithSqlite) {
  constexpr int kBlock = ENG_kRangeBlock;
  constexpr int kCount = 3 * kBlock + 37;
  TestQueries db{{.cacheSize = 4 << 20}};
  SqliteOracle oracle;
  const KRN_FieldFlags indexed = KRN_FieldFlags::Indexed;
  ENG_BaseObject& table = db.AddTable("t", {{"id", Long, indexed},
                                            {"k", Long, indexed | kNullable},
                                            {"v", Long, kNullable},
                                            {"w", ULong},
                                            {"s", Short, kNullable},
                                            {"l", LLong}});
  const auto nearEdge = [](int record) {
    const int into = (record - 1) % kBlock;
    return into < 2 || into > kBlock - 3;
  };
  Rows rows;
  std::vector<RecID> doomed;
  for (int record = 1; record <= kCount; ++record) {
    const bool nullKey = record % 11 == 3 || (nearEdge(record) && record % 2 == 0);
    const bool nullAmount = record % 10 == 7 || (nearEdge(record) && record % 3 == 0);
    rows.push_back({std::to_string(record), nullKey ? kNull : std::to_string(record),
                    nullAmount ? kNull : std::to_string((record % 7 - 3) * 100'003 + record),
                    std::to_string(uint32_t{4'294'967'295U} - static_cast<uint32_t>(record)),
                    nullAmount ? kNull : std::to_string(record % 2001 - 1000),
                    std::to_string(int64_t{record % 5 - 2} << 40)});
    if (record % 97 == 0 || (nearEdge(record) && record % 5 == 1)) {
      doomed.push_back(static_cast<RecID>(record));
    }
  }
  AddRows(table, rows);
  table.DeleteRecords(KRN_ArraySet(std::move(doomed)));
  oracle.Load(db["t"]);

  std::vector<int64_t> edges = {INT32_MIN, -1, 0, 1, 2, 63, 64, 65, 127, 128};
  for (int block = 1; block <= 3; ++block) {
    for (const int off : {-2, -1, 0, 1, 63, 64}) edges.push_back(int64_t{block} * kBlock + off);
  }
  for (const int off : {-1, 0, 1}) edges.push_back(kCount + off);
  edges.push_back(INT32_MAX);
  const std::string sums =
      "SELECT Count(*), Sum(v), Avg(v), Count(v), Sum(w), Avg(w), Count(w), Sum(s), Count(s), "
      "Avg(l) FROM t WHERE ";
  const auto expectAgreement = [&](const std::string& where) {
    EXPECT_EQ(db.Select(sums + where), oracle.Select(sums + where)) << where;
  };
  std::mt19937 random(41);
  for (const char* key : {"id", "k"}) {
    const std::string name = key;
    for (const int64_t low : edges) {
      expectAgreement(name + " > " + std::to_string(low));
      expectAgreement(name + " <= " + std::to_string(low));
      // A range from this edge to another, with bounds of either kind.
      const int64_t high = edges[random() % edges.size()];
      expectAgreement(name + " > " + std::to_string(low) + " AND " + name +
                      " <= " + std::to_string(high));
      expectAgreement(name + " >= " + std::to_string(low) + " AND " + name + " < " +
                      std::to_string(high));
    }
  }
}

// Over a wide range, COUNT of a Nullable column of any type counts the marked records whose null
// bits are clear, and SUM and AVG of a Nullable fraction add the marked values that are not NULL:
// texts, a fixed text, a truth value, fractions of four and eight bytes and integers, with NULLs
// at the ends of every word of the null map and of every block, a tenth at random, none and all;
// records deleted there; ranges whose ends lie at and about the ends of blocks and words; a BLOB,
// which is counted by its rows, beside them.
TEST(RangeSums, CountsOfEveryTypeAndSumsOfFractionsAgreeWithSqlite) {
  constexpr int kBlock = ENG_kRangeBlock;
  constexpr int kCount = 3 * kBlock + 37;
  std::mt19937 random(53);
  TestQueries db{{.cacheSize = 4 << 20}};
  SqliteOracle oracle;
  ENG_BaseObject& table = db.AddTable("t", {{"id", Long, KRN_FieldFlags::Indexed},
                                            {"word", VarChar, kNullable},
                                            {"fixed", String, kNullable},
                                            {"flag", Boolean, kNullable},
                                            {"f", Double, kNullable},
                                            {"g", Float, kNullable},
                                            {"v", Long, kNullable},
                                            {"none", VarChar, kNullable},
                                            {"nulls", Double, kNullable},
                                            {"data", BLOB, kNullable}});
  Rows rows;
  std::vector<RecID> doomed;
  for (int record = 1; record <= kCount; ++record) {
    const int into = (record - 1) % kBlock;
    const bool edge = record % 64 <= 1 || into < 2 || into > kBlock - 3;
    const bool tenth = random() % 10 == 0;
    const std::string word = "w" + std::to_string(random() % 1000);
    const std::string amount = std::to_string(static_cast<int>(random() % 20'001) - 10'000);
    rows.push_back({std::to_string(record), edge ? kNull : word, tenth ? kNull : word,
                    edge || tenth ? kNull : std::to_string(record % 2),
                    edge ? kNull : amount + ".25", tenth ? kNull : amount + ".5",
                    edge || tenth ? kNull : amount, word, kNull, tenth ? kNull : word});
    if (record % 97 == 0 || (edge && record % 5 == 1)) doomed.push_back(static_cast<RecID>(record));
  }
  AddRows(table, rows);
  table.DeleteRecords(KRN_ArraySet(std::move(doomed)));
  oracle.Load(db["t"]);

  std::vector<int64_t> edges = {0, 1, 2, 63, 64, 65, 127, 128};
  for (int block = 1; block <= 3; ++block) {
    for (const int off : {-2, -1, 0, 1, 63, 64}) edges.push_back(int64_t{block} * kBlock + off);
  }
  for (const int off : {-1, 0, 1}) edges.push_back(kCount + off);
  // A BLOB keeps its query off the range's route, and so goes on its own.
  const std::string items[] = {
      "SELECT Count(*), Count(word), Count(fixed), Count(flag), Count(f), Count(g), Count(v), "
      "Count(none), Count(nulls), Sum(f), Avg(f), Sum(g), Avg(g), Sum(nulls), Avg(nulls), Sum(v) "
      "FROM t WHERE ",
      "SELECT Count(data), Count(word) FROM t WHERE "};
  for (const int64_t low : edges) {
    const int64_t high = edges[random() % edges.size()];
    for (const std::string& where :
         {"id > " + std::to_string(low), "id <= " + std::to_string(low),
          "id >= " + std::to_string(low) + " AND id < " + std::to_string(high)}) {
      for (const std::string& query : items) {
        EXPECT_EQ(db.Select(query + where), oracle.Select(query + where)) << query + where;
      }
    }
  }
}

class Aggregates : public testing::Test {
 protected:
  Aggregates() {
    AddRows(db.AddTable("t", {{"g", Long, kNullable}, {"n", Long, kNullable}, {"s", VarChar}}),
            {{"2", "7", "first"},
             {kNull, "1", "none"},
             {"1", kNull, "only"},
             {"2", "8", "second"},
             {kNull, "30", "last"}});
  }

  TestQueries db;
};

TEST_F(Aggregates, GiveTheExpectedRows) {
  const std::vector<std::pair<std::string, Rows>> cases = {
      {"SELECT s, Count(n), Sum(n), Min(n) FROM t GROUP BY g",
       {{"none", "2", "31", "1"}, {"only", kNull, kNull, kNull}, {"first", "2", "15", "7"}}},
      {"SELECT g, s, Count(n), Count(DISTINCT n), Max(n) FROM t WHERE g = 1",
       {{kNull, "", "0", "0", kNull}}},
      {"SELECT g, s, Count(*), Count(n), Count(DISTINCT s), Sum(n), Avg(n), Min(s) FROM t "
       "WHERE g = 9 GROUP BY g",
       {{kNull, "", "0", "0", "0", kNull, kNull, kNull}}},
      {"SELECT DISTINCT Count(*) FROM t GROUP BY g", {{"2"}, {"1"}, {"2"}}},
      {"SELECT Sum(n), n FROM t GROUP BY g ORDER BY n DESC",
       {{"31", "1"}, {"15", "7"}, {kNull, kNull}}},
      {"SELECT Count(*), g FROM t GROUP BY g ORDER BY 1 DESC",
       {{"2", kNull}, {"2", "2"}, {"1", "1"}}},
      {"SELECT Count(*), s FROM t GROUP BY g ORDER BY 1, s",
       {{"1", "only"}, {"2", "first"}, {"2", "none"}}},
      {"SELECT RecID, Max(RecID) FROM t GROUP BY g", {{"2", "5"}, {"3", "3"}, {"1", "4"}}},
  };
  for (const auto& [query, rows] : cases) EXPECT_EQ(db.Select(query), rows) << query;
}

TEST_F(Aggregates, ColumnsOfOneNameTakeTheFirstFreeSuffix) {
  AddColumn(db["t"], {"s1", VarChar});
  EXPECT_EQ(FieldNames(*db.Open("SELECT s, s1, s, S, Sum(n), Sum(n), s FROM t")),
            (Row{"s", "s1", "s2", "s3", "Sum(n)", "Sum(n)1", "s4"}));
}

// A field keeps 504 bytes of its name, so a suffix takes the place of the last ones.
TEST_F(Aggregates, ALongNameGivesUpItsLastBytesToItsSuffix) {
  const std::string name(503, 'w');
  AddColumn(db["t"], {name});
  std::string items = "Count(" + name + "), Count(" + name + ")";
  Row expected{"Count(" + std::string(498, 'w'), "Count(" + std::string(497, 'w') + "1"};
  for (int i = 0; i <= 10; ++i) {
    items += ", " + name;
    expected.push_back(i == 0 ? name
                              : name.substr(0, 504 - std::to_string(i).size()) + std::to_string(i));
  }
  EXPECT_EQ(FieldNames(*db.Open("SELECT " + items + " FROM t")), expected);
}

TEST_F(Aggregates, ColumnsHaveTheirNamesAndTypes) {
  ENG_BaseObject& table = db["t"];
  AddColumn(table, {"p", ObjectPtr, kNoFlags, {.target = &table}});
  AddColumn(table, {"u", UShort});
  AddColumn(table, {"f", Float});
  const auto cursor = db.Open(
      "SELECT RecID, s, s, g, p, Count(*), Count(DISTINCT t.s), Sum(n), Sum(n), Sum(u), Sum(f), "
      "Avg(n), Min(s), Max(p) FROM t");
  EXPECT_EQ(FieldNames(*cursor),
            (Row{"RecID1", "s", "s1", "g", "p", "Count(*)", "Count(DISTINCT s)", "Sum(n)",
                 "Sum(n)1", "Sum(u)", "Sum(f)", "Avg(n)", "Min(s)", "Max(p)"}));
  const KRN_FieldType types[] = {ULong, VarChar, VarChar, Long,   ULong,  ULong,   ULong,
                                 LLong, LLong,   ULLong,  Double, Double, VarChar, ULong};
  for (size_t i = 1; i <= std::size(types); ++i) {
    EXPECT_EQ(cursor->GetField(static_cast<uint16_t>(i))->GetType(), types[i - 1]) << i;
    EXPECT_EQ(cursor->GetField(i)->IsNullable(), i == 4 || i > 5) << i;
  }
  EXPECT_EQ(cursor->GetField(2)->GetMaxLength(), FieldOf(table, "s").GetMaxLength());
  EXPECT_FALSE(cursor->DeleteRecord());
}

TEST_F(Aggregates, ARepeatedNameTakesTheLowestFreeNumber) {
  AddColumn(db["t"], {"s1", VarChar});
  std::string items = "Count(*), s, s, s1, S, t.s1";
  for (int i = 0; i < 1000; ++i) items += ", n";
  const std::vector<std::string> names = FieldNames(*db.Open("SELECT " + items + " FROM t"));
  ASSERT_EQ(names.size(), 1006U);
  EXPECT_EQ(Row(names.begin(), names.begin() + 7),
            (Row{"Count(*)", "s", "s1", "s11", "s2", "s12", "n"}));
  EXPECT_EQ(names.back(), "n999");
}

TEST_F(Aggregates, WhatIsNoNumberHasNoSumAndAnAverageOfZero) {
  EXPECT_EQ(db.ErrorOf("SELECT Sum(s) FROM t"), KRN_Error::WrongFieldType);
  EXPECT_EQ(db.ErrorOf("SELECT Sum(RecID) FROM t"), KRN_Error::WrongFieldType);
  EXPECT_EQ(db.Select("SELECT Avg(s), Avg(RecID) FROM t"),
            SqliteOracle().Select("SELECT 0.0, 0.0"));
  EXPECT_THAT(db->GetTemporaryBaseObjects(), testing::IsEmpty());
}

TEST_F(Aggregates, IntegerSumsWrap) {
  AddRows(db.AddTable("big", {{"i", LLong}, {"u", ULLong}}),
          {{"9223372036854775807", "18446744073709551615"}, {"1", "3"}});
  EXPECT_EQ(db.Select("SELECT Sum(i), Sum(u) FROM big"), (Rows{{"-9223372036854775808", "2"}}));
}

TEST_F(Aggregates, OnlyAnExtremeOfAllRowsIndexesItsField) {
  db.Select("SELECT Min(n), Sum(n) FROM t GROUP BY g");
  EXPECT_FALSE(FieldOf(db["t"], "n").IsIndexed());
  db.Select("SELECT Min(n) FROM t");
  EXPECT_TRUE(FieldOf(db["t"], "n").IsIndexed());
}

TEST_F(Aggregates, TheMissingSideOfAFieldThatIsNotNullableCountsAsBlank) {
  AddRows(db.AddTable("u", {{"k"}, {"v"}, {"w", VarChar}}), {{"2", "-4", "x"}});
  EXPECT_EQ(db.Select("SELECT Count(v), Sum(v), Min(v), Max(v), Min(w) FROM t, u WHERE g *= k"),
            (Rows{{"5", "-8", "-4", "0", ""}}));
  // The sum of a join reads the values in the order of the records.
  EXPECT_EQ(db.Select("SELECT Avg(v), Sum(v) FROM u, t WHERE k =* g"), (Rows{{"-1.6", "-8"}}));
  EXPECT_EQ(db.Select("SELECT v, Count(*) FROM t, u WHERE g *= k GROUP BY v"),
            (Rows{{"-4", "2"}, {"0", "3"}}));
}

TEST_F(Aggregates, TextsCompareByTheirLanguageAndDatesByTheCalendar) {
  const ENG_FieldParameters english{.size = 400, .language = &KRN_GetLanguage("English")};
  const std::string start(255, 'c');
  ENG_BaseObject& table =
      db.AddTable("u", {{"w", VarChar, KRN_FieldFlags::IndexByWords, english}, {"d", Date}, {"g"}});
  AddRows(table, {{"B", "01/02/2001"},
                  {start + "1", "12/12/1999"},
                  {"a", "03/03/2000"},
                  {start + "2", "03/03/2000"}});
  const Rows stored = ReadRows(table);
  EXPECT_EQ(db.Select("SELECT Min(w), Max(w), Min(d), Max(d) FROM u GROUP BY g"),
            (Rows{{"a", start + "1", stored[1][1], stored[0][1]}}));
  EXPECT_EQ(db.Select("SELECT w, Count(*) FROM u GROUP BY w"),
            (Rows{{"a", "1"}, {"B", "1"}, {start + "1", "2"}}));
}

TEST_F(Aggregates, InheritedFieldsAreReadFromTheAncestorsRows) {
  AddRows(db.AddTable("child", {{"own"}}, &db["t"]),
          {{"5", "100", "b", "1"}, {"4", "20", "c", "2"}, {"5", "3", "a", "4"}});
  EXPECT_EQ(
      db.Select("SELECT g, Sum(n), Min(s), Sum(own), Count(DISTINCT n) FROM child GROUP BY g"),
      (Rows{{"4", "20", "c", "2", "1"}, {"5", "103", "a", "5", "2"}}));
}

TEST_F(Aggregates, AreExportedInGroupOrder) {
  const std::string path = db.GetFolder().PathOf("sums.txt");
  db.Open("SELECT g, Sum(n) FROM t GROUP BY g ORDER BY g DESC")->ExportText({path, ';', '\n'});
  EXPECT_EQ(ReadFileText(path), ";31\n1;\n2;15\n");
}

// The result's table is reachable through its columns, and what is added, updated or deleted there
// shows in the rows as the table then holds them.
TEST_F(Aggregates, ChangesThroughTheResultsTableShowInItsRows) {
  auto cursor = db.Open("SELECT g, Sum(n) FROM t GROUP BY g");
  ENG_BaseObject& results = ENG_GetBaseObjectOf(*cursor->GetField(2));
  ASSERT_TRUE(cursor->FirstRecord());
  SetCell(*cursor->GetField(2), "12345");
  results.UpdateRecord();
  ASSERT_TRUE(cursor->LastRecord());
  ASSERT_TRUE(cursor->FirstRecord());
  EXPECT_EQ(GetCell(*cursor->GetField(2)), "12345");
}

TEST_F(Aggregates, TheTemporaryTableGoesWithItsCursor) {
  constexpr char kQuery[] = "SELECT s, Sum(n) FROM t GROUP BY s ORDER BY 2, 1";
  const Rows expected = db.Select(kQuery);
  for (const bool readOnly : {false, true}) {
    if (readOnly) db.ReopenReadOnly();
    FieldOf(db["t"], "s").GetSortMap(/*create=*/true);  // which is meant to stay
    const std::vector<KRN_FileID> files = db->GetIndexVolume(/*writable=*/true)->ListFiles();

    auto cursor = db.Open(kQuery);
    EXPECT_EQ(db.Select("SELECT Count(*) FROM t"), (Rows{{"5"}}));
    EXPECT_EQ(ReadRows(*cursor), expected);
    ASSERT_EQ(db->GetTemporaryBaseObjects().size(), 1U);
    EXPECT_EQ(db->GetTemporaryBaseObjects().front()->GetName(), "tmp");

    cursor.reset();
    EXPECT_THAT(db->GetTemporaryBaseObjects(), testing::IsEmpty());
    EXPECT_THAT(db->GetIndexVolume(/*writable=*/true)->ListFiles(),
                testing::UnorderedElementsAreArray(files));
  }
}

TEST(EncryptedAggregates, ReachNoVolumeInTheClear) {
  enum class Protection { None, Field, Table, DataBase };
  for (const KRN_FieldType type : {String, VarChar, Text}) {
    for (const Protection protection :
         {Protection::None, Protection::Field, Protection::Table, Protection::DataBase}) {
      TestQueries db({.keys = {.data = protection == Protection::DataBase ? "key" : ""}});
      ENG_BaseObject& table = db.AddTable("t", {{"s", type}});
      if (protection == Protection::Field) FieldOf(table, "s").ChangeEncryption({}, MakeKey("key"));
      if (protection == Protection::Table) table.ChangeEncryption({}, MakeKey("key"));
      AddRows(table, {{"the marker 1"}, {"the marker 2"}});

      const auto cursor = db.Open("SELECT s, Max(s) FROM t GROUP BY s ORDER BY 2 DESC");
      EXPECT_EQ(ReadRow(*cursor), (Row{"the marker 2", "the marker 2"}));
      KRN_MainCache->FlushAll();
      EXPECT_EQ(db.FilesContain("the marker"), protection == Protection::None)
          << KRN_GetTypeName(type) << ' ' << static_cast<int>(protection);
    }
  }
}

}  // namespace
}  // namespace korrindel

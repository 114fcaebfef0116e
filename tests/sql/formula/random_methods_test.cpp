// Random formulas over fields of every type, with NULLs and extreme values, that read one another.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <utility>

#include "fields/expression.h"
#include "fields/field_factory.h"
#include "sql/formula/method_compiler.h"
#include "tests/engine/engine_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

// The order matters: cell i of a row in kCells belongs to type i, and so does the column named c
// and i. The method columns come behind all 20.
constexpr KRN_FieldType kTypes[] = {
    Boolean, Byte,   Short,  UShort,  Medium, UMedium, Long,     ULong,       LLong,     ULLong,
    Float,   Double, String, VarChar, Date,   Time,    DateTime, FixedBinary, VarBinary, Text};
constexpr int kMethods = 12;
constexpr RecID kRecords = 6;

// The first row goes beyond 32 bits, as with -4294967297, and has texts that fill their seven
// bytes. The second has zeros, empty texts, nan, inf and the lowest 32-bit and 64-bit integers.
const Row kCells[] = {
    {"1",
     "200",
     "-5",
     "65535",
     "-70000",
     "16777215",
     "-5",
     "4000000000",
     "-4294967297",
     "18446744073709551615",
     "2.5",
     "-1e300",
     "abcdefg",
     "0x10",
     "12/31/1999",
     "23:59:58",
     "11/30/1999 23:59:58",
     "1234567",
     "ab",
     "-7 up and a longer text"},
    {"0", "0",   "0",   "0", "0", "0",           "-2147483648", "0", "-9223372036854775808",
     "0", "nan", "inf", "",  " ", "-01/01/0500", "0:0:0",       "",  "",
     "",  ""},
};

class RandomMethods : public testing::TestWithParam<uint32_t> {
 protected:
  RandomMethods() { ENG_RegisterFormulaCompiler(); }

  // Each level builds its operands with depth - 1, so the recursion ends at a leaf.
  std::string Formula(int depth) {
    static constexpr std::string_view kOperators[] = {"+", "-", "*",  "/",  "%",     "<<",  ">>",
                                                      "=", "<", ">=", "<>", " AND ", " OR "};
    static constexpr std::string_view kUnary[] = {
        "UPPER",       "REVERSE", "TRIM", "LENGTH", "YEAR", "HOUR",      "TO_DAYS",     "FROM_DAYS",
        "SEC_TO_TIME", "ABS",     "SIGN", "SQRT",   "WEEK", "DAYOFYEAR", "TIME_TO_SEC", "-"};
    static constexpr std::string_view kBinary[] = {
        "LEFT",   "RIGHT",  "SUBSTR", "REPEAT", "CONCAT", "HEAD",  "TAIL",       "ENCODE",
        "DECODE", "LOCATE", "STRSPN", "IFNULL", "POW",    "ROUND", "PERIOD_ADD", "LPAD(''"};
    const auto pick = [&](const auto& from) {
      return std::string(from[mRandom() % std::size(from)]);
    };
    if (depth == 0) {
      switch (mRandom() % 4) {
        case 0:
          return "c" + std::to_string(mRandom() % std::size(kTypes));
        case 1:
          // This can name the method that is being built, or one that names it in turn, so the
          // formulas may form cycles.
          return "m" + std::to_string(mRandom() % kMethods);
        case 2:
          // Gives -5 to 14. The cast comes first because the generator's unsigned result would
          // wrap on the subtraction.
          return std::to_string(static_cast<int>(mRandom() % 20) - 5);
        default:
          return "'12/31/1999 10:11:12'";
      }
    }
    switch (mRandom() % 3) {
      case 0:
        return "(" + Formula(depth - 1) + pick(kOperators) + Formula(depth - 1) + ")";
      case 1:
        return pick(kUnary) + "(" + Formula(depth - 1) + ")";
      default:
        return pick(kBinary) + "(" + Formula(depth - 1) + "," + Formula(depth - 1) + ")";
    }
  }

  // What a cursor column shows for the record: a copy of the field computes it.
  static std::string Computed(KRN_BaseField& method, RecID record) {
    // The record is loaded into a copy, not into the table's own field, whose row is compared with
    // the edited one later.
    const std::unique_ptr<KRN_BaseField> copy = KRN_CloneField(method);
    copy->LoadRecord(record);
    return GetCell(*copy);
  }

  std::mt19937 mRandom{GetParam()};
  TestEngine db;
};

TEST_P(RandomMethods, GiveForAnyRecordWhatItShowsAndLeaveTheEditsAlone) {
  std::vector<std::string> formulas;
  formulas.reserve(kMethods);
  for (int i = 0; i < kMethods; ++i) formulas.push_back(Formula(1 + mRandom() % 4));
  std::vector<Column> columns;
  for (size_t i = 0; i < std::size(kTypes); ++i) {
    columns.push_back({"c" + std::to_string(i), kTypes[i], KRN_FieldFlags::Nullable, {.size = 7}});
  }
  for (int i = 0; i < kMethods; ++i) {
    // Methods 0, 3, 6 and 9 are indexed, so changed formulas concern indexes too and not just
    // shown values.
    const KRN_FieldFlags flags = i % 3 == 0 ? KRN_FieldFlags::Indexed : KRN_FieldFlags::None;
    columns.push_back(
        {"m" + std::to_string(i),
         kTypes[mRandom() % std::size(kTypes)],
         flags | KRN_FieldFlags::Nullable,
         {.size = static_cast<uint32_t>(1 + mRandom() % 30), .methodText = formulas[i]}});
  }
  db.AddTable("t", columns);
  for (RecID record = 0; record < kRecords; ++record) {
    Row row = kCells[record % 2];
    // The third and the sixth record hold NULL in all plain columns.
    if (record % 3 == 2) row.assign(row.size(), kNull);
    AddRow(db["t"], row);
  }

  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // Looked up again in each round, so no reference is held across the Reopen that ends rounds 2
    // and 5.
    ENG_BaseObject& table = db["t"];
    const Rows shown = ReadRows(table);
    ASSERT_TRUE(table.GoToRecord(2));
    // Changes seven columns of record 2 after shown was read. The evaluations below must leave
    // these edits as they are.
    for (size_t i = 0; i < std::size(kTypes); i += 3) {
      SetCell(FieldOf(table, "c" + std::to_string(i)), kCells[0][i]);
    }
    const Row edited = ReadRow(table);

    for (int i = 0; i < kMethods; ++i) {
      KRN_BaseField& method = FieldOf(table, "m" + std::to_string(i));
      SCOPED_TRACE(*method.GetMethodText());
      for (RecID record = 0; record <= kRecords; ++record) {
        // Record 2 now has edits that shown lacks, and record 0 has no row there, since record 1
        // is at index 0. The formula itself is still evaluated for both.
        if (record != 2 && record != 0) {
          EXPECT_EQ(Computed(method, record), shown[record - 1][std::size(kTypes) + i]);
        }
        KRN_Expression* formula = method.GetExpression();
        if (!formula) continue;
        // The results are dropped. What counts is that the calls return and do not disturb the
        // edited row, which is compared once all methods are done.
        formula->GetLong(record);
        formula->GetLLong(record);
        formula->GetDouble(record);
        formula->IsChanged();
        std::array<char, 9> buffer{};
        const char* end = formula->GetStringToBuffer(record, buffer);
        // A cipher's terminator follows the enciphered room behind the value.
        ASSERT_TRUE(end >= buffer.data() && end < buffer.data() + buffer.size());
        // The as_const gives the end of the range the same constant type as the pointer it starts
        // from, which std::find requires.
        ASSERT_NE(std::find(end, std::as_const(buffer).end(), '\0'), buffer.end());
        EXPECT_LE(formula->GetString(record, 20).value_or("").size(), 20u);
      }
    }
    EXPECT_EQ(ReadRow(table), edited);

    for (int i = 0; i < kMethods; ++i) {
      if (mRandom() % 3 == 0) {
        formulas[i] = Formula(1 + mRandom() % 4);
        FieldOf(table, "m" + std::to_string(i)).SetMethod(formulas[i], true, true);
      }
    }
    if (round % 3 == 2) db.Reopen();
  }
  EXPECT_EQ(db.Diagnose(), "");
}

// The upper end is left out, so the seeds are 1 to 8.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomMethods, testing::Range(1U, 9U));

}  // namespace
}  // namespace korrindel

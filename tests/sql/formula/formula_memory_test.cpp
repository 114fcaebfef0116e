// Formulas that give numbers are computed for every record of an index build or a search, and so
// must not allocate once they have run.

#include <gtest/gtest.h>

#include "fields/expression.h"
#include "sql/formula/method_compiler.h"
#include "tests/engine/engine_fixture.h"
#include "tests/platform/allocation_faults.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

// Each formula becomes a Double method field whose value is computed for twenty records, twice
// over. The first pass may allocate; the second is counted and must not.
TEST(FormulaMemory, NumbersAreComputedWithoutAllocating) {
  ENG_RegisterFormulaCompiler();
  const char* const formulas[] = {
      "a * 2 + d - b / 3 % 2",
      "IF(a > 3, a * d, -a) + ROUND(d, 1) + TRUNCATE(d, -1)",
      "a IS NULL OR b > 1 AND NOT d <> 0",
      "IFNULL(a, b) << 3 >> 1",
      "SQRT(ABS(d)) + POW(d, 2) + SIGN(a) + LOG10(b + 1) + SQUARE(b)",
      "twice + 1",
      "YEAR(day) + MONTH(day) + WEEK(day, 1) + TO_DAYS(day) + DAYOFYEAR(day)",
      "day < '06/01/2000'",
      "HOUR(stamp) + TIME_TO_SEC(stamp) + WEEKDAY(stamp)",
      "YEAR(written) + SECOND(written)",
      "LENGTH(written) + STRSPN(written, '0123') + LOCATE('2000', written)",
      "written + 1",
      "PERIOD_ADD(200001, b) + PERIOD_DIFF(200001, b)",
  };
  std::vector<Column> columns = {{"a", Long, KRN_FieldFlags::Nullable},
                                 {"b", Medium},
                                 {"d", Double},
                                 {"day", Date},
                                 {"stamp", DateTime},
                                 {"written", String},
                                 {"twice", Long, {}, {.methodText = "a * 2"}}};
  for (size_t i = 0; i < std::size(formulas); ++i) {
    // The name carries the formula's index, by which the loop below finds the field again.
    columns.push_back({"f" + std::to_string(i), Double, {}, {.methodText = formulas[i]}});
  }
  TestEngine db;
  ENG_BaseObject& table = db.AddTable("t", columns);
  for (int i = 0; i < 20; ++i) {
    // Months run from 1 to 12 and days from 1 to 20, so the dates exist: i = 13 gives 2/14/2000.
    const std::string day = std::to_string(1 + i % 12) + "/" + std::to_string(1 + i) + "/2000";
    // The nulls of a fall on i = 0, 5, 10 and 15, so null operands are measured too.
    AddRow(table, {i % 5 == 0 ? kNull : std::to_string(i - 5), std::to_string(i * 3),
                   std::to_string(i * 0.75), day, day + " 10:" + std::to_string(i) + ":30",
                   "  " + day + " 12:34:56 and more"});
  }
  table.FirstRecord();

  for (size_t i = 0; i < std::size(formulas); ++i) {
    KRN_Expression& formula = *FieldOf(table, "f" + std::to_string(i)).GetExpression();
    const auto computeAll = [&] {
      double sum = 0;
      // The table stays on its first record, so the others are read by number without becoming
      // current.
      for (RecID record = 1; record <= 20; ++record) sum += formula.GetDouble(record);
      return sum;
    };
    const double sum = computeAll();  // which makes what is kept from one record to the next
    // Assigning the whole struct also starts the count anew for each formula.
    gAllocations = {.counting = true};
    // A NaN would not equal itself, so this also requires the sum to be a number.
    EXPECT_EQ(computeAll(), sum) << formulas[i];
    // Counting ends before the next check, so that only the second pass is measured.
    gAllocations.counting = false;
    EXPECT_EQ(gAllocations.count, 0U) << formulas[i];
  }
}

}  // namespace
}  // namespace korrindel

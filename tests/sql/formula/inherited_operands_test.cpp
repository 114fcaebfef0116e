/*
 * Checks that an indexed formula of a child table can read a field of its parent, and that its
 * index follows when that field is changed through either table.
 */
#include <gmock/gmock.h>

#include "fields/keys.h"
#include "kernel/sets/array_set.h"
#include "sql/formula/method_compiler.h"
#include "tests/engine/engine_fixture.h"
#include "tests/fields/table_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using testing::ElementsAre;

TEST(InheritedOperands, AreReadFromTheRowThatTheChildsRecordExtends) {
  ENG_RegisterFormulaCompiler();
  TestEngine db;
  ENG_BaseObject& parent = db.AddTable("parent", {{"a"}});
  ENG_BaseObject& child = db.AddTable(
      "child",
      {{"b"}, {"total", KRN_FieldType::Long, KRN_FieldFlags::Indexed, {.methodText = "a + b"}}},
      &parent);
  const auto order = [&] { return RecordsOf(*FieldOf(child, "total").FindRangeSorted({})); };
  // This row shifts the numbers: child record 1 extends parent record 2, and reading a by the
  // child's number would give 901.
  AddRow(parent, {"900"});
  AddRows(child, {{"20", "1"}, {"10", "2"}});
  EXPECT_EQ(ReadRows(child), (Rows{{"20", "1", "21"}, {"10", "2", "12"}}));
  EXPECT_THAT(order(), ElementsAre(2, 1));

  SetCell(FieldOf(child, "a"), "30");
  child.UpdateRecord();
  EXPECT_THAT(order(), ElementsAre(1, 2));

  // Parent record 2 belongs to child record 1, whose total becomes 41 and passes 32.
  ASSERT_TRUE(parent.GoToRecord(2));
  SetCell(FieldOf(parent, "a"), "40");
  parent.UpdateRecord();
  EXPECT_THAT(order(), ElementsAre(2, 1));
}

}  // namespace
}  // namespace korrindel

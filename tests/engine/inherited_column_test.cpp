// A column that a child shows through its own copy of the field.

#include <gmock/gmock.h>

#include "fields/boolean/boolean_field.h"
#include "fields/text/text_field.h"
#include "index/secondary/secondary_index.h"
#include "index/sort/sort_map.h"
#include "kernel/sets/bit_set.h"
#include "tests/engine/engine_fixture.h"
#include "tests/fields/stub_expression.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

uint32_t CountEqual(KRN_BaseField& field, std::string_view text) {
  return field.FindRangeByText(KRN_TextBounds::Exactly(text))->GetCount();
}

// Both edits go to the column of the parent without an update of the child's record, yet the
// method fields of the child are computed from it. With the flag at 0 the doubled value is found
// under "0"; once the flag is 1 it has to be found under "2", so an index kept from before would
// give the wrong count.
TEST(InheritedColumn, ChangesThatBypassTheUpdateReachTheMethodIndexesOfAChild) {
  TestEngine db;
  ENG_BaseObject& parent = db.AddTable("parent", {{"flag", Boolean}, {"note", Text}});
  ENG_BaseObject& child = db.AddTable("child", {}, &parent);
  KRN_BaseField& overFlag = *child.AddField(MakeTwiceMethod("overFlag", "flag"));
  KRN_BaseField& overNote = *child.AddField(MakeTwiceMethod("overNote", "note"));
  AddRow(child, {"0", "ab"});
  EXPECT_EQ(CountEqual(overFlag, "0"), 1U);
  overNote.RequireIndex();

  FieldOf<BF_BOOL>(parent, "flag").SetColumn(AsBytes("\1"));
  EXPECT_EQ(CountEqual(overFlag, "2"), 1U);

  ASSERT_TRUE(parent.FirstRecord());
  // Without this check the last expectation could pass just because the index was never built.
  ASSERT_TRUE(overNote.GetIndex()->Exists());
  FieldOf<BF_TEXT>(parent, "note").WriteData(AsBytes("c"), 1);
  EXPECT_FALSE(overNote.GetIndex()->Exists());
}

TEST(InheritedColumn, HasItsSortMapUnderTheNumberOfTheParent) {
  TestEngine db;
  ENG_BaseObject& parent = db.AddTable("parent", {{"a"}, {"b"}});
  ENG_BaseObject& child = db.AddTable("child", {{"c"}}, &parent);
  AddRows(child, {{"0", "1", "2"}, {"0", "2", "1"}});
  KRN_BaseField& inherited = FieldOf(child, "b");
  KRN_BaseField& own = FieldOf(child, "c");
  // The case rests on this clash: two fields of one child carry the same number, one counted in
  // the parent and one in the child.
  ASSERT_EQ(inherited.GetFieldNumber(), own.GetFieldNumber());

  // The map belongs to the child's own field, so dropping that of the inherited field must leave
  // it in place.
  const KRN_SM* map = own.GetSortMap(/*create=*/true);
  inherited.DropSortMap();
  EXPECT_TRUE(map->Exists());
}

}  // namespace
}  // namespace korrindel

#include "engine/schema/sys_item.h"

#include <gmock/gmock.h>

#include "engine/schema/sys_item_description.h"
#include "tests/engine/engine_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using Kind = KRN_SchemaKind;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(SysItemDescription, HoldsItsRowsInOrder) {
  TestEngine db;
  db.Reopen();
  ENG_SysItemDescription& dictionary = db->GetSysItem()->GetDictionary();
  EXPECT_THAT(FieldNames(dictionary), ElementsAre("Kind", "ParentPtr", "ColumnName", "ColumnType"));
  const Rows rows = ReadRows(dictionary);
  ASSERT_EQ(rows.size(), 83U);
  EXPECT_EQ(rows[0], (Row{"-1", "0", "Database", "0"}));
  EXPECT_EQ(rows[45], (Row{"-305", "3", "Indexed", "2"}));
  EXPECT_EQ(rows[51], (Row{"-311", "3", "CaseInsensetive", "2"}));
  EXPECT_EQ(rows[82], (Row{"-1001", "10", "EnumItemIndex", "26"}));
  EXPECT_EQ(dictionary.FindKind(Kind::LinkTarget), 69U);
  EXPECT_EQ(dictionary.FindKind(Kind{-9999}), kNoRecord);
}

TEST(SysItemDescription, RepairAddsMissingRowsAndRepointsTheirProperties) {
  TestEngine db;
  ENG_SysItemDescription& dictionary = db->GetSysItem()->GetDictionary();
  dictionary.DeleteRows(6);  // EnumType
  dictionary.AddRow({-7777, "Filler"});

  dictionary.Repair();
  const Rows rows = ReadRows(dictionary);
  ASSERT_EQ(rows.size(), 84U);
  EXPECT_EQ(rows[83], (Row{"-6", "0", "EnumType", "0"}));
  EXPECT_EQ(rows[75], (Row{"-600", "84", "Name", "26"}));
}

TEST(SysItem, ANewDatabaseHasOneItemWithItsSettings) {
  TestEngine db;
  db->SetDateFormat(KRN_DateOrder::YearMonthDay);
  db->SetDateSeparator('-');
  db->SetTimeSeparator('.');
  db.Reopen();
  EXPECT_THAT(FieldNames(db["SYSITEM"]),
              ElementsAre("ItemDescrPtr", "Value", "TextValue", "ParentPtr"));
  const auto property = [](const char* row, const char* value) {
    return Row{row, value, kNull, "1"};
  };
  EXPECT_EQ(ReadRows(db["sysItem"]), (Rows{{"1", "0", kNull, "0"},
                                           property("11", "2"),
                                           property("12", "-"),
                                           property("13", "."),
                                           property("17", "0"),
                                           property("18", "0"),
                                           property("21", "0"),
                                           property("22", "0"),
                                           property("19", "-1")}));
}

TEST(SysItem, APropertyHasOneRecordWhateverIsStoredInIt) {
  TestEngine db;
  ENG_SysItem* schema = db->GetSysItem();
  const RecID item = schema->AddItem(db->GetDataBaseRecord(), Kind::LinkBranch);
  EXPECT_EQ(schema->GetPropertyValue(item, Kind::BranchName), "");
  EXPECT_EQ(schema->SetProperty(kNoRecord, Kind::BranchName, "dropped"), kNoRecord);

  const RecID record = schema->SetIntProperty(item, Kind::BranchName, -1);
  EXPECT_EQ(schema->GetValue(record), "-1");
  EXPECT_EQ(schema->SetProperty(item, Kind::BranchName, std::string(600, 'n')), record);
  const std::string formula(2000, 'f');
  schema->SetTextProperty(item, Kind::FieldMethodText, formula);

  db.Reopen();
  schema = db->GetSysItem();
  EXPECT_THAT(schema->FindItems(item, Kind::BranchName), ElementsAre(record));
  EXPECT_EQ(schema->GetValue(record), std::string(504, 'n'));
  EXPECT_EQ(schema->GetPropertyText(item, Kind::FieldMethodText), formula);
  schema->SetTextProperty(item, Kind::FieldMethodText, std::nullopt);
  EXPECT_EQ(schema->GetPropertyText(item, Kind::FieldMethodText), "");
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(SysItem, AnItemTakesEverythingUnderItAlong) {
  TestEngine db;
  ENG_SysItem& schema = *db->GetSysItem();
  const uint32_t count = schema.GetRecordCount();
  const RecID outer = schema.AddItem(db->GetDataBaseRecord(), Kind::LinkBranch);
  const RecID inner = schema.AddItem(outer, Kind::Field);
  schema.SetProperty(inner, Kind::FieldName, "gone");

  EXPECT_TRUE(schema.DeleteItem(outer));
  EXPECT_FALSE(schema.DeleteItem(outer));
  EXPECT_EQ(schema.GetRecordCount(), count);
  // The numbers come back, without what lay under them.
  ASSERT_EQ(schema.AddItem(db->GetDataBaseRecord(), Kind::LinkBranch), outer);
  ASSERT_EQ(schema.AddItem(db->GetDataBaseRecord(), Kind::LinkBranch), inner);
  EXPECT_THAT(schema.FindItems(outer, Kind::Field), IsEmpty());
  EXPECT_EQ(schema.FindProperty(inner, Kind::FieldName), kNoRecord);
}

TEST(SysItem, NoticesChangesMadeToItAsATable) {
  TestEngine db;
  ENG_SysItem& schema = *db->GetSysItem();
  const RecID root = db->GetDataBaseRecord();
  ASSERT_TRUE(schema.GoToRecord(schema.FindProperty(root, Kind::TimeOut)));
  ASSERT_TRUE(schema.DeleteRecord());
  AddRow(schema, {"22", "not the time-out", kNull, "1"});  // takes the same number
  EXPECT_EQ(schema.FindProperty(root, Kind::TimeOut), kNoRecord);
}

}  // namespace
}  // namespace korrindel

/*
 * Exercises pointer fields from both ends: lookups, linking and unlinking, changes of target, the
 * link item in the schema, and conversion from pairs of keys. First is the side of the table that
 * holds the field, and Second is the side it points at. Each test starts from a new fixture, whose
 * four people hold the towns 3, 0, 1 and 3. Most expected lists follow from those numbers, where 0
 * means no town.
 */
#include "engine/link/object_ptr.h"

#include <gtest/gtest.h>

#include "engine/schema/sys_item.h"
#include "fields/field_factory.h"
#include "tests/engine/link/link_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum ENG_Branch;
using enum ENG_DeletionControl;
using enum KRN_FieldType;

// Four people, and the two towns that three of them live in.
class ObjectPtrField : public testing::Test {
 protected:
  // The towns come first because the pointer needs its target when it is created. Town 2 is left
  // without people, so there is a target with an empty list.
  ObjectPtrField() {
    AddBlankRecords(db.AddTable("towns"), 3);
    AddPointer(db.AddTable("people"), "home", Towns(), Restrict);
    AddRows(People(), {{"3"}, {"0"}, {"1"}, {"3"}});
  }

  ENG_BaseObject& Towns() { return db["towns"]; }
  ENG_BaseObject& People() { return db["people"]; }
  F_ObjectPTR& Home() { return FieldOf<F_ObjectPTR>(People(), "home"); }
  size_t CountLinkItems() {
    return db->GetSysItem()->FindItems(db->GetDataBaseRecord(), KRN_SchemaKind::Link).size();
  }

  TestEngine db;
};

TEST_F(ObjectPtrField, FindsWhatIsStoredFromBothSidesAndLeavesTheValueAlone) {
  // Person 1 is stored with town 3, and the 2 set here is not stored. The lookups must therefore
  // still answer 3 for person 1 and nothing for town 2, and afterwards the pending 2 and its
  // changed flag must still be there.
  People().GoToRecord(1);
  Home().SetValue(2);

  EXPECT_EQ(PartnersOf(Home(), First, 1), RecIDs{3});
  EXPECT_EQ(PartnersOf(Home(), First, 2), RecIDs{});
  EXPECT_EQ(PartnersOf(Home(), First, 99), RecIDs{});
  EXPECT_EQ(PartnersOf(Home(), Second, 3), (RecIDs{1, 4}));
  EXPECT_EQ(PartnersOf(Home(), Second, 2), RecIDs{});
  EXPECT_EQ(Home().FindLinked(Second, kNoRecord), nullptr);
  EXPECT_EQ(Home().CountLinked(First, 4), 1U);
  EXPECT_EQ(Home().CountLinked(Second, 3), 2U);
  EXPECT_EQ(ListOf(*Home().FindAllLinked(First)), (RecIDs{1, 3}));
  EXPECT_EQ(ListOf(*Home().FindAllLinked(Second)), (RecIDs{1, 3, 4}));

  EXPECT_EQ(People().GetCurrentRecord(), 1U);
  EXPECT_EQ(Home().GetValue(), 2U);
  EXPECT_TRUE(Home().GetChangedFlag());
}

TEST_F(ObjectPtrField, AtItsOwnTableItIsListedOnceAndRunsBothWays) {
  F_ObjectPTR& boss = AddPointer(People(), "boss", People(), Restrict);
  // The first number is the record that holds the pointer, the second the record it points at: 1
  // to 2, 3 to 1, and 4 to itself.
  for (const ENG_RecordPair pair : {ENG_RecordPair{1, 2}, {3, 1}, {4, 4}}) boss.LinkRecords(pair);

  EXPECT_EQ(PartnersOf(boss, First, 1), RecIDs{2});
  EXPECT_EQ(PartnersOf(boss, Second, 1), RecIDs{3});
  EXPECT_EQ(People().GetLinks().size(), 2U);
  EXPECT_EQ(People().CountLinksTo(People()), 1U);
  EXPECT_EQ(People().GetLinkTo(People(), 1), &boss);
  EXPECT_EQ(Towns().GetLinkTo(People(), 1), &Home());
  EXPECT_EQ(Towns().GetLinkTo(People(), 2), nullptr);

  // Records 1 and 2 are the targets of 3 and 1, so Restrict keeps them. Nothing points at 3, and 4
  // is pointed at by itself alone, which does not block its deletion.
  for (const RecID record : {1, 2, 3, 4}) {
    People().GoToRecord(record);
    EXPECT_EQ(boss.CanDeleteRecord(People()), record > 2) << record;
    EXPECT_EQ(People().CanDeleteRecord(), record > 2) << record;
  }
}

TEST_F(ObjectPtrField, AChildsCopyLinksTheChildsRecords) {
  ENG_BaseObject& pupils = db.AddTable("pupils", {}, &People());
  AddRows(pupils, {{"2"}, {"3"}});
  auto& copy = FieldOf<F_ObjectPTR>(pupils, "home");

  EXPECT_EQ(copy.GetBranchBaseObject(First), &pupils);
  // Both directions count in the child's own record numbers: town 3 gives pupil 2, not the people
  // 1 and 4 that also live there.
  EXPECT_EQ(PartnersOf(copy, First, 1), RecIDs{2});
  EXPECT_EQ(PartnersOf(copy, Second, 3), RecIDs{2});
  EXPECT_EQ(Towns().GetLinks().size(), 1U);
}

TEST_F(ObjectPtrField, LinkingRefusesAMissingRecordAndATakenOne) {
  People().GoToRecord(3);
  EXPECT_FALSE(Home().LinkRecords({9, 2}));
  Home().UnlinkRecords({9, 1});
  EXPECT_EQ(ReadRows(People()), (Rows{{"3"}, {"0"}, {"1"}, {"3"}}));

  // With person 4 gone, each town has at most one person before the First side is limited to one.
  // Town 3 is then still taken by person 1, so {2, 3} is refused, while the free town 2 can be
  // linked.
  DeleteRecord(People(), 4);
  EXPECT_TRUE(Home().HasManySide());
  Home().SetBranchInfo(First, {ENG_RelType::One});
  EXPECT_FALSE(Home().HasManySide());
  EXPECT_FALSE(Home().LinkRecords({2, 3}));
  EXPECT_TRUE(Home().LinkRecords({2, 2}));
  Home().UnlinkRecords({1, 3});
  EXPECT_EQ(ReadRows(People()), (Rows{{"0"}, {"2"}, {"1"}}));
}

TEST_F(ObjectPtrField, LeavingATargetClearsThePointersAndAFirstOneKeepsThem) {
  const std::unique_ptr<KRN_BaseField> mirror = KRN_CloneField(Home());
  // Leaving a target sets all four pointers to 0, since their numbers meant records of the old
  // table. The clone made before the change loses its target as well.
  Home().SetTarget(nullptr, /*store=*/true);
  EXPECT_EQ(ReadRows(People()), Rows(4, {"0"}));
  EXPECT_TRUE(Towns().GetLinks().empty());
  EXPECT_EQ(static_cast<F_ObjectPTR&>(*mirror).GetTarget(), nullptr);

  // The field has no target at this point, yet the 1 is stored. Setting a first target keeps it,
  // and it then means person 1.
  Home().LinkRecords({2, 1});
  Home().SetTarget(&People(), /*store=*/true);
  EXPECT_EQ(PartnersOf(Home(), Second, 1), RecIDs{2});
  EXPECT_EQ(People().GetLinks().size(), 1U);
}

TEST_F(ObjectPtrField, ItsLinkItemFollowsEveryChange) {
  Home().SetTarget(&db.AddTable("cities"), /*store=*/true);
  Home().SetDeletionControl(Cascade, /*store=*/true);
  Home().SetName("city", /*store=*/true);
  // A second pointer of the same name, held by another table, must not be mixed up with the
  // renamed one. Both have a link item, hence the count of 2 after the reopening.
  AddPointer(Towns(), "city", People());
  db.Reopen();

  auto& city = FieldOf<F_ObjectPTR>(People(), "city");
  EXPECT_EQ(city.GetTarget(), &db["cities"]);
  EXPECT_EQ(city.GetDeletionControl(), Cascade);
  EXPECT_EQ(db["cities"].FindLink("city"), &city);
  EXPECT_EQ(db["cities"].FindLink("CITY"), nullptr);
  EXPECT_EQ(CountLinkItems(), 2U);

  People().DeleteField(city);
  EXPECT_TRUE(db["cities"].GetLinks().empty());
  Towns().Drop();
  EXPECT_TRUE(People().GetLinks().empty());
  EXPECT_EQ(CountLinkItems(), 0U);
}

TEST_F(ObjectPtrField, ConvertsKeyPairsIntoPointers) {
  constexpr KRN_FieldFlags kNullable = KRN_FieldFlags::Nullable;
  ENG_BaseObject& codes = db.AddTable("codes", {{"key", VarChar, kNullable}});
  ENG_BaseObject& uses = db.AddTable("uses", {{"key", String, kNullable, {.size = 3}}});
  F_ObjectPTR& pointer = AddPointer(uses, "code", codes);
  AddRows(codes, {{"ab"}, {"gone"}, {kNull}, {"xyz-too-long"}, {"ab"}, {"c"}});
  DeleteRecord(codes, 2);
  // Duplicate keys resolve to the last record, so "ab" gives 5 and not 1. A null key does not
  // match the null in record 3, and "xyz" does not match the longer key that begins with it. A row
  // without a match keeps the pointer it had, which is why "xyz" still shows 1.
  AddRows(uses, {{"c"}, {"ab"}, {""}, {kNull}, {"xyz", "1"}, {"ab"}});
  uses.GoToRecord(1);

  pointer.ConvertFromRdb(FieldOf(codes, "key"), FieldOf(uses, "key"));
  // The current record shows its new pointer without being gone to again.
  EXPECT_EQ(ReadRow(uses), (Row{"c", "6"}));
  EXPECT_EQ(ReadRows(uses),
            (Rows{{"c", "6"}, {"ab", "5"}, {"", "0"}, {kNull, "0"}, {"xyz", "1"}, {"ab", "5"}}));
  EXPECT_EQ(PartnersOf(pointer, Second, 5), (RecIDs{2, 6}));
}

TEST_F(ObjectPtrField, CanBeItsOwnForeignKey) {
  ENG_BaseObject& renumbered = db.AddTable("renumbered", {{"old", Long}});
  AddRows(renumbered, {{"3"}, {"2"}, {"1"}});
  // The field is read as the key and overwritten with the result, so each value must be translated
  // just once. Person 1 goes from 3 to 1, because record 1 holds the old number 3; translating
  // that 1 again would give 3.
  Home().ConvertFromRdb(FieldOf(renumbered, "old"), Home());
  EXPECT_EQ(ReadRows(People()), (Rows{{"1"}, {"0"}, {"3"}, {"1"}}));
}

TEST_F(ObjectPtrField, ConversionNeedsKeysOfOneKind) {
  const std::tuple<KRN_FieldType, KRN_FieldType, bool> cases[] = {
      {Long, ULong, true},    {ID, Long, true},       {Text, Text, true},   {Date, Date, true},
      {String, Long, false},  {Long, LLong, false},   {Float, Long, false}, {Date, Long, false},
      {Boolean, Byte, false}, {VarChar, Text, false},
  };
  int column = 0;
  for (const auto& [primary, foreign, accepted] : cases) {
    const std::string name = "key" + std::to_string(++column);
    // RecID already exists in the table, so that case uses it instead of adding a column.
    KRN_BaseField& primaryKey =
        primary == ID ? FieldOf(Towns(), "RecID") : AddColumn(Towns(), {name, primary});
    KRN_BaseField& foreignKey = AddColumn(People(), {name, foreign});
    EXPECT_ERROR(accepted ? KRN_Error::None : KRN_Error::WrongFieldType,
                 Home().ConvertFromRdb(primaryKey, foreignKey))
        << name;
  }
}

TEST(ObjectPtrConversion, AFieldBecomesEmptyPointersThatAreStoredAsALink) {
  TestEngine db;
  AddBlankRecords(db.AddTable("target"), 2);
  ENG_BaseObject& holder = db.AddTable("holder", {{"p"}});
  // The child has the field too, so the type is changed while a second table depends on it.
  db.AddTable("child", {}, &holder);
  AddRows(holder, {{"2"}, {"1"}});
  holder.ChangeFieldType(FieldOf(holder, "p"), KRN_FieldType::ObjectPtr);
  FieldOf<F_ObjectPTR>(holder, "p").SetTarget(&db["target"], /*store=*/true);
  // Only record 1 is linked. Record 2 held 1 before the type changed and reads 0 after the
  // reopening, so the old numbers were not taken over as pointers.
  EXPECT_TRUE(FieldOf<F_ObjectPTR>(holder, "p").LinkRecords({1, 2}));
  db.Reopen();
  EXPECT_EQ(ReadRows(db["holder"]), (Rows{{"2"}, {"0"}}));
  EXPECT_TRUE(DeleteRecord(db["target"], 2));
  EXPECT_EQ(ReadRows(db["holder"]), (Rows{{"0"}, {"0"}}));
}

}  // namespace
}  // namespace korrindel

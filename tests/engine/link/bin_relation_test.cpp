/*
 * Checks a link that stores pairs of records from two tables, or from one table linked to itself,
 * and is searched from either side. Each case sets up pairs, changes them through the link,
 * through deletions or through the schema, and reads them back from both branches, which must
 * agree. Reopening in between shows that the stored link, and not just the objects in memory,
 * carries the result.
 */
#include "engine/link/bin_relation.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/schema/sys_item.h"
#include "index/secondary/index_kinds.h"
#include "tests/engine/link/link_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum ENG_Branch;
using enum ENG_DeletionControl;
using enum ENG_RelType;

using Pairs = std::set<std::pair<RecID, RecID>>;

// Small on purpose: with 64 possible pairs, random steps often meet duplicates and taken partners.
constexpr RecID kRecords = 8;

class BinRelation : public testing::Test {
 protected:
  BinRelation() {
    AddBlankRecords(db.AddTable("a"), kRecords);
    AddBlankRecords(db.AddTable("b"), kRecords);
  }

  // Looked up at each call, because a reopen replaces the link object and a kept reference would
  // dangle.
  ENG_Link& Link() { return *db["a"].FindLink("link"); }

  void AddLink(const char* second, const Pairs& pairs, ENG_BranchInfo firstInfo = {},
               ENG_BranchInfo secondInfo = {}) {
    ENG_Link& link = AddBinRelation("link", db["a"], db[second], firstInfo, secondInfo);
    for (const auto& [a, b] : pairs) EXPECT_TRUE(link.LinkRecords({a, b}));
  }

  // Both indexes must tell the same.
  Pairs ReadPairs() {
    Pairs forwards;
    Pairs backwards;
    for (RecID record = 1; record <= kRecords; ++record) {
      for (const RecID each : PartnersOf(Link(), First, record)) forwards.insert({record, each});
      for (const RecID each : PartnersOf(Link(), Second, record)) backwards.insert({each, record});
    }
    EXPECT_EQ(forwards, backwards);
    return forwards;
  }

  RecIDs FindItems(RecID parent, KRN_SchemaKind kind) {
    return db->GetSysItem()->FindItems(parent, kind);
  }
  RecIDs FindLinkItems() { return FindItems(db->GetDataBaseRecord(), KRN_SchemaKind::Link); }

  TestEngine db;
};

class BinRelationOfEveryShape
    : public BinRelation,
      public testing::WithParamInterface<std::tuple<ENG_RelType, ENG_RelType, const char*>> {};

TEST_P(BinRelationOfEveryShape, AgreesWithASetOfPairs) {
  const auto [firstType, secondType, second] = GetParam();
  AddLink(second, {}, {firstType}, {secondType});
  std::mt19937 random(7);
  Pairs model;
  for (int step = 1; step <= 200; ++step) {
    const RecID a = random() % kRecords + 1;
    const RecID b = random() % kRecords + 1;
    const uint32_t action = random() % 10;
    if (action < 6) {
      bool admitted = !model.contains({a, b});
      for (const auto& [x, y] : model) {
        // One on the first branch allows a record of the second table a single partner: with {3,
        // 5} present, {4, 5} is refused. One on the second branch does the same for the first
        // table, so {3, 6} is refused. A pair that exists already is refused in any shape.
        admitted &= !(firstType == One && y == b) && !(secondType == One && x == a);
      }
      ASSERT_EQ(Link().LinkRecords({a, b}), admitted) << step;
      if (admitted) model.insert({a, b});
    } else if (action < 9) {
      Link().UnlinkRecords({a, b});
      model.erase({a, b});
    } else {
      ENG_BaseObject& table = db[second];
      ASSERT_TRUE(DeleteRecord(table, b));
      ASSERT_FALSE(Link().LinkRecords({a, b}));
      // The new blank record takes the freed number b again, so the records stay 1 to 8 and later
      // steps can link b.
      AddBlankRecords(table, 1);
      std::erase_if(model, [&](const auto& pair) {
        // In a table linked to itself the deleted record may stand on either side of a pair.
        return pair.second == b || (&table == &db["a"] && pair.first == b);
      });
    }
    if (step % 70 == 0) db.Reopen();
    ASSERT_EQ(ReadPairs(), model) << step;
  }
}

INSTANTIATE_TEST_SUITE_P(, BinRelationOfEveryShape,
                         testing::Combine(testing::Values(One, Many), testing::Values(One, Many),
                                          testing::Values("a", "b")),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(BinRelation, AnyControlButSetNullDeletesThePartners) {
  // The control of a branch governs deletions in that branch's own table. Deleting record 1 of "a"
  // takes 1 and 2 of "b" along, and with them the pair {2, 2}; record 2 of "a" stays, since the
  // second branch says SetNull.
  AddLink("b", {{1, 1}, {1, 2}, {2, 2}, {2, 3}, {4, 4}, {5, 4}}, {Many, Restrict}, {Many, SetNull});
  db.Reopen();
  EXPECT_TRUE(DeleteRecord(db["a"], 1));
  EXPECT_EQ(RecordsOf(db["b"]), (RecIDs{3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ReadPairs(), (Pairs{{2, 3}, {4, 4}, {5, 4}}));

  Link().SetBranchInfo(Second, {Many, Cascade});
  db.Reopen();
  // With Cascade on both sides the deletion travels on: 4 of "a" takes 4 of "b", which takes 5 of
  // "a".
  EXPECT_TRUE(DeleteRecord(db["a"], 4));
  EXPECT_EQ(RecordsOf(db["a"]), (RecIDs{2, 3, 6, 7, 8}));
  EXPECT_EQ(ListOf(*Link().FindAllLinked(First)), RecIDs{3});

  // Emptying the table removes the pairs but, unlike the deletion of a single record, leaves the
  // partner 3 in "b".
  db["a"].DeleteAllRecords();
  EXPECT_EQ(RecordsOf(db["b"]), (RecIDs{3, 5, 6, 7, 8}));
  EXPECT_EQ(ReadPairs(), Pairs{});
}

TEST_F(BinRelation, AMissingIndexIsRefilledFromTheOther) {
  const Pairs pairs{{1, 2}, {1, 3}, {8, 2}};
  AddLink("b", pairs);
  for (const auto& [table, ordinal] : {std::pair("a", 12), std::pair("b", 21)}) {
    db.Reopen();
    {
      KRN_SXNotUnique file(ordinal, FieldOf(db[table], "RecID"));
      ASSERT_TRUE(file.Exists());
      file.Delete();
    }
    db.Reopen();
    EXPECT_EQ(ReadPairs(), pairs) << table;
  }
}

TEST_F(BinRelation, ChangingACardinalityKeepsThePairsOrIsRefused) {
  const Pairs pairs{{1, 2}, {1, 3}, {4, 5}};
  AddLink("b", pairs);
  // Record 1 of "a" has the partners 2 and 3, so the second branch cannot become One. The first
  // can, as 2, 3 and 5 of "b" have one partner each.
  EXPECT_ERROR(KRN_Error::FieldIsUnique, Link().SetBranchInfo(Second, {One}));
  Link().SetBranchInfo(First, {One});
  db.Reopen();
  EXPECT_EQ(ReadPairs(), pairs);
  EXPECT_FALSE(Link().LinkRecords({6, 2}));

  Link().SetBranchInfo(First, {Many});
  EXPECT_TRUE(Link().LinkRecords({6, 2}));
  EXPECT_EQ(PartnersOf(Link(), Second, 2), (RecIDs{1, 6}));
}

TEST_F(BinRelation, FollowsARenameAndGoesWithATableOnlyWhenEmpty) {
  AddLink("b", {{1, 2}});
  db["b"].SetName("c");
  db.Reopen();
  // A single pair is enough to refuse the drop, and the records stay untouched.
  EXPECT_ERROR(KRN_Error::RelationIsNotEmpty, db["c"].Drop());
  EXPECT_EQ(db["c"].GetRecordCount(), kRecords);

  Link().UnlinkRecords({1, 2});
  db["c"].Drop();
  EXPECT_TRUE(db["a"].GetLinks().empty());
  EXPECT_EQ(FindLinkItems(), RecIDs{});
}

TEST_F(BinRelation, IsSearchedButNotChangedOnAReadOnlyDataBase) {
  AddLink("b", {{1, 2}});
  db.ReopenReadOnly();
  EXPECT_FALSE(Link().LinkRecords({3, 4}));
  // Unlinking reports nothing; that it had no effect shows in the pairs read at the end.
  Link().UnlinkRecords({1, 2});
  EXPECT_FALSE(DeleteRecord(db["a"], 1));
  EXPECT_EQ(ReadPairs(), (Pairs{{1, 2}}));
}

TEST_F(BinRelation, ABranchThatIsLostOrUnknownFailsTheLoad) {
  AddLink("b", {});
  ENG_SysItem& schema = *db->GetSysItem();
  const RecID item = FindLinkItems().at(0);
  const RecID branch = FindItems(item, KRN_SchemaKind::LinkBranch).at(1);

  // The link loaded earlier stays in memory while its schema is damaged, so each load below reads
  // the damage afresh. First a branch names an unknown table, then a branch is missing altogether.
  schema.SetProperty(branch, KRN_SchemaKind::BranchName, "nowhere");
  EXPECT_ERROR(KRN_Error::AssertionNull, ENG_Link::Load(*db, schema, item));
  schema.DeleteItem(branch);
  EXPECT_ERROR(KRN_Error::CantReadDomain, ENG_Link::Load(*db, schema, item));
  // A load that fails must not leave a half-made link registered with the table.
  EXPECT_EQ(db["a"].GetLinks().size(), 1U);
  EXPECT_ERROR(KRN_Error::CantReadDomain, db.Reopen());
}

}  // namespace
}  // namespace korrindel

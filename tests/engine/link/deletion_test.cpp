/*
 * Deletes records that others depend on through pointers or inheritance, and checks what goes,
 * what is set to zero and when the whole deletion is refused. A random test runs the same steps on
 * the engine and on a model in memory and compares the two after each step. The cases after it fix
 * single rules by hand, with record numbers small enough to trace. Throughout, a refused deletion
 * must leave all rows as they were, including those a cascade would have reached first.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <set>

#include "tests/engine/link/link_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum ENG_DeletionControl;
using enum ENG_InheritanceType;

// Three tables, each with a pointer at every one of them, and the same in memory.
class PointerGraph {
 public:
  explicit PointerGraph(uint32_t seed) : mRandom(seed) {
    // All tables have to exist before the first pointer is added, since a pointer may aim at a
    // table with a higher number or at its own.
    for (size_t t = 0; t < kTables; ++t) mDataBase.AddTable(NameOf(t));
    for (size_t from = 0; from < kTables; ++from) {
      for (size_t to = 0; to < kTables; ++to) {
        // SetNull and Cascade are listed twice, so each has two chances in five and Restrict one.
        // More restrictions would refuse so many deletions that few cascades were seen.
        mControls[from][to] = std::array{SetNull, SetNull, Cascade, Cascade, Restrict}[Pick(5)];
        AddPointer(Table(from), NameOf(to), Table(to), mControls[from][to]);
      }
    }
  }

  void Step() {
    const size_t table = Pick(kTables);
    const size_t action = Pick(100);
    const RecID record = PickRecord(table);
    // Out of 100 steps about 45 add, 25 move a pointer, 26 delete one record, 3 empty a table and
    // 1 reopens the database. An empty table has no record to work on, so it gets a new one
    // whatever was drawn.
    if (action < 45 || record == kNoRecord) return Add(table);
    if (action < 70) return Point(table, record);
    if (action < 96) return Delete(table, record);
    if (action < 99) return DeleteAll(table);
    mDataBase.Reopen();
  }

  void Check() {
    for (size_t t = 0; t < kTables; ++t) {
      RecIDs records;
      Rows rows;
      for (const auto& [record, pointers] : mModel[t]) {
        records.push_back(record);
        Row& row = rows.emplace_back();
        for (size_t to = 0; to < kTables; ++to) {
          // Checks the model itself: a pointer is empty or aims at a living record, otherwise a
          // deletion left it dangling.
          ASSERT_TRUE(pointers[to] == kNoRecord || mModel[to].contains(pointers[to]));
          row.push_back(std::to_string(pointers[to]));
        }
      }
      ASSERT_EQ(RecordsOf(Table(t)), records);
      ASSERT_EQ(ReadRows(Table(t)), rows);
    }
  }

  std::string Diagnose() { return mDataBase.Diagnose(); }

  int refusals = 0;
  int cascades = 0;

 private:
  static constexpr size_t kTables = 3;
  using Nodes = std::set<std::pair<size_t, RecID>>;

  static std::string NameOf(size_t table) { return "t" + std::to_string(table); }
  ENG_BaseObject& Table(size_t table) { return mDataBase[NameOf(table)]; }
  size_t Pick(size_t count) { return mRandom() % count; }
  RecID PickRecord(size_t table) {
    const auto& records = mModel[table];
    return records.empty() ? kNoRecord : std::next(records.begin(), Pick(records.size()))->first;
  }

  void Add(size_t table) {
    const RecID record = AddRow(Table(table), {});
    // The insertion fails if the engine hands out a number that is still in use. The number of a
    // deleted record may come back, as the model has erased it.
    ASSERT_TRUE(mModel[table].insert({record, {}}).second);
    Point(table, record);
  }

  void Point(size_t table, RecID record) {
    const size_t to = Pick(kTables);
    // The target may be the record itself, or none when that table is empty, which clears the
    // pointer.
    const RecID pointed = mModel[table][record][to] = PickRecord(to);
    ASSERT_TRUE(FieldOf<F_ObjectPTR>(Table(table), NameOf(to)).LinkRecords({record, pointed}));
  }

  void Delete(size_t table, RecID record) {
    // The model decides on its own whether the deletion is allowed, and the engine has to give the
    // same answer.
    ASSERT_EQ(DeleteRecord(Table(table), record), DeleteInModel({{table, record}}));
  }

  void DeleteAll(size_t table) {
    Nodes all;
    for (const auto& entry : mModel[table]) all.insert({table, entry.first});
    const KRN_Error expected = DeleteInModel(all) ? KRN_Error::None : KRN_Error::RelationIsNotEmpty;
    EXPECT_ERROR(expected, Table(table).DeleteAllRecords());
  }

  // Calls visit(node, pointer, control) for every pointer from outside the set into it.
  template <class Visitor>
  void ForEachPointerInto(const Nodes& nodes, Visitor visit) {
    for (size_t from = 0; from < kTables; ++from) {
      for (auto& [record, pointers] : mModel[from]) {
        for (size_t to = 0; to < kTables; ++to) {
          // Pointers between two records of the set do not count, as both ends go together. An
          // empty pointer never matches, since no set holds a record with that number.
          if (nodes.contains({from, record}) || !nodes.contains({to, pointers[to]})) continue;
          visit(std::pair(from, record), pointers[to], mControls[from][to]);
        }
      }
    }
  }

  bool DeleteInModel(Nodes doomed) {
    const size_t asked = doomed.size();
    // Repeats until a pass adds nothing, because a record found late may be the target of one
    // already passed. The visitor can grow the set during the walk, as the walk runs over the
    // model and inserting into a std::set keeps its iterators valid.
    for (size_t before = 0; before != doomed.size();) {
      before = doomed.size();
      ForEachPointerInto(doomed, [&](auto node, RecID, ENG_DeletionControl control) {
        if (control == Cascade) doomed.insert(node);
      });
    }
    bool refused = false;
    // Must wait for the complete set: a Restrict pointer held by a record that is going away
    // itself refuses nothing.
    ForEachPointerInto(doomed, [&](auto, RecID, auto control) { refused |= control == Restrict; });
    refusals += refused;
    if (refused) return false;

    // Counts a deletion once if it took along at least one record that was not asked for.
    cascades += doomed.size() > asked;
    // What still points into the set can only be SetNull: holders by Cascade have joined it, and a
    // Restrict has returned above.
    ForEachPointerInto(doomed, [](auto, RecID& pointer, auto) { pointer = kNoRecord; });
    for (const auto& [table, record] : doomed) mModel[table].erase(record);
    return true;
  }

  TestEngine mDataBase;
  std::mt19937 mRandom;
  ENG_DeletionControl mControls[kTables][kTables]{};
  std::map<RecID, std::array<RecID, kTables>> mModel[kTables];
};

TEST(Deletion, RandomPointerGraphsAgreeWithAModel) {
  int refusals = 0;
  int cascades = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    PointerGraph graph(seed);
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", step " << step);
      // An assertion that fails in a helper ends just that helper, so the loop has to check for it
      // and stop.
      ASSERT_NO_FATAL_FAILURE(graph.Step());
      ASSERT_NO_FATAL_FAILURE(graph.Check());
    }
    EXPECT_EQ(graph.Diagnose(), "");
    refusals += graph.refusals;
    cascades += graph.cascades;
  }
  // Ensures that the random graphs did exercise both outcomes, and that agreement was not reached
  // on trivial deletions.
  EXPECT_GT(refusals, 20);
  EXPECT_GT(cascades, 20);
}

TEST(Deletion, ALongRingGoesWholeOrNotAtAll) {
  constexpr RecID kLength = 30'000;
  TestEngine db;
  ENG_BaseObject& ring = db.AddTable("ring");
  ENG_BaseObject& guard = db.AddTable("guard");
  F_ObjectPTR& previous = AddPointer(ring, "previous", ring, Cascade);
  AddPointer(guard, "at", ring, Restrict);
  for (RecID record = 1; record <= kLength; ++record) {
    // Record 1 points at the last record and each other one at the record before it, which closes
    // the ring.
    previous.SetValue(record == 1 ? kLength : record - 1);
    ring.AddRecord();
  }
  AddRow(guard, {std::to_string(kLength)});

  // The cascade runs from 1 to 2, to 3 and on to 30,000, where the guard refuses. The obstacle is
  // met at the very end, yet nothing may be gone by then.
  EXPECT_FALSE(DeleteRecord(ring, 1));
  EXPECT_EQ(ring.GetRecordCount(), kLength);
  guard.DeleteAllRecords();
  EXPECT_TRUE(DeleteRecord(ring, 1));
  EXPECT_EQ(ring.GetRecordCount(), 0U);
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(Deletion, TheTableEndsOnANeighbourThatRemains) {
  TestEngine db;
  ENG_BaseObject& tree = db.AddTable("tree");
  AddPointer(tree, "parent", tree, Cascade);
  // Records 1 and 3 point at 2, and 5 points at 3. Deleting 2 thus takes 1, 3 and 5 along. The
  // next number, 3, is gone too, so the table moves on to 4.
  AddRows(tree, {{"2"}, {"0"}, {"2"}, {"0"}, {"3"}, {"0"}});
  EXPECT_TRUE(DeleteRecord(tree, 2));
  EXPECT_EQ(RecordsOf(tree), (RecIDs{4, 6}));
  EXPECT_EQ(tree.GetCurrentRecord(), 4U);
}

TEST(Deletion, ALockedDependantRefuses) {
  for (const ENG_DeletionControl control : {SetNull, Cascade}) {
    TestEngine db;
    ENG_BaseObject& target = db.AddTable("target");
    ENG_BaseObject& holder = db.AddTable("holder");
    AddPointer(holder, "at", target, control);
    AddBlankRecords(target, 1);
    AddRows(holder, {{"1"}, {"1"}});

    // Only the second of two dependants is locked. The first could be changed or deleted, but its
    // pointer must still read 1 after the refusal.
    holder.GetTable().LockRecord(2);
    EXPECT_FALSE(DeleteRecord(target, 1));
    EXPECT_ERROR(KRN_Error::RelationIsNotEmpty, target.DeleteAllRecords());
    EXPECT_EQ(ReadRows(holder), (Rows{{"1"}, {"1"}}));

    // One's own lock on the record itself is no obstacle.
    holder.GetTable().UnlockRecord(2);
    target.GetTable().LockRecord(1);
    EXPECT_TRUE(DeleteRecord(target, 1));
  }
}

TEST(Deletion, ASecondZeroInAUniquePointerRefuses) {
  TestEngine db;
  ENG_BaseObject& target = db.AddTable("target");
  ENG_BaseObject& holder = db.AddTable("holder");
  AddPointer(holder, "at", target).SetFlags(KRN_FieldFlags::Unique, /*store=*/true);
  AddBlankRecords(target, 3);
  AddRows(holder, {{"1"}, {"2"}, {"3"}});

  EXPECT_TRUE(DeleteRecord(target, 1));
  // The first deletion has put a zero into row 1. A second zero in row 2 would break uniqueness,
  // so the record stays.
  EXPECT_FALSE(DeleteRecord(target, 2));
  EXPECT_EQ(ReadRows(holder), (Rows{{"0"}, {"2"}, {"3"}}));

  // Dropping the whole table is not held up by this: all three pointers become zero in spite of
  // the unique flag.
  target.Drop();
  db.Reopen();
  EXPECT_EQ(ReadRows(db["holder"]), (Rows{{"0"}, {"0"}, {"0"}}));
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(Deletion, ADropPassesPointersAtItselfButNotThoseAtItsCascade) {
  TestEngine db;
  ENG_BaseObject& dropped = db.AddTable("dropped");
  ENG_BaseObject& near = db.AddTable("near");
  ENG_BaseObject& far = db.AddTable("far");
  AddPointer(near, "at", dropped, Cascade);
  AddPointer(far, "dropped", dropped, Restrict);
  F_ObjectPTR& atNear = AddPointer(far, "near", near, Restrict);
  AddBlankRecords(dropped, 1);
  AddRows(near, {{"1"}, {"0"}});
  AddRow(far, {"1", "1"});

  // The drop would take record 1 of "near" by cascade, and "far" restricts that one. The Restrict
  // pointer from "far" at the dropped table itself is not what refuses.
  EXPECT_ERROR(KRN_Error::RelationIsNotEmpty, dropped.Drop());
  EXPECT_EQ(ReadRows(far), (Rows{{"1", "1"}}));

  // Moves the pointer to record 2 of "near", which lies outside the cascade, so the drop can pass.
  // The field that aimed at the dropped table survives with a zero and without a target.
  atNear.LinkRecords({1, 2});
  dropped.Drop();
  db.Reopen();
  EXPECT_EQ(RecordsOf(db["near"]), RecIDs{2});
  EXPECT_EQ(ReadRows(db["far"]), (Rows{{"0", "2"}}));
  EXPECT_EQ(FieldOf<F_ObjectPTR>(db["far"], "dropped").GetTarget(), nullptr);
}

TEST(Deletion, TheInheritanceTypeSaysWhichRowsGo) {
  struct Case {
    ENG_InheritanceType type;
    bool fromChild;
    RecIDs parentsLeft;
    RecIDs childrenLeft;
  };
  const Case cases[] = {
      {None, false, {1, 3}, {1, 2}}, {None, true, {1, 2, 3}, {2}}, {Whole, false, {1, 3}, {2}},
      {Whole, true, {1, 3}, {2}},    {Part, false, {1, 3}, {2}},   {Part, true, {1, 2, 3}, {2}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(&each - cases);
    TestEngine db;
    ENG_BaseObject& parent = db.AddTable("parent", {{"a"}});
    ENG_BaseObject& child = db.AddTable("child", {{"b"}}, &parent, each.type);
    AddBlankRecords(parent, 1);
    AddBlankRecords(child, 2);
    EXPECT_TRUE(each.fromChild ? DeleteRecord(child, 1) : DeleteRecord(parent, 2));
    EXPECT_EQ(RecordsOf(parent), each.parentsLeft);
    EXPECT_EQ(RecordsOf(child), each.childrenLeft);
  }
}

TEST(Deletion, ARestrictedChildKeepsItsParent) {
  for (const ENG_InheritanceType type : {Whole, Part}) {
    TestEngine db;
    ENG_BaseObject& parent = db.AddTable("parent");
    ENG_BaseObject& child = db.AddTable("child", {}, &parent, type);
    F_ObjectPTR& pointer = AddPointer(parent, "child", child, Restrict);
    // The pointer is inherited, so both parent rows aim at child 1. Deleting parent 1 would take
    // child 1 along, and the pointer in row 2 forbids that.
    AddRows(child, {{"1"}, {"1"}});

    EXPECT_FALSE(DeleteRecord(parent, 1));
    EXPECT_EQ(RecordsOf(parent), (RecIDs{1, 2}));
    EXPECT_EQ(RecordsOf(child), (RecIDs{1, 2}));

    // What remains is the pointer in the record's own parent row, which only Whole takes along.
    pointer.UnlinkRecords({2, 1});
    EXPECT_EQ(DeleteRecord(child, 1), type == Whole);
  }
}

TEST(Deletion, AnAbstractRecordWithoutChildStopsACascadeBeforeItStarts) {
  TestEngine db;
  ENG_BaseObject& target = db.AddTable("target");
  ENG_BaseObject& parent = db.AddTable("parent");
  AddPointer(parent, "at", target, Cascade);
  ENG_BaseObject& child = db.AddTable("child", {}, &parent, Whole);
  parent.SetAbstract(true);
  AddBlankRecords(target, 1);
  AddRow(child, {"1"});
  // Added straight to the abstract parent, this record 2 has no child, while record 1 came with
  // the child's row. The cascade reaches both, and child 1 must survive the error.
  AddRow(parent, {"1"});

  EXPECT_ERROR(KRN_Error::CorruptedChain, DeleteRecord(target, 1));
  EXPECT_EQ(child.GetRecordCount(), 1U);

  parent.SetAbstract(false);
  // Once the parent is no longer abstract, a record without a child is valid and the same cascade
  // goes through.
  target.DeleteAllRecords();
  EXPECT_EQ(parent.GetRecordCount() + child.GetRecordCount(), 0U);
}

// A row that goes with its child's record is asked of its links as if it were deleted itself.
TEST(Deletion, ARowOfAParentThatGoesWithItsChildFollowsTheLinksAtIt) {
  struct Case {
    ENG_DeletionControl control;
    bool deleted;
    Rows holdersLeft;
  };
  const Case cases[] = {
      {Cascade, true, {{"2"}}}, {SetNull, true, {{"0"}, {"2"}}}, {Restrict, false, {{"1"}, {"2"}}}};
  for (const Case& each : cases) {
    for (const bool fromChild : {true, false}) {
      SCOPED_TRACE(testing::Message() << &each - cases << (fromChild ? " from the child" : ""));
      TestEngine db;
      ENG_BaseObject& parent = db.AddTable("parent", {{"a"}});
      ENG_BaseObject& child = db.AddTable("child", {{"b"}}, &parent, Whole);
      ENG_BaseObject& holder = db.AddTable("holder");
      AddPointer(holder, "at", parent, each.control);
      // Blank children bring their own parent rows, so child 1 sits on parent row 1 and child 2 on
      // row 2. Deleting record 1 from either table therefore concerns the same pair, and the
      // holder's first pointer aims at its parent row.
      AddBlankRecords(child, 2);
      AddRows(holder, {{"1"}, {"2"}});
      EXPECT_EQ(fromChild ? DeleteRecord(child, 1) : DeleteRecord(parent, 1), each.deleted);
      EXPECT_EQ(ReadRows(holder), each.holdersLeft);
      EXPECT_EQ(RecordsOf(parent), (each.deleted ? RecIDs{2} : RecIDs{1, 2}));
    }
  }
}

}  // namespace
}  // namespace korrindel

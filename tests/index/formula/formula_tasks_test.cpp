/*
 * Runs formulas over one column for a chosen set of records and checks what is left in storage, in
 * the indexes and in the field's own value. Updates mostly go through a helper that puts the new
 * value in a clone of the field, hands it to an apply task and runs that to the end. The results
 * are then read back through stored cells, equality searches and the fixture's comparison of
 * indexes with a scan. A listener called during the run lets a test inspect the index or cancel
 * the task midway.
 */
#include <functional>
#include <numeric>

#include "fields/field_factory.h"
#include "index/formula/apply_formula.h"
#include "index/formula/use_formula.h"
#include "index/secondary/secondary_index.h"
#include "index/sort/sort_map.h"
#include "tests/index/indexed_table_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldFlags;

// Takes the value from a mirror, as an UPDATE takes it from a cursor's column.
void Replace(KRN_BaseField& field, const Cell& value, const Records& records,
             KRN_ProgressReceiver* receiver = nullptr) {
  // Assigning to a clone leaves the field's own value and changed flag alone while the update is
  // prepared. Being declared before the task, the clone is destroyed after it, so the references
  // the task is built from stay valid throughout Run.
  const auto column = KRN_CloneField(field);
  Assign(*column, value);
  KRN_ApplyFormula task(*column, std::make_unique<KRN_ReplaceFormula>(*column),
                        std::make_unique<KRN_ArraySet>(records));
  task.SetProgressReceiver(receiver);
  task.Run();
}

struct Listener final : KRN_ProgressReceiver {
  explicit Listener(std::function<void(uint16_t)> listen) : listen(std::move(listen)) {}
  void OnProgress(uint16_t percentage) override { listen(percentage); }
  std::function<void(uint16_t)> listen;
};

TEST(UpdateFormula, IndexesFollowKeyByKeyBelowThirtyPercentAndAreRebuiltFromThere) {
  for (const uint32_t count : {29, 30}) {
    IndexedTable table;
    table.Add<BF_LONG>("amount", Indexed | Nullable);
    table.Add<BF_TablePTR>("parent", nullptr);
    table.Add<BF_TEXT>("text").SetFlags(Indexed, true);
    table.Add<BF_VarChar>("name", 20, Indexed);
    table.Add<BF_BOOL>("paid");
    AddMethod<BF_LONG>(table, "total", "amount+amount", Indexed | Nullable);
    AddMethod<BF_STRING>(table, "label", "name+text", Indexed);
    std::mt19937 random(count);
    const auto cell = [&] { return RandomCell(random, 50, 7); };
    // The last column starts as 0 in each row, so once it is set to 1 a search for 1 can match
    // only rewritten records.
    for (int i = 0; i < 100; ++i) table.Append({cell(), cell(), cell(), cell(), "0"});
    Records records;
    // Counts down from 100 in steps of 3: 29 records end at 16 and 30 end at 13. Record 2 is in
    // neither set, so it serves as the control that must not change. The search result is expected
    // in ascending order, hence the reversed comparison.
    for (RecID record = 100; records.size() < count; record -= 3) records.push_back(record);

    for (KRN_BaseField* field : table->GetFields().first(5)) {
      SCOPED_TRACE(field->GetName() + " " + std::to_string(count));
      const Cell untouched = StoredCell(*field, 2);
      // Without a sort map made beforehand, the later check that the update discarded it would
      // prove nothing.
      field->GetSortMap(/*create=*/true);
      Listener listener([&](uint16_t percentage) {
        // Looks at the index while the task is still running. With 29 of 100 records it must still
        // exist, with 30 it must be gone; fields without an index are skipped.
        if (percentage != 1 || !field->GetIndex()) return;
        EXPECT_EQ(field->GetIndex()->Exists(), count < 30);
      });
      const std::string value = field->GetName() == "paid" ? "1" : "77";
      Replace(*field, value, records, &listener);
      ASSERT_TRUE(table.IndexesAgreeWithScan());
      EXPECT_EQ(field->GetSortMap(/*create=*/false), nullptr);
      EXPECT_EQ(FindEqual(*field, value), Records(records.rbegin(), records.rend()));
      EXPECT_EQ(StoredCell(*field, 2), untouched);
    }
    Replace(table.Get("amount"), std::nullopt, records);
    table.Erase(100);
    EXPECT_EQ(StoredCell(table.Get("amount"), 97), std::nullopt);
    EXPECT_EQ(StoredCell(table.Get("text"), 97), "77");
    EXPECT_TRUE(table.IndexesAgreeWithScan());
    EXPECT_EQ(table.Diagnose(), "");
  }
}

TEST(UpdateFormula, EveryRecordGetsItsOwnDataAndItsLength) {
  IndexedTable table;
  auto& blob = table.Add<BF_BLOB>("blob", Compressed);
  auto& binary = table.Add<BF_FixedBinary>("binary");
  auto& varBinary = table.Add<BF_VarBinary>("varBinary", 40, Indexed);
  for (int i = 0; i < 3; ++i) {
    blob.WriteData(AsBytes("old"));
    binary.SetData(AsBytes("longer before"));
    varBinary.SetData(AsBytes("longer before"));
    table->AddRecord();
  }
  // The explicit length keeps the zero byte and what follows it, so a column that stopped at the
  // zero would give back one byte instead of three.
  const std::string data("a\0b", 3);
  for (KRN_BaseField* field : table->GetFields()) {
    KRN_ApplyFormula(*field, std::make_unique<KRN_ReplaceFormula>(AsBytes(data)),
                     table->GetAllRecords())
        .Run();
    // Only record 2 gets the empty formula, after all three records received the data.
    KRN_ApplyFormula(*field, std::make_unique<KRN_ReplaceFormula>(), KRN_ArraySet(Records{2}))
        .Run();
  }
  // The checks that follow expect record 2 to be current after this erase, and record 3 after
  // NextRecord.
  table.Erase(1);
  EXPECT_TRUE(blob.IsNull());
  EXPECT_EQ(AsText(binary.GetData()), data) << "it cannot be null";
  EXPECT_EQ(AsText(varBinary.GetData()), data);
  table->NextRecord();
  EXPECT_EQ(AsText(varBinary.GetData()), data);
  EXPECT_EQ(blob.ReadAllData(), data);
  EXPECT_TRUE(table.IndexesAgreeWithScan());
  EXPECT_EQ(table.Diagnose(), "");
}

TEST(UpdateFormula, AUniqueConflictLeavesItsRecordAsItWas) {
  IndexedTable table;
  auto& id = table.Add<BF_LONG>("id", Unique);
  auto& a = table.Add<BF_LONG>("a", Indexed);
  auto& b = table.Add<BF_LONG>("b");
  AddMethod<BF_LONG>(table, "sum", "a+b", Unique);
  table.Append({"1", "1", "0"});
  table.Append({"2", "2", "0"});
  // Left unsaved on record 2. The sum must be computed from the stored 0, since 9+50 would be 59
  // and cause no conflict below.
  b.SetValue(50);

  EXPECT_ERROR(KRN_Error::FieldIsUnique, Replace(id, "1", {2}));
  EXPECT_EQ(StoredCell(id, 2), "2");
  // Record 1 is rewritten first and its sum becomes 9+0=9. Record 2 would then also give 9, so it
  // keeps its 2 while record 1 keeps the new value.
  EXPECT_ERROR(KRN_Error::FieldIsUnique, Replace(a, "9", {1, 2}));
  EXPECT_EQ(StoredCell(a, 1), "9");
  EXPECT_EQ(StoredCell(a, 2), "2");
  EXPECT_EQ(a.GetValue(), 2);
  EXPECT_EQ(b.GetCurrentRecord(), 2U);
  EXPECT_TRUE(table.IndexesAgreeWithScan());
}

TEST(UpdateFormula, TheFieldKeepsItsValueUnlessItsRecordIsRewritten) {
  IndexedTable table;
  auto& text = table.Add<BF_TEXT>("text");
  table.AppendEach({"one", "two"});
  text.SetString("pending");
  Replace(text, "new", {1});
  EXPECT_EQ(text.GetValueAsString(), "pending");
  EXPECT_TRUE(text.GetChangedFlag());
  // Record 2 is the current one, so this time the pending text gives way to the stored value and
  // the changed flag is cleared.
  Replace(text, "newer", {2});
  EXPECT_EQ(text.GetValueAsString(), "newer");
  EXPECT_FALSE(text.GetChangedFlag());
  EXPECT_EQ(table.Diagnose(), "");
}

TEST(UpdateFormula, PassesOverLockedAndMissingRecordsAndMethodsAndRefusesConstants) {
  IndexedTable table;
  auto& amount = table.Add<BF_LONG>("amount");
  auto& copy = AddMethod<BF_LONG>(table, "copy", "amount");
  table.AppendEach({"1", "2", "3"});
  table->LockRecord(2);
  // Record 2 is locked, 8 does not exist and 3 is listed twice, so just record 3 ends up with the
  // new value, and no error is raised.
  Replace(amount, "9", {3, 2, 8, 3});
  Replace(copy, "9", {1});
  EXPECT_EQ(FindEqual(amount, "9"), Records{3});
  EXPECT_EQ(table.Diagnose(), "");
  amount.SetFlags(Constant, /*store=*/false);
  EXPECT_ERROR(KRN_Error::FieldIsConstant, Replace(amount, "9", {1}));
}

// The task owns the formula, so the visited records go into a vector that belongs to the caller
// and can be read after the task is gone.
struct Collector final : KRN_ConstFormula {
  explicit Collector(Records& seen) : seen(seen) {}
  void Test(RecID record, ByteSpan, bool) override { seen.push_back(record); }
  Records& seen;
};

TEST(FormulaTasks, ReportTheirProgressAndCanBeStopped) {
  IndexedTable table;
  auto& amount = table.Add<BF_LONG>("amount", Indexed);
  table.AppendEach(std::vector<Cell>(250, "1"));
  const auto all = table->GetAllRecords();
  const auto run = [](KRN_Task&& task, uint16_t stopAt) {
    std::vector<uint16_t> reports;
    Listener listener([&](uint16_t percentage) {
      reports.push_back(percentage);
      // A stopAt of 0 matches none of the expected reports, so such a run goes to completion.
      if (percentage == stopAt) task.SetState(KRN_TaskState::Cancelled);
    });
    task.SetProgressReceiver(&listener);
    task.Run();
    return reports;
  };
  // Holds 1 to 100 followed by kProgressComplete, because iota stops before the last element.
  std::vector<uint16_t> complete(101, kProgressComplete);
  std::iota(complete.begin(), complete.end() - 1, 1);
  const auto clear = [] { return std::make_unique<KRN_ReplaceFormula>(AsBytes({"\0\0\0\0", 4})); };

  Records seen;
  // One percent of 250 is 2.5 records, so the first report comes with the third record, and
  // cancelling there leaves exactly three visited.
  run(KRN_UseFormula(amount, std::make_unique<Collector>(seen), *all), 1);
  EXPECT_EQ(seen, (Records{1, 2, 3}));
  EXPECT_EQ(run(KRN_UseFormula(amount, std::make_unique<Collector>(seen), *all), 0), complete);

  // Cancelling keeps the three records already zeroed, and the index must still match the table:
  // the search for 0 finds those three and no others.
  EXPECT_EQ(run(KRN_ApplyFormula(amount, clear(), *all), 1), (std::vector<uint16_t>{1, 100}));
  EXPECT_TRUE(table.IndexesAgreeWithScan());
  EXPECT_EQ(FindEqual(amount, "0"), (Records{1, 2, 3}));
  EXPECT_EQ(run(KRN_ApplyFormula(amount, clear(), *all), 0), complete);
}

}  // namespace
}  // namespace korrindel

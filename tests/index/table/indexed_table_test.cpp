/*
 * Checks that the indexes of a table stay in step with its records through adds, updates, deletes,
 * refused duplicates, file failures and reopening. Most tests change records through the fixture
 * and then call IndexesAgreeWithScan, which compares the indexes with the stored values and also
 * fails while an index is missing. An index may be dropped when it can no longer be kept right,
 * and a later search or reopening builds it again. Reopening replaces the field objects, so
 * references to fields taken earlier must not be used after it.
 */
#include "index/table/indexed_table.h"

#include <map>
#include <set>
#include <string>
#include <utility>

#include "index/secondary/secondary_index.h"
#include "tests/index/indexed_table_fixture.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldFlags;

TEST(IndexedTable, EveryKindOfIndexFollowsRandomChanges) {
  for (const KRN_ByteOrder order : {KRN_ByteOrder::Native, KRN_ByteOrder::Foreign}) {
    IndexedTable table(order);
    table.Add<BF_LONG>("id", Unique | Nullable);
    table.Add<BF_LONG>("amount", Nullable);
    table.Add<BF_BYTE>("grade", Indexed);
    table.Add<BF_VarChar>("name", 30, Indexed | Nullable);
    table.Add<BF_TEXT>("notes").SetFlags(Indexed, true);
    AddMethod<BF_LONG>(table, "total", "amount+grade", Indexed | Nullable);
    AddMethod<BF_STRING>(table, "label", "name+notes", Indexed);

    std::mt19937 random(6);
    // The unique id draws from a wider range than the rest, so that many adds succeed, while the
    // other columns repeat their keys often.
    const auto cell = [&](size_t column) { return RandomCell(random, column ? 12 : 300, 8); };
    uint32_t refusals = 0;
    for (int step = 1; step <= 900; ++step) {
      const uint32_t choice = random() % 10;
      const KRN_Error error = ErrorOf([&] {
        // The number drawn runs from 1 to one past the highest record. A number without a record
        // leads to an add, and so does an empty table, where the modulus is 1 and not 0.
        if (choice < 4 || !table->GoToRecord(1 + random() % (table->GetHighestRecord() + 1))) {
          table.Append({cell(0), cell(1), cell(2), cell(3), cell(4)});
          return;
        }
        // What is assigned before a deletion must not matter.
        for (const size_t column : {random() % 5, random() % 5}) {
          Assign(*table->GetFields()[column], cell(column));
        }
        // Choices 4 to 6 update and 7 to 9 delete.
        choice < 7 ? table->UpdateRecord() : table->DeleteRecord();
      });
      if (error != KRN_Error::None) {
        ASSERT_EQ(error, KRN_Error::FieldIsUnique);
        ++refusals;
      }
      if (step % 50 == 0) {
        // Comes before the reopening at steps 300, 600 and 900, so that it sees the indexes as the
        // changes left them and not as an open may have rebuilt them.
        ASSERT_TRUE(table.IndexesAgreeWithScan()) << "step " << step;
      }
      if (step % 300 == 0) table.Reopen();
    }
    EXPECT_GT(refusals, 0U);
    EXPECT_EQ(table.Diagnose(), "");
  }
}

// The check of a unique key and the entry of its record look for the same place in the index, and
// an update removes the old key between the two. Seeded adds, updates and deletes, each of them
// sometimes failing at a read or write of the files, against a model of the ids, with a cache so
// small that the files are read and written all the time.
TEST(IndexedTable, AUniqueIndexFollowsAModelThroughChangesAndFailures) {
  IndexedTable table;
  table.Add<BF_LONG>("id", Unique);
  // A reopened table has new fields.
  const auto id = [&]() -> BF_LONG& { return table.Get<BF_LONG>("id"); };
  table.Add<BF_LONG>("team", Indexed);
  std::map<RecID, int32_t> ids;
  // Holds the values of ids for a quick duplicate check. Both must change together, since an erase
  // below relies on finding the old value here.
  std::multiset<int32_t> taken;
  // Takes the model from the stored records. It moves the current record and so overwrites what
  // the fields hold.
  const auto resync = [&] {
    ids.clear();
    taken.clear();
    table->GetAllRecords()->ForEach([&](RecID record) {
      table->GoToRecord(record);
      const int32_t value = id().GetValue();
      ids.emplace(record, value);
      taken.insert(value);
    });
  };
  // Needs a model that is not empty. A draw that hits a gap takes the next record above: with
  // records 1 and 4, a draw of 2 gives 4. The draw never exceeds the highest record.
  const auto someRecord = [&](std::mt19937& random) {
    const auto found = ids.lower_bound(1 + random() % (ids.rbegin()->first));
    return found == ids.end() ? ids.begin()->first : found->first;
  };

  std::mt19937 random(11);
  FileFaults faults;
  uint32_t refusals = 0;
  uint32_t failures = 0;
  for (int step = 1; step <= 4000 && !HasFailure(); ++step) {
    const int32_t key = static_cast<int32_t>(random() % 3000);
    // Choices 0 to 4 add, 5 to 8 update and 9 deletes. An empty table can only be added to.
    const uint32_t choice = ids.empty() ? 0 : random() % 10;
    const RecID record = ids.empty() ? kNoRecord : someRecord(random);
    // A record's own key is no duplicate: if record 3 holds 40, updating it to 40 is allowed, but
    // updating it to a 41 held by another record is not. For an add the record is not looked up,
    // as there may be none.
    const bool isDuplicate =
        choice < 9 && taken.contains(key) && (choice < 5 || ids.at(record) != key);
    if (random() % 3 == 0) {
      const auto operation =
          random() % 2 == 0 ? FileFaults::Operation::Read : FileFaults::Operation::Write;
      faults.FailOnce(operation, 1 + random() % 3);
    }
    RecID added = kNoRecord;
    const KRN_Error error = ErrorOf([&] {
      if (choice < 5) {
        added = table.Append({std::to_string(key), std::to_string(random() % 40)});
      } else if (choice < 9) {
        table.Update(record, id(), std::to_string(key));
      } else {
        table.Erase(record);
      }
    });
    // The operation may have ended without reaching the fault. It must not strike later, in the
    // searches and checks that have to succeed.
    faults.Heal();
    if (error == KRN_Error::FieldIsUnique) {
      ASSERT_TRUE(isDuplicate) << "step " << step;
      ++refusals;
    } else {
      // A duplicate may also end in a file failure before it is refused, but it must never be
      // stored.
      ASSERT_FALSE(isDuplicate && error == KRN_Error::None) << "step " << step;
    }
    if (error == KRN_Error::None && choice < 9) {
      // The exchange puts the new key into ids and hands back the old one, of which a single entry
      // leaves taken.
      if (choice >= 5) taken.erase(taken.find(std::exchange(ids.at(record), key)));
      if (choice < 5) ids.emplace(added, key);
      taken.insert(key);
    } else if (error == KRN_Error::None) {
      // The value has to be looked up before the record leaves ids.
      taken.erase(taken.find(ids.at(record)));
      ids.erase(record);
    } else if (error != KRN_Error::FieldIsUnique) {
      // A failure leaves the change made or not made, and the model follows the table.
      ++failures;
      resync();
    }
    // A search builds a dropped index anew.
    FindEqual(id(), std::to_string(key));
    FindEqual(table.Get("team"), "1");
    // The searches come first because the check fails on a missing index, and a failure may have
    // dropped one.
    if (error != KRN_Error::None || step % 40 == 0) {
      ASSERT_TRUE(table.IndexesAgreeWithScan()) << "step " << step;
    }
    if (step % 1000 == 0) {
      table.Reopen();
      // Copied first, because resync overwrites ids with what the reopened table holds.
      const std::map<RecID, int32_t> expected = ids;
      resync();
      ASSERT_EQ(ids, expected) << "step " << step;
    }
  }
  // Makes sure that the run met refusals and failures often enough to test them.
  EXPECT_GT(refusals, 100U);
  EXPECT_GT(failures, 50U);
  EXPECT_EQ(table.Diagnose(), "");
}

TEST(IndexedTable, ADuplicateChangesNothing) {
  IndexedTable table;
  auto& name = table.Add<BF_VarChar>("name", 20, Indexed);
  auto& id = table.Add<BF_LONG>("id", Unique);
  table.Append({"ann", "1"});
  table.Append({"bob", "2"});

  EXPECT_ERROR(KRN_Error::FieldIsUnique, table.Append({"cy", "1"}));
  EXPECT_EQ(table->GetRecordCount(), 2U);
  // The refused add leaves "cy" and 1 in the fields and record 2 current, so this update would
  // give record 2 the id of record 1.
  EXPECT_ERROR(KRN_Error::FieldIsUnique, table->UpdateRecord());
  EXPECT_EQ(StoredCell(name, 2), "bob");
  EXPECT_TRUE(table.IndexesAgreeWithScan());

  // 2 is the record's own id, so the update passes and stores the "cy" that the name field still
  // holds from the refused add.
  id.SetValue(2);
  table->UpdateRecord();
  EXPECT_EQ(FindEqual(name, "cy"), Records{2});
}

TEST(IndexedTable, AnUncheckedDuplicateCostsTheIndex) {
  IndexedTable table;
  auto& id = table.Add<BF_LONG>("id", Unique);
  table.Append({"1"});
  // The field still holds 1 from the append, so two records now share a unique key, which the
  // index cannot represent.
  EXPECT_EQ(table->AddRecord(/*check=*/false), 2U);
  EXPECT_FALSE(id.GetIndex()->Exists());

  table.Reopen();
  // The search tries to build the index and meets both records. Once one of them is erased, the
  // build succeeds.
  EXPECT_ERROR(KRN_Error::FieldIsUnique, FindEqual(table.Get("id"), "1"));
  table.Erase(1);
  EXPECT_EQ(FindEqual(table.Get("id"), "1"), Records{2});
}

TEST(IndexedTable, NullsAndARecordsOwnKeyAreNoDuplicates) {
  IndexedTable table;
  table.Add<BF_LONG>("id", Unique | Nullable);
  auto& text = table.Add<BF_TEXT>("text");
  text.SetFlags(Unique, true);
  // The two texts differ only after 255 characters, where the index no longer tells them apart.
  // Record 1 may therefore change its ending, as it meets only its own key, but record 2 may not
  // take the same stem.
  const std::string stem(255, 'x');
  table.Append({"0", stem + "a"});
  table.Append({std::nullopt, ""});
  table.Append({std::nullopt, ""});

  table.Update(1, text, stem + "b");
  EXPECT_EQ(StoredCell(text, 1), stem + "b");
  EXPECT_ERROR(KRN_Error::FieldIsUnique, table.Update(2, text, stem + "c"));
  table.Update(2, text, "short");
  EXPECT_TRUE(table.IndexesAgreeWithScan());
}

TEST(IndexedTable, AUniqueMethodIsCheckedOnAddAndUpdate) {
  IndexedTable table;
  auto& a = table.Add<BF_LONG>("a");
  auto& b = table.Add<BF_LONG>("b");
  auto& sum = AddMethod<BF_LONG>(table, "sum", "a+b", Unique);
  table.Append({"1", "1"});
  table.Append({"1", "2"});

  EXPECT_ERROR(KRN_Error::FieldIsUnique, table.Append({"2", "0"}));
  // Checking the computed key of the refused add must leave the method on the record it was on.
  EXPECT_EQ(sum.GetCurrentRecord(), 2U);
  EXPECT_ERROR(KRN_Error::FieldIsUnique, table.Update(2, b, "1"));
  EXPECT_EQ(StoredCell(b, 2), "2");
  // The refused update left 1 in b, so the sum becomes 2+1=3, which is the key record 2 already
  // has.
  a.SetValue(2);
  table->UpdateRecord();
  EXPECT_EQ(FindEqual(sum, "3"), Records{2});
}

TEST(IndexedTable, AValueSurvivesTheBuildThatItsCheckStarts) {
  IndexedTable table;
  auto& name = table.Add<BF_VarChar>("name", 20, Unique);
  table.AppendEach({"ann", "bob"});
  // The append has to build the index for its check, which reads the stored names while the field
  // holds a value that is not yet written.
  name.DropIndex();
  EXPECT_EQ(StoredCell(name, table.Append({"cy"})), "cy");
  EXPECT_TRUE(table.IndexesAgreeWithScan());
}

TEST(IndexedTable, AnIndexThatLostItsWayIsDroppedAndTheUpdateStands) {
  IndexedTable table;
  auto& id = table.Add<BF_LONG>("id", Unique);
  table.AppendEach({"1", "2", "3"});
  // Behind the index's back, so that the key 7 cannot be removed.
  id.SetValue(7);
  id.WriteRecord(2);

  // The stored 7 is the old key to remove, but the index still lists record 2 under 2. The value
  // is written all the same, and the search builds the dropped index from the stored values.
  table.Update(2, id, "8");
  EXPECT_EQ(FindEqual(id, "8"), Records{2});
  EXPECT_TRUE(table.IndexesAgreeWithScan());
}

TEST(IndexedTable, AssigningTheStoredValueIsNoChange) {
  IndexedTable table;
  auto& id = table.Add<BF_LONG>("id", Unique);
  table.AppendEach({"1", "2"});
  id.GetSortMap(/*create=*/true);
  table.Update(1, id, "1");
  EXPECT_FALSE(id.GetChangedFlag());
  // The map is asked for without creating it, so it is found only if the update left it in place.
  EXPECT_NE(id.GetSortMap(/*create=*/false), nullptr);
}

TEST(IndexedTable, OpeningBuildsWhatIsMissingUnlessToldNotTo) {
  IndexedTable table;
  table.Add<BF_LONG>("amount", Indexed);
  table.AppendEach({"5", "3"});
  table->DeleteIndexes();

  // The setting belongs to the database and outlasts a reopening, so it must be on again before
  // Reopen can build the index.
  table.GetDataBase().SetBuildsMissingIndexes(false);
  table->BuildMissingIndexes();
  EXPECT_FALSE(table.IndexesAgreeWithScan());
  table.GetDataBase().SetBuildsMissingIndexes(true);
  table.Reopen();
  EXPECT_TRUE(table.IndexesAgreeWithScan());

  table->DeleteAllRecords();
  table.Append({"4"});
  EXPECT_TRUE(table.IndexesAgreeWithScan());
}

TEST(IndexedTable, OpeningReplacesAnIndexThatCannotBeRead) {
  IndexedTable table;
  KRN_SecondaryIndex& index = *table.Add<BF_LONG>("amount", Indexed).GetIndex();
  table.AppendEach({"5", "3"});
  KRN_EmbededFile file(index.GetVolume(), index.GetID());
  table->DeleteIndexes();
  // The old index must be deleted first, so that this file of unreadable bytes can take its place
  // under the same ID.
  file.Create();
  file.Open();
  file.WriteTo(0, std::vector<uint8_t>(3072, 0xFF));
  file.Flush();
  file.Close();

  table->BuildMissingIndexes();
  EXPECT_TRUE(table.IndexesAgreeWithScan());
}

TEST(IndexedTable, ABulkLoadKeepsOnlyTheUniqueIndexes) {
  IndexedTable table;
  auto& amount = table.Add<BF_LONG>("amount", Indexed);
  // Without a unique index there is nothing to keep, and the result is false. It is true once id
  // is unique.
  EXPECT_FALSE(table->DropNonUniqueIndexes());
  auto& id = table.Add<BF_LONG>("id", Unique);
  EXPECT_TRUE(table->DropNonUniqueIndexes());

  table.Append({"5", "1"});
  EXPECT_EQ(amount.GetIndex(), nullptr);
  EXPECT_TRUE(id.GetIndex()->Exists());
  // Record 1 was added while amount had no index, so its 5 must get into the index along with that
  // of record 2.
  table->CreateIndexObjects();
  table.Append({"5", "2"});
  EXPECT_TRUE(table.IndexesAgreeWithScan());
}

}  // namespace
}  // namespace korrindel

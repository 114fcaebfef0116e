/*
 * Opens cursors over a small shop database and checks them from two sides. The first tests edit,
 * import, export and rename through a cursor and look for the effect in the tables. The later ones
 * attach a HostObject to cursors, columns, fields and tables, change or remove something
 * underneath, and check who was released and who can still be read.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tests/api/api_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

// Two linked tables, and a third that stands alone.
struct Shop : TestApi {
  // makers comes first because the pointer field needs the address of its target. The last value
  // of each row of goods is a record number in makers: 1 is Ash, 2 is Birch.
  Shop() {
    APX_BaseObject& makers = AddTable("makers", {{"maker", VarChar}});
    APX_BaseObject& goods = AddTable("goods", {{"name", String}, {"price", Long}});
    goods.CreateObjectPtrField("madeBy", &makers);
    AddRows(makers, {{"Ash"}, {"Birch"}});
    AddRows(goods, {{"bowl", "5", "1"}, {"spoon", "2", "1"}, {"stool", "30", "2"}});
    AddRows(AddTable("notes", {{"note", VarChar}}), {{"closed on Monday"}});
  }
};

TEST(ApiCursor, EditsReachTheTable) {
  Shop db;
  const APX_Handle cursor = db->SqlSelect("SELECT name, price FROM goods ORDER BY price");
  auto& name = Get<APX_String>(*cursor, "NAME");
  auto& price = Get<APX_Long>(*cursor, "price");
  // The column belongs to the table's own object and not to a copy, which is why edits through it
  // reach the table.
  EXPECT_EQ(name.GetOwner(), &db["goods"]);
  EXPECT_EQ(name.GetValue(), "spoon");

  // A new cursor stands on its first row, here spoon with the lowest price. Position 2 is bowl.
  price.SetValue(3);
  EXPECT_TRUE(cursor->UpdateRecord());
  EXPECT_TRUE(cursor->SetPosition(2) && cursor->DeleteRecord());
  // Clears the columns, so the new record gets price 0 and not the value left from the row before.
  cursor->SetBlank();
  name.SetValue("cup");
  EXPECT_TRUE(cursor->AddRecord());
  // The added row stands at the end although its price of 0 would sort it first; the cursor does
  // not sort again after an edit.
  EXPECT_EQ(ReadRows(*cursor), (Rows{{"spoon", "3"}, {"stool", "30"}, {"cup", "0"}}));
  // Read from the table, cup comes first: it took over the record that the deleted bowl left free.
  // Its madeBy is 0, as the cursor has no such column to set.
  EXPECT_EQ(ReadRows(db["goods"]),
            (Rows{{"cup", "0", "0"}, {"spoon", "3", "1"}, {"stool", "30", "2"}}));
}

TEST(ApiCursor, ExportsAndImportsText) {
  Shop db;
  const std::string path = db.GetFolder().PathOf("makers.txt");
  db->SqlSelect("SELECT maker FROM makers")->ExportText(path, '\t', '\n', "Exporting...");
  EXPECT_EQ(ReadFileText(path), "Ash\nBirch\n");
  db->SqlSelect("SELECT note FROM notes")->ImportText(path, '\t', '\n', "Importing...");
  EXPECT_EQ(ReadRows(db["notes"]), (Rows{{"closed on Monday"}, {"Ash"}, {"Birch"}}));
}

// A database keeps the memory of a destroyed cursor for its next one, whatever their order.
TEST(ApiCursor, CursorsComeAndGoInAnyOrder) {
  Shop db;
  std::deque<APX_Handle<APX_Cursor>> cursors;
  const auto open = [&](const char* query) { cursors.push_back(db->SqlSelect(query)); };
  open("SELECT maker FROM makers");
  open("SELECT name FROM goods ORDER BY name");
  cursors.pop_front();
  open("SELECT note FROM notes");
  open("SELECT price FROM goods ORDER BY price DESC");
  // The handles are now name, note and price, so this destroys the middle one. The query after it
  // opens while cursors from before and after the gap are still in use.
  cursors.erase(cursors.begin() + 1);
  open("SELECT maker FROM makers ORDER BY maker DESC");
  EXPECT_EQ(db->GetCursors().size(), 3U);
  EXPECT_EQ(ReadRows(*cursors[0]), (Rows{{"bowl"}, {"spoon"}, {"stool"}}));
  EXPECT_EQ(ReadRows(*cursors[1]), (Rows{{"30"}, {"5"}, {"2"}}));
  EXPECT_EQ(ReadRows(*cursors[2]), (Rows{{"Birch"}, {"Ash"}}));
  cursors.clear();
  EXPECT_TRUE(db->GetCursors().empty());
}

TEST(ApiCursor, AFailedQueryLeavesNoColumns) {
  Shop db;
  // SqlSelect throws and leaves no cursor behind. Open on a cursor from NewCursor returns the code
  // instead, and the cursor stays.
  EXPECT_ERROR(KRN_Error::SqlTableNotFound, (void)db->SqlSelect("SELECT * FROM nowhere"));
  EXPECT_TRUE(db->GetCursors().empty());

  APX_Cursor& cursor = db->NewCursor();
  ASSERT_EQ(cursor.Open("SELECT Max(price) FROM goods"), KRN_Error::None);
  const HostObject<APX_Field> column(*cursor.GetField(1));
  // The failed query still replaces the earlier one: the old column is released and the new text
  // is kept, but there are no fields or records.
  EXPECT_EQ(cursor.Open("SELECT nothing FROM goods"), KRN_Error::SqlFieldNotFound);
  EXPECT_TRUE(column.IsReleased());
  EXPECT_EQ(cursor.GetSQLString(), "SELECT nothing FROM goods");
  EXPECT_FALSE(cursor.GetFieldCount() || cursor.GetRecordCount() || cursor.AddRecord());
}

// A column keeps 504 bytes of its name, and is found by the whole of it.
TEST(ApiCursor, FindsAColumnByTheNameOfWhichItKeepsThePart) {
  Shop db;
  // With "Max(" and ")" around it the column name has 4 + 503 + 1 = 508 bytes, 4 more than a
  // column keeps.
  const std::string name(503, 'p');
  db["goods"].GetField(2)->SetName(name);
  const std::string column = "Max(" + name + ")";
  const APX_Handle cursor = db->SqlSelect("SELECT " + column + " FROM goods");
  EXPECT_EQ(cursor->FindField(column), cursor->GetField(1));
  EXPECT_EQ(cursor->GetField(1)->GetName(), column.substr(0, 504));
}

TEST(ApiCursor, KeepsTheWrappersOfWorkAndSystemTablesToItself) {
  Shop db;
  for (const char* query : {"SELECT Sum(price) FROM goods", "SELECT * FROM sysItem"}) {
    APX_Handle first = db->SqlSelect(query);
    const APX_Handle second = db->SqlSelect(query);
    const HostObject<APX_BaseObject> wrapper(*first->GetField(1)->GetOwner());
    // Still the three tables of the shop: a wrapper made for a cursor is not listed among the base
    // objects.
    EXPECT_EQ(db->GetBaseObjects().size(), 3U);
    db.Open();

    const Rows rows = ReadRows(*first);
    // Two cursors over the same query have a wrapper each, so the end of the first must not touch
    // the second.
    first.Reset();
    EXPECT_TRUE(wrapper.IsReleased());
    EXPECT_EQ(ReadRows(*second), rows);
    EXPECT_TRUE(second->GetField(1)->GetOwner()->IsBound());
  }
}

TEST(ApiCursor, AColumnChangesTheSettingsOfItsField) {
  Shop db;
  const APX_Handle cursor = db->SqlSelect("SELECT name FROM goods");
  auto& column = Get<APX_String>(*cursor, "name");
  column.SetName("title");
  column.SetFlags(KRN_FieldFlags::Unique);
  EXPECT_EQ(cursor->FindField("title"), &column);
  // Has to be the last change through the column, because a new length releases the cursor and the
  // column with it.
  column.SetMaxLength(3);
  EXPECT_FALSE(cursor);

  db->Close();
  db.Open();
  EXPECT_TRUE(Get(db["goods"], "title").HasFlags(KRN_FieldFlags::Unique));
  EXPECT_EQ(ReadRows(*db->SqlSelect("SELECT title FROM goods")), (Rows{{"bow"}, {"spo"}, {"sto"}}));
}

// ---- Who survives what

// A cursor with a host object for itself and for each column.
struct HostedCursor {
  // Opens the query before it looks for columns, since a cursor has none until then. Columns are
  // counted from 1.
  HostedCursor(APX_DataBase& db, std::string_view query) : cursor(db.NewCursor()) {
    EXPECT_EQ(cursor->Open(query), KRN_Error::None) << query;
    for (uint16_t n = 1; n <= cursor->GetFieldCount(); ++n)
      columns.emplace_back(*cursor->GetField(n));
  }

  // "+" when it can still be read, "-" when it and its columns were released.
  char GetState() {
    const bool alive = cursor.IsAlive();
    EXPECT_TRUE(!alive || !ReadRows(*cursor).empty());
    EXPECT_EQ(cursor.IsReleased(), !alive);
    for (const auto& column : columns) EXPECT_TRUE(alive ? column.IsAlive() : column.IsReleased());
    return alive ? '+' : '-';
  }

  HostObject<APX_Cursor> cursor;
  // A deque, because it can grow at its end without moving the host objects it already holds.
  std::deque<HostObject<APX_Field>> columns;
};

TEST(ApiCursor, GoesWithWhatItIsOverAndIsReleasedOnce) {
  const char* const queries[] = {
      "SELECT * FROM goods",
      "SELECT maker FROM makers, goods",
      "SELECT name, Sum(price) FROM goods GROUP BY name",
      "SELECT Count(*) FROM makers",
      "SELECT note FROM notes",
  };
  using Cursors = std::deque<HostedCursor>;
  // cursorStates has one sign for each query, in the order of `queries`. The two flags tell
  // whether the objects for goods.name and for goods itself stay alive.
  struct Case {
    const char* what;
    std::function<void(Shop&, Cursors&)> act;
    const char* cursorStates;
    bool keepsField;
    bool keepsTable;
  };
  const auto resize = [](APX_Field* field) { field->As<APX_String>()->SetMaxLength(200); };
  // A cursor goes when a table it reads changes its layout or disappears, even if none of its
  // columns come from that table, like the second query for goods. A new field leaves all of them
  // alone. Resizing the group column touches only the third cursor, while resizing a plain column
  // reaches goods and ends all three over it. Changing to the same type replaces the field object
  // but keeps the cursors. Close keeps the field and table objects; destroy and shutdown release
  // them.
  const Case cases[] = {
      {"add", [](Shop& db, Cursors&) { db["goods"].CreateLongField("new"); }, "+++++", true, true},
      {"delete", [](Shop& db, Cursors&) { db["goods"].DeleteField(db["goods"].GetField(1)); },
       "---++", false, true},
      {"retype", [](Shop& db, Cursors&) { db["goods"].ChangeType(db["goods"].GetField(1), Text); },
       "---++", false, true},
      {"same type",
       [](Shop& db, Cursors&) { db["goods"].ChangeType(db["goods"].GetField(1), String); }, "+++++",
       false, true},
      {"resize", [&](Shop& db, Cursors&) { resize(db["goods"].GetField(1)); }, "---++", true, true},
      {"resize a column", [&](Shop&, Cursors& all) { resize(all[0].cursor->GetField(1)); }, "---++",
       true, true},
      {"resize a group", [&](Shop&, Cursors& all) { resize(all[2].cursor->GetField(1)); }, "++-++",
       true, true},
      {"drop", [](Shop& db, Cursors&) { db->DeleteBaseObject(&db["goods"]); }, "---++", false,
       false},
      {"drop the target", [](Shop& db, Cursors&) { db->DeleteBaseObject(&db["makers"]); }, "+-+-+",
       true, true},
      {"close", [](Shop& db, Cursors&) { db->Close(); }, "-----", true, true},
      {"destroy", [](Shop& db, Cursors&) { db->Destroy(); }, "-----", false, false},
      {"shut down", [](Shop&, Cursors&) { APX_Shutdown(); }, "-----", false, false},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh shop for each case, as some of them leave no database to go on with.
    Shop db;
    const HostObject<APX_BaseObject> table(db["goods"]);
    const HostObject<APX_Field> field(Get(db["goods"], "name"));
    Cursors cursors;
    for (const char* query : queries) cursors.emplace_back(*db, query);

    c.act(db, cursors);
    std::string states;
    for (HostedCursor& cursor : cursors) states += cursor.GetState();
    EXPECT_EQ(states, c.cursorStates);
    EXPECT_TRUE(c.keepsField ? field.IsAlive() : field.IsReleased());
    EXPECT_TRUE(c.keepsTable ? table.IsAlive() : table.IsReleased());
  }
}

TEST(ApiCursor, AReleasedHostObjectMayDestroyOtherCursors) {
  Shop db;
  APX_Handle before = db->SqlSelect("SELECT name FROM goods");
  HostedCursor hosted(*db, "SELECT price FROM goods");
  APX_Handle after = db->SqlSelect("SELECT note FROM notes");
  // Runs when the price column is released, that is, while DeleteBaseObject is still at work. It
  // destroys a cursor opened before the hosted one, itself due for release, and one opened after
  // it over another table.
  hosted.columns[0].onRelease = [&] {
    before.Reset();
    after.Reset();
  };
  db->DeleteBaseObject(&db["goods"]);
  EXPECT_EQ(hosted.GetState(), '-');
  EXPECT_TRUE(db->GetCursors().empty());
}

}  // namespace
}  // namespace korrindel

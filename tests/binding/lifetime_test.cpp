/*
 * Checks what objects of the plugin answer once the things they depend on are dropped, closed,
 * shut down, constructed again or changed in their schema. Holdings pairs a set of references with
 * the state to expect, and AnyOrder takes its steps in all orders, checking after each one and
 * counting live objects at the end. The Lifetime tests cover wrapper identity, repeated
 * constructors and schema changes under open cursors. The BeforeStart tests declare objects while
 * the plugin is not running.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "tests/binding/plugin_fixture.h"

namespace korrindel::test {
namespace {

enum class Step { DropDataBase, DropTable, DropField, DropCursor, Close, ShutDown };

// What a host program holds, and what it can expect of it after each step.
struct Holdings {
  void Take(Step step, const host::Host& host) {
    if (step == Step::DropDataBase) db = nullptr;
    if (step == Step::DropTable) table = nullptr;
    if (step == Step::DropField) field = nullptr;
    if (step == Step::DropCursor) cursor = nullptr;
    // The database may have been dropped by an earlier step, and a call on a null object throws.
    if (step == Step::Close && db) db.Call("Close");
    if (step == Step::ShutDown) host.Call("KorrindelShutDown");

    // Both flags can only fall. The new exists is used for isOpen, so dropping the database or
    // shutting down also counts as closing it.
    exists = exists && step != Step::DropDataBase && step != Step::ShutDown;
    isOpen = isOpen && exists && step != Step::Close;
  }

  void Check() const {
    // A closed database gives 0 for counts and values, but names and the link to the database last
    // until it is gone: after Close alone, the field still answers id for its name and 0 for its
    // value.
    const auto ifOpen = [this](int32_t value) { return isOpen ? value : 0; };
    const auto ifExists = [this](const Value& value) { return exists ? value : Value(); };
    if (db) {
      EXPECT_EQ(db.Get("BaseObjectsCount"), ifOpen(2));
    }
    if (table) {
      EXPECT_EQ(table.Get("RecordCount"), ifOpen(3));
      EXPECT_EQ(table.Get("DataBase"), ifExists(db));
    }
    if (field) {
      EXPECT_EQ(field.Get("Value"), ifOpen(10));
      EXPECT_EQ(field.Get("Name"), ifExists("id"));
    }
    if (cursor) {
      EXPECT_EQ(cursor.Get("RecordCount"), ifOpen(2));
    }
    // The column is held through all steps. It does not keep its cursor alive, so its value is 0
    // as soon as the cursor is dropped, even while the database is open.
    EXPECT_EQ(column.Get("Value"), cursor ? ifOpen(200) : 0);
  }

  Object db, table, field, cursor, column;
  bool exists = true;
  bool isOpen = true;
};

// One test for each first step.
class AnyOrder : public PluginTest, public testing::WithParamInterface<int> {};

TEST_P(AnyOrder, SurvivorsAnswerNeutrallyAndNothingIsLeft) {
  // The returned objects are dropped at once; the database stays on disk for Open below.
  MakeShop();
  std::array steps{Step::DropDataBase, Step::DropTable, Step::DropField,
                   Step::DropCursor,   Step::Close,     Step::ShutDown};
  // Moves the step at the parameter to the front and leaves the others ascending, which
  // next_permutation needs to reach all 120 orders of the other five. With 2, DropField comes
  // first, then DropDataBase, DropTable, DropCursor, Close and ShutDown. The six tests cover 720
  // orders together.
  std::rotate(steps.begin(), steps.begin() + GetParam(), steps.begin() + GetParam() + 1);
  do {
    // The steps include ShutDown, so the plugin has to be started again for the next order.
    Start();
    Holdings held;
    held.db = mHost.New("KDataBase");
    ASSERT_TRUE(Open(held.db));
    held.table = held.db.Call("BaseObject", "People");
    held.field = held.table.Call("Field", "id");
    held.cursor = held.db.Call("SqlSelect", "SELECT amount FROM Orders");
    held.column = held.cursor.Call("Field", 1);
    held.table.Call("FirstRecord");
    for (const Step step : steps) {
      held.Take(step, mHost);
      held.Check();
    }
    // No step drops the column, and it would be counted as live.
    held.column = nullptr;
    ASSERT_EQ(host::Host::CountLive(), host::LiveCounts());
  } while (!HasFailure() && std::next_permutation(steps.begin() + 1, steps.end()));
}

INSTANTIATE_TEST_SUITE_P(Lifetime, AnyOrder, testing::Range(0, 6));

using Lifetime = PluginTest;

TEST_F(Lifetime, AnApiObjectHasOneWrapper) {
  MakeShop();
  const Object db = mHost.New("KDataBase");
  ASSERT_TRUE(Open(db));
  const Object people = db.Call("BaseObject", 1);
  const Object cursor = mHost.New("KCursor", db, "SELECT name FROM People");
  EXPECT_EQ(db.Call("BaseObject", "PEOPLE"), people);
  EXPECT_EQ(db.Call("BaseObject", 3), nullptr) << "making a wrapper must declare no table";
  // 65537 is 65536 + 1: the low 16 bits of the index select the field.
  EXPECT_EQ(people.Call("Field", 65537), people.Call("Field", "ID"));
  EXPECT_EQ(people.Call("Field", 1)->Get("BaseObject"), people);
  EXPECT_EQ(people.Call("Field", "recid")->GetClass().name, "KULong");
  EXPECT_EQ(cursor.Call("Field", 1), cursor.Call("LongField", "name"));
  EXPECT_EQ(cursor.Get("DataBase"), db);
}

TEST_F(Lifetime, ConstructingACursorAgainDestroysTheOldOne) {
  const Shop shop = MakeShop();
  Object cursor = shop.db.Call("SqlSelect", "SELECT name FROM People");
  const Object column = cursor.Call("Field", 1);
  // Calling the constructor on an existing object puts a new cursor in its place. The column of
  // the old one loses its name, and the object now counts the two rows of Orders.
  cursor.Call("KCursor", shop.db, "SELECT * FROM Orders");
  EXPECT_EQ(column.Get("Name"), nullptr);
  EXPECT_EQ(cursor.Get("RecordCount"), 2);
  cursor = nullptr;
  shop.db.Call("Close");
}

TEST_F(Lifetime, ConstructingATableAgainLeavesOnlyRealTablesBehind) {
  const Object db = mHost.New("KDataBase");
  const Object table = mHost.New("KBaseObject", "First");
  // The second constructor call declares another table and moves the wrapper to it. First stays
  // declared without a wrapper, so the object is table 2 in the end.
  table.Call("KBaseObject", "Second");
  mHost.New("KBaseObject").Set("Name", "Third");
  ASSERT_TRUE(Create(db));
  EXPECT_EQ(Describe(db), "\"First\"()\n\"Second\"()\n\"Third\"()\n");
  EXPECT_EQ(db.Call("BaseObject", 2), table);
}

TEST_F(Lifetime, ASubclassConstructorReplacesTheFieldOfItsSuperClass) {
  const Object db = mHost.New("KDataBase");
  mHost.New("KBaseObject", "t");
  for (const auto& [name, superName] :
       {std::pair("KVarChar", "KString"), {"KText", "KBLOB"}, {"KPicture", "KBLOB"}}) {
    const Object field = mHost.New(name);
    // The constructor of the superclass declares a field that the next call replaces, so the
    // description shows one field per name. Two calls of the same constructor, as for KLong below,
    // leave two fields.
    field.Call(superName, name, 200);
    field.Call(name, name, 200);
    EXPECT_EQ(LastError(), 0);
  }
  mHost.New("KLong", "a").Call("KLong", "b");
  ASSERT_TRUE(Create(db));
  EXPECT_EQ(Describe(db),
            R"("t"("KVarChar" KVarChar,"KText" KText,"KPicture" KPicture,"a" KLong,"b" KLong,))"
            "\n");
}

TEST_F(Lifetime, ATableThatCannotBeDeletedGetsANewWrapper) {
  MakeShop();
  MakeReadOnly(mFolder.PathOf(mFolder.List().at(0)));
  const Object db = mHost.New("KDataBase");
  ASSERT_TRUE(Open(db));
  const Object people = db.Call("BaseObject", 1);
  // The deletion fails on the read-only file but still detaches the old wrapper. Asking for the
  // table again gives a working one with all three records.
  db.Call("DeleteBaseObject", people);
  EXPECT_EQ(people.Get("Name"), nullptr);
  EXPECT_EQ(db.Call("BaseObject", 1)->Get("RecordCount"), 3);
  EXPECT_EQ(db.Call("CreateBaseObject", "New"), nullptr);
}

// Each is given a shop, and the column of a cursor that shows its names.
const std::function<void(const Shop&, const Object&)> kChanges[] = {
    [](const Shop& shop, const Object&) {
      // The database is reached through the table because shop.db is null when a column has taken
      // over the reference.
      shop.people.Get("DataBase")->Call("DeleteBaseObject", shop.people);
    },
    [](const Shop& shop, const Object&) { shop.people.Call("DeleteField", shop.id); },
    [](const Shop& shop, const Object&) { shop.people.Call("ChangeType", shop.id, 9, 0); },
    [](const Shop& shop, const Object&) { shop.name.Set("MaxLength", 300); },
    [](const Shop& shop, const Object& column) {
      (column ? column : shop.name).Set("MaxLength", 4);
    },
};

TEST_F(Lifetime, AColumnMayHoldTheLastReferenceToItsDataBase) {
  const auto handOver = [](Shop& shop) {
    Object cursor = shop.db.Call("SqlSelect", "SELECT name FROM People");
    // The exchange empties shop.db, so the reference attached to the column is the last one.
    cursor.Call("Field", 1)->Attach(std::exchange(shop.db, nullptr));
    return cursor;
  };
  for (const auto& change : kChanges) {
    Shop shop = MakeShop();
    const Object cursor = handOver(shop);
    // The change ends the cursor and its column, and the database goes with them. No column is
    // passed, so the last change works on shop.name.
    change(shop, nullptr);
    EXPECT_EQ(shop.orders.Get("Name"), nullptr);
  }
  Shop shop = MakeShop();
  // The returned cursor is a temporary, and dropping it is enough to release the database.
  handOver(shop);
  EXPECT_EQ(shop.orders.Get("Name"), nullptr);
}

TEST_F(Lifetime, ASchemaChangeDetachesTheCursorsOverItsTable) {
  for (const auto& change : kChanges) {
    const Shop shop = MakeShop();
    const Object cursor = shop.db.Call("SqlSelect", "SELECT name, id FROM People");
    const Object other = shop.db.Call("SqlSelect", "SELECT amount FROM Orders");
    const Object column = cursor.Call("Field", 1);
    // Here the last change sets MaxLength through the column of the cursor that it detaches.
    change(shop, column);
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(cursor.Get("RecordCount"), 0);
    EXPECT_EQ(column.Get("Value"), nullptr);
    EXPECT_EQ(other.Get("RecordCount"), 2);
  }
}

using BeforeStart = StoppedPluginTest;

TEST_F(BeforeStart, DeclarationsNeedACurrentDataBaseAndTable) {
  // Without a current database the table is constructed without an error but stays nameless,
  // whereas a field without a current table sets error 303.
  const Object table = mHost.New("KBaseObject", "t");
  EXPECT_EQ(LastError(), 0);
  EXPECT_EQ(table.Get("Name"), nullptr);
  const Object field = mHost.New("KLong", "n");
  EXPECT_EQ(LastError(), 303);
  EXPECT_EQ(field.Get("Type"), 0);
}

TEST_F(BeforeStart, ADataBaseCanBeDeclaredAndOutlivesShutDown) {
  const Shop shop = DeclareShop();
  shop.name.Set("Language", "German");
  EXPECT_EQ(shop.db.Get("DateFormat"), 0);
  EXPECT_EQ(shop.db.Get("DateSep"), "/");
  EXPECT_EQ(shop.db.Get("TimeSep"), ":");
  EXPECT_EQ(shop.db.Get("CenturyBound"), 20);
  EXPECT_FALSE(Create(shop.db));
  EXPECT_EQ(LastError(), 306);

  Start();
  ASSERT_TRUE(Create(shop.db));
  shop.name.Set("Value", "Ann");
  shop.people.Call("AddRecord");
  // The database is not closed first. The added record must still be on disk, and the declared
  // objects must work again after the next Start.
  mHost.Call("KorrindelShutDown");
  EXPECT_EQ(shop.name.Get("Language"), "German");
  EXPECT_FALSE(Open(shop.db));
  EXPECT_EQ(LastError(), 306);

  Start();
  ASSERT_TRUE(Open(shop.db));
  EXPECT_EQ(Query(shop.db, "SELECT name FROM People ORDER BY name"), "Ann;");
}

}  // namespace
}  // namespace korrindel::test

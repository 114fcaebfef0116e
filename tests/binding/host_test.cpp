/*
 * Checks the host side of the tests: which calls it refuses with host::Error, how members bound to
 * an object or to a class pass values, and how its table of names compares them. The first three
 * tests work on a shop database made through the plugin. The last one uses host::NameTable by
 * itself.
 */
#include "tests/binding/plugin_fixture.h"

#include <deque>
#include <iterator>
#include <string>
#include <string_view>

namespace korrindel::test {
namespace {

using StandInHost = PluginTest;

TEST_F(StandInHost, RefusesWhatACompilerOfHostProgramsWould) {
  const Shop shop = MakeShop();
  EXPECT_THROW(mHost.New("KNothing"), host::Error);
  EXPECT_THROW(shop.db.Call("Open", "a text is no FolderItem"), host::Error);
  EXPECT_THROW(shop.db.Call("DeleteBaseObject", shop.id), host::Error);
  EXPECT_THROW(shop.db.Set("ErrNumber", 1), host::Error);
  // The value of id is bound as int32_t in a later test, so double is refused at the binding,
  // before a value is read.
  EXPECT_THROW(shop.id.BindProperty<double>("Value"), host::Error);
  EXPECT_THROW(shop.people.BindMethod<void()>("NextRecord"), host::Error);
  EXPECT_THROW(shop.id.As(mHost.GetClass("KCursor")), host::Error);
  // The shop has two tables, so index 9 gives a null object, and the Get on it throws.
  EXPECT_THROW(shop.db.Call("BaseObject", 9)->Get("Name"), host::Error);
  EXPECT_THROW(host::Host(KORRINDEL_LIBRARY), host::Error);
}

TEST_F(StandInHost, BoundMembersPassEveryKindOfValue) {
  using host::String;
  const Shop shop = MakeShop();
  const auto execute = shop.db.BindMethod<int32_t(String, host::StringArray)>("sqlexecute");
  const auto findField = shop.people.BindMethod<Object(String)>("Field");
  const auto name = findField("name").BindProperty<String>("Value");
  const auto indexed = shop.name.BindProperty<bool>("Indexed");

  EXPECT_EQ(execute("UPDATE People SET name = :1", {{"Di"}}), 3);
  EXPECT_TRUE(shop.people.BindMethod<bool(int32_t)>("GoToRecID")(2));
  // The property was bound before GoToRecID moved to record 2. It follows the current record, so
  // just the second of the three names becomes Ed.
  EXPECT_EQ(name.Get().GetText(), "Di");
  name.Set("Ed");
  shop.people.BindMethod<void()>("UpdateRecord")();
  indexed.Set(true);
  EXPECT_TRUE(indexed.Get());
  EXPECT_EQ(Query(shop.db, "SELECT name FROM People"), "Di;Ed;Di;");
}

// A member resolved for a class may stand for another member in a class below it, so it serves the
// objects of exactly its class, as they are seen.
TEST_F(StandInHost, ClassMembersServeTheObjectsOfTheirClassAlone) {
  const Shop shop = MakeShop();
  const host::ClassProperty<int32_t> longValue(shop.id.GetClass(), "Value");
  const host::ClassProperty<int32_t> fieldType(mHost.GetClass("KField"), "Type");
  const host::ClassMethod<bool(int32_t)> goTo(shop.people.GetClass(), "GoToRecID");

  EXPECT_TRUE(goTo(shop.people, 2));
  longValue.Set(shop.id, 12);
  EXPECT_EQ(shop.id.Get("Value"), 12);
  longValue.Set(shop.amount, 5);
  EXPECT_EQ(longValue.Get(shop.amount), 5);
  // The class of name lies below KField, so the object must first be seen as a KField. Without As
  // the call throws, as it does for id below.
  EXPECT_EQ(fieldType.Get(shop.name.As(fieldType.GetClass())), shop.name.Get("Type"));

  EXPECT_THROW(longValue.Get(shop.name), host::Error);
  EXPECT_THROW(longValue.Set(Object(), 1), host::Error);
  EXPECT_THROW(fieldType.Get(shop.id), host::Error);
  EXPECT_THROW(goTo(shop.db, 1), host::Error);
  EXPECT_THROW(host::ClassMethod<void()>(shop.people.GetClass(), "NoSuchMethod"), host::Error);
}

// The host's table of names hashes eight bytes at each end, with the case bit set in every byte, so
// some of these names share a hash or the bytes at both ends with another one.
TEST(HostNameTable, FindsNamesAsTheHostComparesThem) {
  struct Case {
    std::string_view registered;
    std::string_view asked;
  };
  // Setting the case bit 0x20 turns @ (0x40) into the backquote (0x60) and [ (0x5B) into { (0x7B),
  // but these are no letters and must stay apart. The long names share UMedeium in front and
  // ong_name at the end.
  const Case cases[] = {{"a", "A"},
                        {"abc", "aBc"},
                        {"Value", "value"},
                        {"RecordCount", "RECORDCOUNT"},
                        {"@x", "@X"},
                        {"`x", "`X"},
                        {"[", "["},
                        {"{", "{"},
                        {"UMedeiumField_a_long_name", "umedeiumfield_A_LONG_NAME"},
                        {"UMedeiumField_b_long_name", "umedeiumfield_b_long_name"},
                        {"0123456789abcdef", "0123456789ABCDEF"}};
  // A deque does not move its strings as it grows, so views of them stay valid.
  std::deque<std::string> fillers;
  host::NameTable<size_t> table;
  // Values start at 1, so 0 can stand for a name that was not found or for a filler found by
  // mistake.
  for (size_t i = 0; i < std::size(cases); ++i) table[cases[i].registered] = i + 1;
  for (int i = 0; i < 100; ++i) table[fillers.emplace_back("filler" + std::to_string(i))] = 0;

  for (size_t i = 0; i < std::size(cases); ++i) {
    const size_t* found = table.Find(cases[i].asked);
    EXPECT_EQ(found ? *found : 0, i + 1) << cases[i].asked;
  }
  // Near misses: a prefix, one letter more or less, and a long name that differs in its middle.
  for (const std::string_view absent :
       {"", "ab", "Values", "RecordCoun", "UMedeiumField_c_long_name"}) {
    EXPECT_EQ(table.Find(absent), nullptr) << absent;
  }
  EXPECT_NE(table.Find("FILLER99"), nullptr);
}

}  // namespace
}  // namespace korrindel::test

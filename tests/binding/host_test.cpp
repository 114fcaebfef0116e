#include "tests/binding/plugin_fixture.h"

namespace korrindel::test {
namespace {

using StandInHost = PluginTest;

TEST_F(StandInHost, RefusesWhatACompilerOfHostProgramsWould) {
  const Shop shop = MakeShop();
  EXPECT_THROW(mHost.New("KNothing"), host::Error);
  EXPECT_THROW(shop.db.Call("Open", "a text is no FolderItem"), host::Error);
  EXPECT_THROW(shop.db.Call("DeleteBaseObject", shop.id), host::Error);
  EXPECT_THROW(shop.db.Set("ErrNumber", 1), host::Error);
  EXPECT_THROW(shop.id.BindProperty<double>("Value"), host::Error);
  EXPECT_THROW(shop.people.BindMethod<void()>("NextRecord"), host::Error);
  EXPECT_THROW(shop.id.As(mHost.GetClass("KCursor")), host::Error);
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
  EXPECT_EQ(name.Get().GetText(), "Di");
  name.Set("Ed");
  shop.people.BindMethod<void()>("UpdateRecord")();
  indexed.Set(true);
  EXPECT_TRUE(indexed.Get());
  EXPECT_EQ(Query(shop.db, "SELECT name FROM People"), "Di;Ed;Di;");
}

}  // namespace
}  // namespace korrindel::test

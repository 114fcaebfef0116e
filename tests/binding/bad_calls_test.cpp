/*
 * Makes calls that the plugin has to refuse or ignore, and checks that the database stays as it
 * was. A table of calls comes first, with the code expected of each; Describe gives the text that
 * is compared before and after. Two later tests draw their values from Arguments, by the kind that
 * a parameter declares: one applies members to a field of the wrong class, the other makes long
 * random sequences in which the objects returned feed later calls.
 */
#include <random>

#include "tests/binding/plugin_fixture.h"

namespace korrindel::test {
namespace {

using BadCalls = PluginTest;

// The call, and the code that LastError must give after it. Code 0 marks a call that is ignored
// without an error, such as DeleteField with nil.
struct BadCall {
  int32_t code;
  Object target;
  const char* member;  // a property's name ends in "="
  std::vector<Value> arguments;
};

// The trailing "=" picks the role and is cut off before the dispatch: "MaxLength=" with 65536 runs
// the setter MaxLength, while "DeleteField" runs as a method.
Value Make(const BadCall& call) {
  std::string name = call.member;
  const bool isSetter = name.ends_with('=');
  if (isSetter) name.pop_back();
  return call.target.Dispatch(isSetter ? host::Role::Setter : host::Role::Method, name,
                              call.arguments);
}

TEST_F(BadCalls, GiveTheirCodesAndChangeNothing) {
  const Shop other = MakeShop("other");
  const Shop shop = MakeShop();
  const Object& people = shop.people;
  const Object cursor = shop.db.Call("SqlSelect", "SELECT id FROM People");
  const Object sum = shop.db.Call("SqlSelect", "SELECT SUM(amount) FROM Orders");
  // The record number and the first column of a cursor are field objects too, but People may not
  // delete them: DeleteField answers 392 to both, as it does to amount, a field of Orders.
  const Object recID = people.Call("Field", "RecID");
  const Object column = cursor.Call("Field", 1);
  const Object noTable = shop.db.Call("CreateBaseObject", "Gone");
  shop.db.Call("DeleteBaseObject", noTable);
  const Object noBitmap = host::Picture({});
  const std::vector<uint8_t> zeros(40);

  const BadCall kCalls[] = {
      {627, shop.name, "MaxLength=", {65536}},
      {627, shop.name, "MaxLength=", {-1}},
      {627, shop.code, "MaxLength=", {65536}},

      {310, people, "CreateField", {"x", 15, 1234}},
      {310, people, "CreateField", {"x", 256 + 15, 1234, "German"}},
      {310, people, "CreateField", {"x", 10, 20, 1234}},
      {310, people, "CreateField", {"x", 256 + 17, 20, 1, "name"}},
      {1001, people, "CreateField", {"x", 26}},
      {1001, people, "CreateField", {"x", 6, people, 0}},
      {1001, noTable, "CreateField", {"x", 10}},
      {349, people, "CreateLongField", {"NAME", nullptr}},
      {349, people, "CreateField", {"x", 11}},
      {349, people, "CreateField", {"x", 30}},
      {349, people, "CreateField", {"x", 256 + 30}},
      {349, people, "CreateField", {"x", 0}},
      {349, people, "CreateField", {"x", 29}},
      {349, people, "CreateField", {"x", 31}},
      {349, people, "CreateField", {"x", 30, 0, 0}},
      {349, noTable, "CreateLongField", {"x", nullptr}},
      {0, noTable, "CreateObjectPtrField", {"x", people, 0}},
      {346, mHost.New("KLong"), "KLong", {"ID"}},
      {347, shop.id, "GetMethod", {}},

      {391, shop.db, "DeleteBaseObject", {other.people}},
      {391, people, "CreateObjectPtrField", {"x", other.people, 0}},
      {391, shop.buyer, "Target=", {other.people}},
      {391, shop.buyer, "SetTarget", {other.people, 1}},
      {391, mHost.New("KObjectPtr"), "KObjectPtr", {"x", other.people, 0}},

      {392, people, "DeleteField", {recID}},
      {392, people, "DeleteField", {column}},
      {392, people, "DeleteField", {shop.amount}},
      {392, people, "ChangeType", {recID, 9, 0}},
      {392, people, "ChangeType", {shop.amount, 9, 0}},
      {300, people, "ChangeType", {shop.data, 6, 0}},
      {308, people, "ChangeType", {shop.id, 11, 0}},
      {308, people, "ChangeType", {shop.id, 30, 0}},
      {308, people, "ChangeType", {shop.id, 0, 0}},
      {308, people, "ChangeType", {shop.id, 29, 0}},

      {610, shop.buyer, "ConvertFromRDB", {shop.name, shop.buyerId}},
      {392, shop.buyer, "ConvertFromRDB", {shop.id, shop.id}},
      {613, shop.buyer, "ConvertFromRDB", {shop.amount, shop.buyerId}},

      {38, shop.data, "WriteRawData", {"x", 7}},
      {303, shop.photo, "SetPicture", {host::Picture(zeros)}},
      {326, people, "SetEncryption", {"key"}},
      {326, shop.id, "SetEncryption", {"key"}},
      {602, shop.db, "SqlExecute", {"DELETE FROM Nowhere"}},
      {604, shop.db, "SqlExecute", {"SHUFFLE People"}},
      {604, shop.db, "SqlExecute", {"SELECT * FROM People"}},

      {0, shop.db, "SqlExecute", {"-- SHUFFLE People"}},
      {0, shop.db, "Open", {nullptr}},
      {0, shop.db, "Dump", {nullptr, 1}},
      {0, shop.db, "DeleteBaseObject", {nullptr}},
      {0, people, "Field", {nullptr}},
      {0, people, "DeleteField", {nullptr}},
      {0, sum, "Delete", {}},
      {0, cursor, "ImportText", {Item("missing")}},
      {0, cursor, "ExportText", {nullptr}},
      {0, shop.buyer, "ConvertFromRDB", {nullptr, shop.buyerId}},
      {0, shop.photo, "SetPicture", {noBitmap}},
      {0, shop.photo, "PutFormatedPict", {7, nullptr}},
  };

  const std::string before = Describe(shop.db);
  for (const BadCall& call : kCalls) {
    SCOPED_TRACE(testing::Message() << call.member << testing::PrintToString(call.arguments));
    // This clears the last error, and makes the table the current one.
    people.Call("CreateLongField", "id", nullptr);
    shop.db.Call("BaseObject", 1);
    const Value result = Make(call);
    EXPECT_EQ(LastError(), call.code);
    EXPECT_TRUE(result == nullptr || result == 0 || result == false) << result;
    // Ends the test at the first change, because every later row is compared with the same text
    // and would fail as well, hiding the call at fault.
    ASSERT_EQ(Describe(shop.db), before);
  }
  EXPECT_EQ(Describe(other.db), before);
  EXPECT_EQ(other.people.Get("Name"), "People");
  EXPECT_EQ(recID.Get("Name"), "RecID");
  EXPECT_EQ(column.Get("Name"), "id");
  EXPECT_EQ(shop.name.Get("MaxLength"), 8);
  // SetTarget was refused as a whole: the 1 passed beside the foreign table was not taken either.
  EXPECT_EQ(shop.buyer.Get("DeletionControl"), 0);
}

// The first call is accepted, with 30 bytes as the fourth extension; the second has 31 and gives
// 310. The names in the folder show that w, x and y were dropped along with the long one, and that
// nil makes an empty extension, "f.".
TEST_F(BadCalls, AnExtensionThatIsTooLongChangesNoneOfTheFour) {
  mHost.Call("KorrindelSetExtensions", "a", "b", nullptr, std::string(30, 'd'));
  mHost.Call("KorrindelSetExtensions", "w", "x", "y", std::string(31, 'z'));
  EXPECT_EQ(LastError(), 310);
  ASSERT_TRUE(DeclareShop().db.Call("Create", Item("f"), 260, kSegmentSize));
  EXPECT_EQ(mFolder.List(),
            (std::vector<std::string>{"f.", "f.a", "f.b", "f." + std::string(30, 'd')}));
}

// A program that does not look at the code still gets an object to ask: it keeps the failed
// statement, has no fields and moves to no record.
TEST_F(BadCalls, AFailedQueryStillGivesACursor) {
  const Shop shop = MakeShop();
  const Object cursor = shop.db.Call("SqlSelect", "SELECT * FROM Nowhere");
  EXPECT_EQ(LastError(), 602);
  EXPECT_EQ(cursor.Get("SQLstring"), "SELECT * FROM Nowhere");
  EXPECT_EQ(cursor.Get("FieldCount"), 0);
  EXPECT_EQ(cursor.Get("ReadOnly"), true);
  EXPECT_EQ(cursor.Call("FirstRecord"), false);
}

// Arguments that are awkward but cheap: no size among them makes a large file.
class Arguments {
 public:
  // Whatever is neither Boolean, array, object nor string gets a whole number, so the test for
  // String must stay below the other three.
  Value Pick(const host::Type& type) {
    using host::Kind;
    if (type.kind == Kind::Boolean) return PickFrom<bool>({false, true});
    if (type.kind == Kind::Array) return host::StringArray{{"1", nullptr, ""}};
    if (type.kind == Kind::Object) return PickObject(type.className);
    if (type.kind != Kind::String) return PickFrom({0, 1, 2, 3, 6, 10, 15, 17, 19, 24, 26, 300});
    return PickFrom<Value>({nullptr, "", "id", "name", "People", "German", "id + 1", "3/4/5",
                            std::string(300, 'x'), "SELECT * FROM People",
                            "SELECT * FROM People, Orders",
                            "SELECT buyer, COUNT(*) FROM Orders GROUP BY buyer",
                            "UPDATE People SET name = :1", "DROP TABLE Orders"});
  }

  // Nil at times, and when there is no object of the class.
  Object PickObject(std::string_view className) {
    // Nil is a candidate from the start, so the list is not empty and PickFrom can divide by its
    // size. With two objects of the class, nil comes up about once in three.
    std::vector<Object> candidates{nullptr};
    for (const Object& object : objects) {
      if (className.empty() || object.GetClass().IsA(className)) candidates.push_back(object);
    }
    return PickFrom(candidates);
  }

  template <class T>
  T PickFrom(const std::vector<T>& candidates) {
    return candidates[random() % candidates.size()];
  }
  // A list in braces gives the template nothing to deduce T from, so plain numbers need this
  // overload.
  int32_t PickFrom(std::initializer_list<int32_t> numbers) {
    return PickFrom(std::vector(numbers));
  }

  std::mt19937 random;
  std::vector<Object> objects;
};

TEST_F(BadCalls, MembersOfAnotherTypeAnswerNeutrally) {
  const Shop shop = MakeShop();
  const std::string before = Describe(shop.db);
  // Its list of objects stays empty here, so object parameters get nil.
  Arguments source;
  for (const host::Class& hostClass : mHost.GetClasses()) {
    if (!hostClass.super) continue;
    const Object field = hostClass.IsA("KString") ? shop.id : shop.name;
    for (const host::Member& member : hostClass.members) {
      if (member.name == hostClass.name) continue;
      std::vector<Value> arguments;
      for (const host::Type& type : member.parameters) arguments.push_back(source.Pick(type));
      // Invoke is given the member itself, so it reaches code that a call by name on this field
      // would not find.
      const Value result = host::Invoke(member, field, arguments);
      EXPECT_TRUE(result == nullptr || result == 0 || result == false) << member.name;
    }
  }
  // Stores the current record, so that a value which one of the calls slipped into it would show
  // in the description.
  shop.people.Call("UpdateRecord");
  EXPECT_EQ(Describe(shop.db), before);
}

class RandomCalls : public PluginTest, public testing::WithParamInterface<int> {};

TEST_P(RandomCalls, NeitherCrashNorLoseAReference) {
  for (int round = 0; round < 10; ++round) {
    const Shop shop = MakeShop();
    const std::vector<uint8_t> bits(3, 0x55);
    // Every round has a seed of its own, from 0 to 9 for parameter 0 and up to 3000 to 3009 for
    // parameter 3, so a failing round can be repeated.
    Arguments source{std::mt19937(GetParam() * 1000 + round),
                     {shop.db, shop.people, shop.id, shop.name, shop.code, shop.notes, shop.data,
                      shop.photo, shop.orders, shop.buyer, shop.buyerId, Item("shop"), Item("file"),
                      host::MemoryBlock(bits), shop.db.Call("SqlSelect", "SELECT * FROM People")}};
    for (int step = 0; step < 300; ++step) {
      const Object self = source.PickObject("");
      if (!self || !self.GetClass().definition) continue;
      // Climbs by chance to the classes above, so that inherited members are drawn too: in a chain
      // of three, the object's own class comes up half the time and the others a quarter each.
      const host::Class* level = &self.GetClass();
      while (level->super && source.random() % 2) level = level->super;
      const host::Member& member = level->members[source.random() % level->members.size()];
      std::vector<Value> arguments;
      for (const host::Type& type : member.parameters) arguments.push_back(source.Pick(type));

      const Value result = host::Invoke(member, self, arguments);
      // Returned objects join the pool, so later steps may use ones whose table or database has
      // since been deleted or closed.
      if (result.GetKind() == host::Kind::Object) source.objects.push_back(result);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BadCalls, RandomCalls, testing::Range(0, 4));

}  // namespace
}  // namespace korrindel::test

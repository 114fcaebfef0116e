/*
 * Drives the library through a host to build a small example database and to turn databases,
 * queries and traces into text that tests can compare. MakeShop declares the tables through
 * DeclareShop, creates the database and adds the records by way of the same field objects. Query
 * and Describe both print values with DescribeValue, so a value looks alike in either text. The
 * engine must have been started before objects are made, and the destructor of the fixture stops
 * it again.
 */
#include "tests/binding/plugin_fixture.h"

#include <sstream>

#include "platform/file.h"

namespace korrindel::test {
namespace {

std::string DescribeValue(const Object& field) {
  // Null is tested first, so neither read method is called for a field without a value.
  if (field.Get("IsNull")) return "NULL";
  return field.Call(field.GetClass().IsA("KBLOB") ? "ReadRawData" : "GetString").AsText();
}

void DescribeTable(const Object& table, std::ostream& out) {
  std::vector<Object> fields;
  out << table.Get("Name") << '(';
  // Fields are numbered from 1. The objects are collected once and reused below, because a field
  // shows the value of whichever record is current.
  for (int32_t i = 1; i <= table.Get("FieldCount").AsInteger(); ++i) {
    const Object& field = fields.emplace_back(table.Call("Field", i));
    out << field.Get("Name") << ' ' << field.GetClass().name;
    if (field.Get("Indexed")) out << " indexed";
    if (field.Get("Unique")) out << " unique";
    out << ',';
  }
  out << ")\n";
  for (Value more = table.Call("FirstRecord"); more; more = table.Call("NextRecord")) {
    for (const Object& field : fields) out << DescribeValue(field) << ',';
    out << '\n';
  }
}

}  // namespace

// The body runs before the members are destroyed, so mHost can still take the call. Objects held
// by a test body are gone by now and do not count as left over.
StoppedPluginTest::~StoppedPluginTest() {
  mHost.Call("KorrindelShutDown");
  const host::LiveCounts live = host::Host::CountLive();
  EXPECT_EQ(live.objects, 0u);
  EXPECT_EQ(live.strings, 0u);
  EXPECT_EQ(live.pictureLocks, 0u);
}

void StoppedPluginTest::CauseError() {
  mHost.Call("KorrindelSetExtensions", "a", "b", "c", std::string(31, 'd'));
}

// The order matters: a field joins the table declared last, so id to photo belong to People, and
// buyer to amount belong to Orders.
Shop StoppedPluginTest::DeclareShop() {
  constexpr int32_t kUnique = 2;
  Shop shop;
  shop.db = mHost.New("KDataBase");
  shop.people = mHost.New("KBaseObject", "People");
  shop.id = mHost.New("KLong", "id", kUnique);
  shop.name = mHost.New("KString", "name", 8);
  shop.code = mHost.New("KVarBinary", "code", 256);
  shop.notes = mHost.New("KText", "notes", 256);
  shop.data = mHost.New("KBLOB", "data", 256);
  shop.photo = mHost.New("KPicture", "photo", 1024);
  shop.orders = mHost.New("KBaseObject", "Orders");
  shop.buyer = mHost.New("KObjectPtr", "buyer", shop.people, 0);
  shop.buyerId = mHost.New("KLong", "buyerId");
  shop.amount = mHost.New("KLong", "amount");
  return shop;
}

Shop StoppedPluginTest::MakeShop(std::string_view name) {
  Shop shop = DeclareShop();
  EXPECT_TRUE(Create(shop.db, name)) << shop.db.Get("ErrString");
  int32_t id = 0;
  for (const std::string person : {"Ann", "Bob", "Cy"}) {
    // Clears what the previous person left in the fields; code, which is not set here, stays
    // blank.
    shop.people.Call("SetBlank");
    shop.id.Set("Value", id += 10);
    shop.name.Set("Value", person);
    shop.notes.Set("Value", "about " + person);
    shop.data.Call("WriteRawData", "abcdef");
    shop.people.Call("AddRecord");
  }
  // Person 2 gives buyer 2, buyerId 20 and amount 200. The ids agree with the loop above, where
  // the second person got 20.
  for (const int32_t person : {2, 3}) {
    shop.buyer.Set("Value", person);
    shop.buyerId.Set("Value", 10 * person);
    shop.amount.Set("Value", 100 * person);
    shop.orders.Call("AddRecord");
  }
  return shop;
}

std::string StoppedPluginTest::Trace(int32_t level, const std::function<void()>& calls) {
  // Setting and unsetting the level are traced themselves.
  const auto capture = [](const std::function<void()>& step) {
    testing::internal::CaptureStderr();
    step();
    return testing::internal::GetCapturedStderr();
  };
  capture([&] { mHost.Call("KorrindelDebugON", level); });
  std::string trace = capture(calls);
  capture([&] { mHost.Call("KorrindelDebugOFF"); });
  return trace;
}

std::string Query(const Object& db, std::string_view query) {
  const Object cursor = db.Call("SqlSelect", query);
  EXPECT_EQ(db.Get("ErrNumber"), 0) << query;
  const int32_t columnCount = cursor.Get("FieldCount").AsInteger();
  std::string rows;
  // Columns are parted by commas and each row ends with a semicolon; a query without rows gives an
  // empty string.
  for (Value more = cursor.Call("FirstRecord"); more; more = cursor.Call("NextRecord")) {
    for (int32_t i = 1; i <= columnCount; ++i) {
      rows += DescribeValue(cursor.Call("Field", i)) + (i < columnCount ? ',' : ';');
    }
  }
  return rows;
}

std::string Describe(const Object& db) {
  std::ostringstream out;
  // Tables are numbered from 1, and the first number without a table ends the loop.
  for (int32_t i = 1; const Object table = db.Call("BaseObject", i); ++i) DescribeTable(table, out);
  return out.str();
}

int32_t ErrorCode(const host::Host& host) { return host.Call("KorrindelDebugON", 0).AsInteger(); }

std::string DiagnoseFirstLine(const host::Host& host, const TempFolder& folder, const Object& db) {
  db.Call("SqlExecute", "DIAGNOSE DATABASE", host::StringArray{});
  EXPECT_EQ(ErrorCode(host), 0) << "DIAGNOSE";
  const std::string path = folder.PathOf("Diagnose report.txt");
  if (!platform::FileExists(path)) return {};
  const std::string report = ReadFileText(path);
  // Removed so that a later call cannot read this report as its own.
  platform::RemoveFile(path);
  // Without a line break, find gives npos and the whole report is returned.
  return report.substr(0, report.find('\n'));
}

}  // namespace korrindel::test

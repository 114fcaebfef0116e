/*
 * Checks how the API's database object passes between declared, open and closed, and what its
 * tables, fields and cursors answer in each state. Most tests declare or add tables through a
 * TestApi, make one step succeed or fail, then close and reopen to see what reached the file.
 * References such as `t` are held across Close and Open, so the wrappers must lose their binding
 * and regain it without being replaced.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/api/api_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

TEST(ApiDataBase, OpensAreCounted) {
  TestApi db;
  // Nothing is open yet, so this Close must not push the count below zero, or the opens counted
  // later would be off by one.
  db->Close();
  APX_BaseObject& t = db.AddTable("t", {{"a", Long}});
  // On an open database this merely raises the count to 2, so the bogus place and password do no
  // harm, and it takes two Close calls to end the session.
  db->Open("no such place", "no such password");
  EXPECT_ERROR(KRN_Error::SystemFileInUse, db.Create());
  const APX_Handle cursor = db->SqlSelect("SELECT a FROM t");

  db->Close();
  EXPECT_TRUE(db->IsOpen() && cursor && t.IsBound());
  EXPECT_EQ(db->GetBaseObjects().size(), 1U);
  db->Close();
  EXPECT_FALSE(db->IsOpen() || cursor || t.IsBound() || Get(t, "RecID").IsBound());
  EXPECT_EQ(db->GetName(), "base.kor");
}

TEST(ApiDataBase, ADeclarationMustBeginWithTheStoredFields) {
  struct Case {
    std::string table;
    Row fields;
    KRN_Error error;
  };
  // Two fields are stored, a and b, so the first two declared names must be these, in either order
  // and case. A surplus name may follow them but not come between.
  const Case cases[] = {
      {"T", {"B", "A"}, KRN_Error::None},
      {"t", {"a", "b", "surplus"}, KRN_Error::None},
      {"t", {"a"}, KRN_Error::ExpectedFieldNotFound},
      {"t", {"a", "surplus", "b"}, KRN_Error::ExpectedFieldNotFound},
      {"t", {"a", "a"}, KRN_Error::ExpectedFieldNotFound},
      {"missing", {}, KRN_Error::ExpectedBaseObjectNotFound},
  };
  TestApi db;
  db.AddTable("undeclared", {{"x", Long}});
  AddRows(db.AddTable("t", {{"a", Long}, {"b", Long}}), {{"1", "2"}});

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fields));
    db.Forget();
    APX_BaseObject& t = db->NewBaseObject(c.table);
    for (const std::string& name : c.fields) t.Declare<APX_Long>(name);
    EXPECT_ERROR(c.error, db.Open());
    // A mismatch is reported with the file already open, so the count is 1 even after an error. A
    // wrong encryption key, tested below, leaves it at 0.
    EXPECT_EQ(db->GetOpenCount(), 1U);
    if (c.error != KRN_Error::None) continue;

    // Values come in the order of the declaration, so B before A reads 2, 1. The surplus field
    // counts among the user fields but adds no value to the row.
    EXPECT_EQ(ReadRows(t), c.fields[0] == "B" ? (Rows{{"2", "1"}}) : (Rows{{"1", "2"}}));
    EXPECT_EQ(t.GetUserFields().size(), c.fields.size());
    // The undeclared table was created first and still gets number 2, because declared tables come
    // before it.
    EXPECT_EQ(FieldNames(*db->GetBaseObject(2)), Row{"x"});
  }
}

TEST(ApiDataBase, OnlyDeclaredNamesAreCut) {
  TestApi db;
  const std::string name(300, 'n');
  EXPECT_EQ(db->NewBaseObject(name).GetName().size(), 255U);
  db.AddTable(name, {{"a", Long}}).GetField(1)->SetName(name);
  db.Restart();
  db->Close();
  db.Open();
  // The name cut to 255 characters and the whole one of 300 are different names, so both tables
  // exist.
  EXPECT_EQ(db->GetBaseObjectCount(), 2U);
  EXPECT_EQ(FieldNames(db[name]), Row{name});
}

TEST(ApiDataBase, AFailedCreateKeepsTheEarlierTablesAndCanBeClosed) {
  using Declare = void (*)(APX_DataBase&);
  const std::pair<Declare, KRN_Error> cases[] = {
      {[](APX_DataBase& db) { db.NewBaseObject("T"); }, KRN_Error::BaseObjectError},
      {[](APX_DataBase& db) { db.NewBaseObject("u").Declare<APX_VarChar>("v", 40000); },
       KRN_Error::InvalidFieldLength},
      {[](APX_DataBase& db) {
         APX_BaseObject& u = db.NewBaseObject("u");
         // Declaring keeps 32 characters of a field name, so 32 f's followed by 1 or by 2 become
         // the same name.
         for (const char end : {'1', '2'}) u.Declare<APX_Long>(std::string(32, 'f') + end);
       },
       KRN_Error::FieldNameNotUnique},
      {[](APX_DataBase& db) {
         APX_BaseObject& u = db.NewBaseObject("u");
         // The schema keeps 504 bytes of a name, so these two would be one.
         for (const char end : {'1', '2'})
           u.Declare<APX_Long>(std::string(1, end)).SetName(std::string(504, 'f') + end);
       },
       KRN_Error::FieldNameNotUnique},
  };
  for (const auto& [declare, error] : cases) {
    TestApi db;
    db->NewBaseObject("t").Declare<APX_Long>("a");
    declare(*db);
    const KRN_Error raised = ErrorOf([&] { db.Create(); });
    EXPECT_EQ(raised, error);
    // The failed create has left the database open with "t" in working order, so a row can still
    // be added and must survive the restart.
    AddRows(db["t"], {{"1"}});
    db->Close();
    EXPECT_FALSE(db->IsOpen());

    db.Restart();
    EXPECT_EQ(db->GetBaseObjectCount(), 1U);
    EXPECT_EQ(ReadRows(db["t"]), Rows{{"1"}});
  }
}

TEST(ApiDataBase, AFlushThatFailsMakesCloseThrowAndLeavesItClosed) {
  for (const auto operation : {FileFaults::Operation::Write, FileFaults::Operation::Sync}) {
    TestApi db;
    APX_BaseObject& t = db.AddTable("t", {{"a", Long}});
    AddRows(t, {{"1"}});
    db->Flush();
    // Changing the record after the Flush leaves Close something to write, which the fault then
    // hits.
    Get<APX_Long>(t, "a").SetValue(2);
    t.UpdateRecord();
    const APX_Handle cursor = db->SqlSelect("SELECT a FROM t");

    FileFaults faults;
    faults.FailFrom(operation);
    EXPECT_ERROR(KRN_Error::SystemDiskFull, db->Close());
    // The error must not stop the release: the count is 0 and the table and cursor are let go, so
    // a later Open starts afresh.
    EXPECT_FALSE(db->IsOpen() || db->GetOpenCount() || t.IsBound() || cursor);
    faults.Heal();
    db.Open();
    EXPECT_EQ(t.GetRecordCount(), 1U);

    AddRows(t, {{"3"}});
    faults.FailFrom(operation);
    db->Destroy();  // stays silent
  }
}

TEST(ApiDataBase, ALoadedDumpIsBoundAndCanBeClosedEvenAfterAFailure) {
  // Fails after the database and one table exist, so LoadDump has to deal with an engine database
  // that is open but only partly loaded.
  class FailingLoader final : public ENG_DumpLoader {
   public:
    explicit FailingLoader(std::string_view path) : mPath(path) {}
    void Load(ENG_DataBase& database) override {
      database.Create(mPath, 1024, KRN_StorageMode::SingleFile);
      AddColumn(*database.CreateBaseObject("loaded"), {"a", Long});
      throw xKRN_Exception(KRN_Error::ParserError);
    }

   private:
    // An own copy, since the factory receives the path as a view and Load runs after the factory
    // has returned.
    std::string mPath;
  };
  TestApi db;
  ENG_RegisterDumpFactories(
      {.makeLoader = [](std::string_view, std::string_view path, ENG_DumpType) {
        return std::unique_ptr<ENG_DumpLoader>(std::make_unique<FailingLoader>(path));
      }});

  EXPECT_ERROR(KRN_Error::ParserError, db->LoadDump("", db.GetLocation(), ENG_DumpType::XML));
  EXPECT_EQ(FieldNames(db["loaded"]), Row{"a"});
  EXPECT_EQ(db->GetName(), "base.kor");
  db->Close();
  EXPECT_FALSE(db->IsOpen());
}

TEST(ApiDataBase, DeclaredTablesAreEncryptedWithTheKeysGivenBefore) {
  TestApi db;
  APX_BaseObject& t = db->NewBaseObject("SecretTable");
  t.Declare<APX_VarChar>("v");
  // The structure key stays the same in each call, so the data key alone decides whether Open
  // succeeds.
  const auto giveKeys = [&](std::string_view dataKey) {
    db->SetEncryption(MakeKey(dataKey));
    db->SetStructureEncryption(MakeKey("structure"));
  };
  giveKeys("data");
  db.Create();
  AddRows(t, {{"SecretValue"}});
  EXPECT_TRUE(db->IsEncrypted() && t.IsEncrypted() && Get(t, "v").IsEncrypted());
  db->ChangeEncryption(MakeKey("data"), MakeKey("other"));
  db->Close();
  // Both the table's name and its value contain this word, so one search covers structure and
  // data.
  EXPECT_FALSE(db.FilesContain("Secret"));

  giveKeys("data");
  EXPECT_ERROR(KRN_Error::WrongEncryptionKey, db.Open());
  EXPECT_EQ(db->GetOpenCount(), 0U);
  giveKeys("other");
  db.Open();
  EXPECT_EQ(ReadRows(t), Rows{{"SecretValue"}});
}

TEST(ApiDataBase, TheCurrentObjectsFollowTheDeclarationsAndNeverDangle) {
  TestApi db;
  APX_BaseObject& t = db.AddTable("t", {{"a", Long}});
  {
    APX_Handle other(APX_DataBase::New());
    EXPECT_EQ(APX_CurrentDataBase, &*other);
    const APX_BaseObject& u = other->NewBaseObject("u");
    EXPECT_EQ(APX_CurrentBaseObject, &u);
  }
  // Destroying `other` clears both pointers and does not hand them back to `db`, which is still
  // alive.
  EXPECT_EQ(APX_CurrentDataBase, nullptr);
  EXPECT_EQ(APX_CurrentBaseObject, nullptr);

  t.CreateLongField("b");
  EXPECT_EQ(APX_CurrentBaseObject, &t);
  const APX_Handle cursor = db->SqlSelect("SELECT a FROM t");
  EXPECT_EQ(APX_CurrentDataBase, &*db);
  EXPECT_EQ(APX_CurrentBaseObject, nullptr);
}

TEST(ApiDataBase, OneMadeBeforeStartUpIsClosedByShutDownAndLivesOn) {
  APX_Handle early(APX_DataBase::New());
  auto& name = early->NewBaseObject("t").Declare<APX_String>("name", 10, "German");
  EXPECT_EQ(early->GetDateSeparator(), '/');
  const TempFolder folder;
  const auto create = [&] { early->Create(folder.PathOf("e"), 1024, KRN_StorageMode::SingleFile); };
  EXPECT_ERROR(KRN_Error::CacheNotExists, create());
  APX_Shutdown();

  APX_Handle<APX_DataBase> late;
  {
    const TestApi started;
    // Made after the start-up, so the shutdown destroys it and empties its handle, whereas `early`
    // is merely closed and keeps its declaration for the next start.
    late = APX_Handle(APX_DataBase::New());
    APX_Initialize();
    create();
    AddRows(*early->GetBaseObject(1), {{"kept"}});
  }
  EXPECT_FALSE(late);
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->IsOpen());
  EXPECT_EQ(name.GetLanguage().GetName(), "German");

  const TestApi restarted;
  early->Open(folder.PathOf("e"));
  EXPECT_EQ(ReadRows(*early->GetBaseObject(1)), Rows{{"kept"}});
}

}  // namespace
}  // namespace korrindel

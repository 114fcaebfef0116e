/*
 * Runs the workloads on the Korrindel library as a host program would, by calling methods and
 * properties of host objects by name. Names used for each row or value are looked up ahead and
 * kept: bound to one object when rows are added, or found once for each class when they are read.
 * A Select takes a cursor, picks a reader for each column by its type, and feeds row after row to
 * the Answer. Errors do not come as return values: the database object keeps an error number,
 * which Check reads after a call and turns into an exception.
 */
#include <charconv>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bench/versus/contender.h"
#include "host/host.h"

namespace korrindel::bench {
namespace {

using host::ClassMethod;
using host::ClassProperty;
using host::Object;
using host::String;

constexpr int32_t kFourFiles = 4;
constexpr int32_t kVolumeSegmentSize = 32768;
constexpr int32_t kBlobSegmentSize = 10240;

// The numbers that a column's Type property gives. ColumnMembers casts to this without a check,
// and Resolve throws on a number that is not listed.
enum class FieldType : int32_t {
  Long = 6,
  ULong = 7,
  Double = 9,
  Blob = 21,
  VarChar = 26,
  LLong = 27
};

// A compiled host program has its members fixed. This one looks them up once for each class that it
// meets, and calls them on every object of that class.
template <class Members>
class MembersByClass {
 public:
  // Valid until the next call.
  Members& For(const Object& object) {
    const host::Class& objectClass = object.GetClass();
    // Classes are told apart by address. The search is linear, which suits the few classes that a
    // run meets.
    for (Members& known : mKnown) {
      if (&known.GetClass() == &objectClass) return known;
    }
    // Growing the vector may move its elements, which is why an earlier reference does not outlive
    // this call.
    return mKnown.emplace_back(objectClass);
  }

 private:
  std::vector<Members> mKnown;
};

struct CursorMembers {
  explicit CursorMembers(const host::Class& cursorClass)
      : recordCount(cursorClass, "RecordCount"),
        fieldCount(cursorClass, "FieldCount"),
        field(cursorClass, "Field"),
        next(cursorClass, "NextRecord") {}

  const host::Class& GetClass() const { return recordCount.GetClass(); }

  ClassProperty<int32_t> recordCount;
  ClassProperty<int32_t> fieldCount;
  ClassMethod<Object(int32_t)> field;
  ClassMethod<bool()> next;
};

// Reads a column's value in the way that its type asks, by a member of the column's class.
class ColumnReader {
 public:
  ColumnReader(const host::Class& columnClass, FieldType type)
      : mType(type), mIsNull(columnClass, "IsNull"), mMember(Resolve(columnClass, type)) {}

  FieldType GetType() const { return mType; }

  void Read(const Object& column, Answer& answer) const {
    // A BLOB is not asked whether it is NULL: whatever ReadRawData gives is added as a text.
    if (mType != FieldType::Blob && mIsNull.Get(column)) return answer.AddNull();
    switch (mType) {
      case FieldType::Long:
        answer.Add(std::get<ClassProperty<int32_t>>(mMember).Get(column));
        return;
      case FieldType::ULong:  // the host's Integer holds its 32 bits
        // Made unsigned before it is widened: 4,294,967,295 arrives as -1 and has to enter the
        // answer as the large number, or the digest would differ from that of an engine that
        // returns it as 64 bits.
        answer.Add(static_cast<uint32_t>(std::get<ClassProperty<int32_t>>(mMember).Get(column)));
        return;
      case FieldType::Double:
        answer.AddDouble(std::get<ClassProperty<double>>(mMember).Get(column));
        return;
      case FieldType::LLong:
        // The temporary String lives until the end of the statement, so the text is still there
        // while it is parsed.
        answer.Add(ParseLLong(std::get<ClassMethod<String()>>(mMember)(column).GetText()));
        return;
      case FieldType::VarChar:
        answer.Add(std::get<ClassProperty<String>>(mMember).Get(column).GetText());
        return;
      case FieldType::Blob:
        answer.Add(std::get<ClassMethod<String()>>(mMember)(column).GetText());
        return;
    }
  }

 private:
  using Member = std::variant<ClassProperty<int32_t>, ClassProperty<double>, ClassProperty<String>,
                              ClassMethod<String()>>;

  // The host interface gives a 64-bit integer only as text, which is read without the locale and
  // without a copy.
  static int64_t ParseLLong(std::string_view text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be one number. Empty text, "12a" and a number beyond 64 bits all
    // throw.
    if (error != std::errc() || end != text.data() + text.size()) {
      throw std::runtime_error("Korrindel: a Long Long column holds no number");
    }
    return value;
  }

  // Decides which alternative the variant holds, and Read takes it out by the same type. The two
  // switches have to agree, or std::get throws. A new type needs a case in both, and an
  // alternative in Member if none fits.
  static Member Resolve(const host::Class& columnClass, FieldType type) {
    switch (type) {
      case FieldType::Long:
      case FieldType::ULong:
        return ClassProperty<int32_t>(columnClass, "Value");
      case FieldType::Double:
        return ClassProperty<double>(columnClass, "Value");
      case FieldType::LLong:
        return ClassMethod<String()>(columnClass, "GetString");
      case FieldType::VarChar:
        return ClassProperty<String>(columnClass, "Value");
      case FieldType::Blob:
        return ClassMethod<String()>(columnClass, "ReadRawData");
    }
    throw std::runtime_error("Korrindel: a column has an unexpected type");
  }

  FieldType mType;
  ClassProperty<bool> mIsNull;
  Member mMember;
};

// The type of a column of the class, and a reader for each type that its columns have had.
class ColumnMembers {
 public:
  explicit ColumnMembers(const host::Class& columnClass) : mType(columnClass, "Type") {}

  const host::Class& GetClass() const { return mType.GetClass(); }

  // Valid until the next call.
  const ColumnReader& GetReader(const Object& column) {
    // The type is asked of each column, not of the class, because columns of one class may differ
    // in type.
    const auto type = static_cast<FieldType>(mType.Get(column));
    for (const ColumnReader& reader : mReaders) {
      if (reader.GetType() == type) return reader;
    }
    return mReaders.emplace_back(GetClass(), type);
  }

 private:
  ClassProperty<int32_t> mType;
  std::vector<ColumnReader> mReaders;
};

// Holds a copy of the reader, since the reference from GetReader may go stale as soon as the next
// column is looked up.
struct Column {
  Column(Object column, const ColumnReader& columnReader)
      : object(std::move(column)), reader(columnReader) {}

  Object object;
  ColumnReader reader;
};

// The columns of the query that is being read. The list keeps its room from one query to the
// next, and lets its columns go when the query is done, before their cursor.
class ColumnList {
 public:
  explicit ColumnList(std::vector<Column>& room) : mColumns(room) {}
  ColumnList(const ColumnList&) = delete;
  ColumnList& operator=(const ColumnList&) = delete;
  // Clearing destroys the columns but keeps the vector's capacity, so a later query of the same
  // width allocates nothing for the list.
  ~ColumnList() { mColumns.clear(); }

  void Add(Object column, const ColumnReader& reader) {
    mColumns.emplace_back(std::move(column), reader);
  }
  void ReadRow(Answer& answer) const {
    for (const auto& [column, reader] : mColumns) reader.Read(column, answer);
    answer.EndRow();
  }

 private:
  std::vector<Column>& mColumns;
};

class Korrindel final : public Contender {
 public:
  // The members are initialized before this body, so the database object already exists when
  // KorrindelInit is called.
  explicit Korrindel(int32_t cacheSize) { mHost.Call("KorrindelInit", cacheSize); }
  ~Korrindel() override {
    // The database is closed while the library is still up; the host objects themselves go
    // afterwards, with the members.
    mDataBase.Call("Close");
    mHost.Call("KorrindelShutDown");
  }
  Korrindel(const Korrindel&) = delete;
  Korrindel& operator=(const Korrindel&) = delete;

  void Create(const std::string& path, Declaring items) override {
    std::vector<Object> declared;
    if (items == Declaring::ByHost) {
      // Create is not handed these objects. They are made in order, since braces evaluate from
      // left to right, with each KBaseObject ahead of its own fields, and the vector holds them
      // until the method ends.
      declared = {mHost.New("KBaseObject", "items"), mHost.New("KLong", "id"),
                  mHost.New("KLong", "team"), mHost.New("KLong", "amount"),
                  mHost.New("KVarChar", "name", kMaxNameLength)};
    }
    declared.insert(
        declared.end(),
        {mHost.New("KBaseObject", "teams"), mHost.New("KLong", "id"), mHost.New("KLong", "region"),
         mHost.New("KBaseObject", "files"), mHost.New("KBLOB", "data", kBlobSegmentSize)});
    mDataBase.Call("Create", host::FolderItem(path), kFourFiles, kVolumeSegmentSize);
    Check();
    // SQL needs a database that exists, so this table is made after Create, and after the other
    // two.
    if (items == Declaring::BySql) {
      Execute("CREATE TABLE items (id Long, team Long, amount Long, name VarChar(" +
              std::to_string(kMaxNameLength) + "))");
    }
  }

  void Open(const std::string& path) override {
    mDataBase.Call("Open", host::FolderItem(path));
    Check();
  }

  // There is nothing to open here: changes are made directly, and Flush in Commit ends them.
  void Begin() override {}
  void Commit() override {
    mDataBase.Call("Flush");
    Check();
  }

  void AddItems(const DataSet& data, Nulls nulls) override {
    const Object items = mDataBase.Call("BaseObject", "items");
    // Kept as objects because the NULL rows call SetBlank on them. The id is not among them, as it
    // has a value in every row.
    const Object fields[] = {items.Call("Field", "team"), items.Call("Field", "amount"),
                             items.Call("Field", "name")};
    const auto id = items.Call("Field", "id")->BindProperty<int32_t>("Value");
    const auto team = fields[0].BindProperty<int32_t>("Value");
    const auto amount = fields[1].BindProperty<int32_t>("Value");
    const auto name = fields[2].BindProperty<String>("Value");
    const auto addRecord = items.BindMethod<void()>("AddRecord");
    for (const Item& item : data.GetItems()) {
      id.Set(item.id);
      // Both branches touch all three fields, so nothing of the item before can slip into this
      // record.
      if (item.HasNulls(nulls)) {
        for (const Object& field : fields) field.Call("SetBlank");
      } else {
        team.Set(item.team);
        amount.Set(item.amount);
        name.Set(item.GetName());
      }
      addRecord();
      // Checked for each record, so that a failure stops the load where it happens and a later
      // call cannot hide it.
      Check();
    }
  }

  void AddTeams(const DataSet& data) override {
    const Object teams = mDataBase.Call("BaseObject", "teams");
    const auto id = teams.Call("Field", "id")->BindProperty<int32_t>("Value");
    const auto region = teams.Call("Field", "region")->BindProperty<int32_t>("Value");
    const auto addRecord = teams.BindMethod<void()>("AddRecord");
    for (int32_t team = 1; team <= data.GetTeamCount(); ++team) {
      id.Set(team);
      region.Set(DataSet::GetRegionOf(team));
      addRecord();
      Check();
    }
  }

  void AddFiles(const DataSet& data) override {
    const Object files = mDataBase.Call("BaseObject", "files");
    const Object contents = files.Call("Field", "data");
    for (int32_t file = 0; file < data.GetFileCount(); ++file) {
      files.Call("SetBlank");
      contents.Call("WriteRawData", data.GetFile(file));
      files.Call("AddRecord");
      Check();
    }
  }

  void ImportItems(const std::string& textPath) override {
    const Object cursor = mDataBase.Call("SqlSelect", "SELECT * FROM items");
    // The separators are those of WriteItemsAsText, and the cursor's columns stand in the order of
    // its values: id, team, amount, name.
    cursor.Call("ImportText", host::FolderItem(textPath), "\t", "\n");
    Check();
  }

  void CreateIndex(const std::string& table, const std::string& column,
                   Uniqueness uniqueness) override {
    const Object field = mDataBase.Call("BaseObject", table)->Call("Field", column);
    // An index is asked for by setting a property of the field, not by a statement, so
    // MakeCreateIndex is not used here.
    field.Set(uniqueness == Uniqueness::Unique ? "Unique" : "Indexed", true);
    Check();
  }

  void Analyze() override {}

  void Execute(const std::string& statement) override {
    mDataBase.Call("SqlExecute", statement);
    Check();
  }

  void Select(const std::string& query, Answer& answer, Rows rows) override {
    const Object cursor = mSqlSelect(query);
    // Before the cursor is touched, so that a bad query is reported with the database's own
    // message.
    Check();
    const CursorMembers& members = mCursorMembers.For(cursor);
    // The loop below reads a row before it asks for the next, so an empty result has to leave
    // here. The answer then stays as it was.
    if (members.recordCount.Get(cursor) == 0) return;

    // Declared after the cursor and therefore destroyed before it, also when reading throws. The
    // room is shared by all queries of this object, so one Select must not run inside another.
    ColumnList columns(mColumnRoom);
    const int32_t columnCount = members.fieldCount.Get(cursor);
    for (int32_t position = 1; position <= columnCount; ++position) {
      Object column = members.field(cursor, position);
      const ColumnReader& reader = mColumnMembers.For(column).GetReader(column);
      // The reader is looked up while the column is still here, and only then is the column moved
      // into the list.
      columns.Add(std::move(column), reader);
    }
    do {
      // A new cursor already stands on its first row. With Rows::First the condition stops before
      // it calls next, so no second row is fetched.
      columns.ReadRow(answer);
    } while (rows == Rows::All && members.next(cursor));
    // A false from next may mean the end or a failure; the error number tells which.
    Check();
  }

  // A query is text, with the key in it.
  void SelectByKey(const std::string& query, int32_t key, Answer& answer) override {
    // The query has to contain its `?`. With key 42, "id = ?" becomes "id = 42"; a number needs no
    // quotes.
    const size_t place = query.find('?');
    Select(query.substr(0, place) + std::to_string(key) + query.substr(place + 1), answer,
           Rows::All);
  }

  // The planner reads a column from end to end whenever no index answers the condition.
  std::string ScanOf(const std::string& table) const override { return table; }

  // LIKE takes the bare letters here, where DuckDB's pattern has a % on either side.
  std::string MakePattern(const std::string& letters) const override { return letters; }

 private:
  void Check() const {
    // Zero means no error. This runs after every added record, which is why the property is bound
    // once; the message is looked up by name only on failure.
    if (const int32_t code = mErrorNumber.Get()) Fail(code);
  }
  [[noreturn]] void Fail(int32_t code) const {
    throw std::runtime_error("Korrindel: error " + std::to_string(code) + " " +
                             mDataBase.Get("ErrString").AsText());
  }

  // Has to stay the first member: the database object and what is bound to it are made from it,
  // and are destroyed before it.
  host::Host mHost{KORRINDEL_LIBRARY};
  const Object mDataBase = mHost.New("KDataBase");
  const host::BoundProperty<int32_t> mErrorNumber{mDataBase, "ErrNumber"};
  const host::BoundMethod<Object(String)> mSqlSelect{mDataBase, "SqlSelect"};
  MembersByClass<CursorMembers> mCursorMembers;
  MembersByClass<ColumnMembers> mColumnMembers;
  std::vector<Column> mColumnRoom;
};

}  // namespace

std::unique_ptr<Contender> MakeKorrindel(int32_t cacheSize) {
  return std::make_unique<Korrindel>(cacheSize);
}

}  // namespace korrindel::bench

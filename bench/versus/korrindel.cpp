#include <stdexcept>
#include <vector>

#include "bench/versus/contender.h"
#include "host/host.h"

namespace korrindel::bench {
namespace {

using host::Object;
using host::String;

constexpr int32_t kFourFiles = 4;
constexpr int32_t kVolumeSegmentSize = 32768;
constexpr int32_t kBlobSegmentSize = 10240;

enum class FieldType : int32_t { Long = 6, Blob = 21, VarChar = 26, LLong = 27 };

using ColumnReader = std::function<void(Answer&)>;

// Members are looked up once for each query, where a compiled host program would have them fixed.
ColumnReader MakeReader(const Object& column) {
  switch (static_cast<FieldType>(column.BindProperty<int32_t>("Type").Get())) {
    case FieldType::Long:
      return [value = column.BindProperty<int32_t>("Value")](Answer& answer) {
        answer.Add(value.Get());
      };
    case FieldType::LLong:
      return [getText = column.BindMethod<String()>("GetString")](Answer& answer) {
        answer.Add(std::stoll(std::string(getText().GetText())));
      };
    case FieldType::VarChar:
      return [value = column.BindProperty<String>("Value")](Answer& answer) {
        answer.Add(value.Get().GetText());
      };
    case FieldType::Blob:
      return [read = column.BindMethod<String()>("ReadRawData")](Answer& answer) {
        answer.Add(read().GetText());
      };
  }
  throw std::runtime_error("Korrindel: a column has an unexpected type");
}

class Korrindel final : public Contender {
 public:
  explicit Korrindel(int32_t cacheSize) { mHost.Call("KorrindelInit", cacheSize); }
  ~Korrindel() override {
    mDataBase.Call("Close");
    mHost.Call("KorrindelShutDown");
  }
  Korrindel(const Korrindel&) = delete;
  Korrindel& operator=(const Korrindel&) = delete;

  void Create(const std::string& path) override {
    const std::vector<Object> declared = {mHost.New("KBaseObject", "items"),
                                          mHost.New("KLong", "id"),
                                          mHost.New("KLong", "team"),
                                          mHost.New("KLong", "amount"),
                                          mHost.New("KVarChar", "name", kMaxNameLength),
                                          mHost.New("KBaseObject", "teams"),
                                          mHost.New("KLong", "id"),
                                          mHost.New("KLong", "region"),
                                          mHost.New("KBaseObject", "files"),
                                          mHost.New("KBLOB", "data", kBlobSegmentSize)};
    mDataBase.Call("Create", host::FolderItem(path), kFourFiles, kVolumeSegmentSize);
    Check();
  }

  void Open(const std::string& path) override {
    mDataBase.Call("Open", host::FolderItem(path));
    Check();
  }

  void Begin() override {}
  void Commit() override {
    mDataBase.Call("Flush");
    Check();
  }

  void AddItems(const DataSet& data) override {
    const Object items = mDataBase.Call("BaseObject", "items");
    const auto id = items.Call("Field", "id")->BindProperty<int32_t>("Value");
    const auto team = items.Call("Field", "team")->BindProperty<int32_t>("Value");
    const auto amount = items.Call("Field", "amount")->BindProperty<int32_t>("Value");
    const auto name = items.Call("Field", "name")->BindProperty<String>("Value");
    const auto addRecord = items.BindMethod<void()>("AddRecord");
    for (const Item& item : data.GetItems()) {
      id.Set(item.id);
      team.Set(item.team);
      amount.Set(item.amount);
      name.Set(item.GetName());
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
    cursor.Call("ImportText", host::FolderItem(textPath), "\t", "\n");
    Check();
  }

  void CreateIndex(const std::string& table, const std::string& column,
                   Uniqueness uniqueness) override {
    const Object field = mDataBase.Call("BaseObject", table)->Call("Field", column);
    field.Set(uniqueness == Uniqueness::Unique ? "Unique" : "Indexed", true);
    Check();
  }

  void Analyze() override {}

  void Execute(const std::string& statement) override {
    mDataBase.Call("SqlExecute", statement);
    Check();
  }

  void Select(const std::string& query, Answer& answer, Rows rows) override {
    const Object cursor = mDataBase.Call("SqlSelect", query);
    Check();
    if (cursor.BindProperty<int32_t>("RecordCount").Get() == 0) return;

    std::vector<ColumnReader> readers(cursor.BindProperty<int32_t>("FieldCount").Get());
    const auto getColumn = cursor.BindMethod<Object(int32_t)>("Field");
    int32_t position = 0;
    for (ColumnReader& read : readers) read = MakeReader(getColumn(++position));

    const auto next = cursor.BindMethod<bool()>("NextRecord");
    do {
      for (const ColumnReader& read : readers) read(answer);
      answer.EndRow();
    } while (rows == Rows::All && next());
    Check();
  }

  std::string MakePattern(const std::string& letters) const override { return letters; }

 private:
  void Check() const {
    if (const int32_t code = mErrorNumber.Get()) {
      throw std::runtime_error("Korrindel: error " + std::to_string(code) + " " +
                               mDataBase.Get("ErrString").AsText());
    }
  }

  host::Host mHost{KORRINDEL_LIBRARY};
  const Object mDataBase = mHost.New("KDataBase");
  const host::BoundProperty<int32_t> mErrorNumber{mDataBase, "ErrNumber"};
};

}  // namespace

std::unique_ptr<Contender> MakeKorrindel(int32_t cacheSize) {
  return std::make_unique<Korrindel>(cacheSize);
}

}  // namespace korrindel::bench

// A table with columns of all 23 types, changed at random by every road that a host has, and a
// plain model of what it holds:
//
//   TableModel model(host, folder.PathOf("db"), {.mode = 4, .seed = 7});
//   for (int step = 0; step < 500; ++step) model.Step();
//   model.Check();  // the table, a query and DIAGNOSE agree with the model
//
// A step stores or deletes a record through the table, a cursor or a statement; reads, updates or
// deletes the records below a bound by a query, a statement or a cursor; adds, drops, renames,
// widens, indexes or makes Nullable a column through the table or a statement; compacts; or
// closes the database and opens it again, with or without declarations. The steps that follow a
// seed do not depend on the database, so a second model with the same seed takes the same steps.

#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace korrindel::test {

struct ModelOptions {
  int32_t mode = 1;  // the storage mode
  int32_t segmentSize = 1024;
  uint32_t seed = 11;
  std::string dataKey = {};  // empty for none
  std::string structureKey = {};
};

class TableModel {
 public:
  // Creates the database at `location`, with a table of records to point at, and the table of
  // all types with one column of each. The keys are given again at each open.
  TableModel(const host::Host& host, std::string location, const ModelOptions& options);
  TableModel(const TableModel&) = delete;
  TableModel& operator=(const TableModel&) = delete;
  ~TableModel();

  void Step();
  // Compares the table and a query of it with the model, and runs DIAGNOSE.
  void Check();
  void Flush();
  // Closes the database, and opens the one at `location` in its place: with only what it
  // stores, or with the tables and the columns that the model has declared, in another order.
  void Reopen(const std::string& location, bool declared = false);

 private:
  enum class Form { Boolean, Integer, Real, Text, Bytes, Date, Time, DateTime, Blob, Pointer };

  struct Kind {
    const char* className = nullptr;
    int32_t typeCode = 0;
    Form form{};
    int32_t low = 0;  // the range of a number, or of the length
    int32_t high = 0;
  };
  static const Kind kKinds[];

  struct Column {
    const Kind* kind;
    std::string name;
    int32_t id;  // which stays when the name changes
    bool nullable = false;
  };

  // A value as its host parts, and as a statement binds it.
  struct Cell {
    std::vector<host::Value> parts;
    std::string text;
    bool null = false;
  };
  using Row = std::map<int32_t, Cell>;  // by column id
  // A BLOB or a Picture that was never written is null.
  static Cell Unwritten() { return {{""}, "", true}; }

  int32_t Pick(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(mRandom);
  }
  std::string PickText(const Kind& kind, int32_t lowestByte);
  Cell PickCell(const Kind& kind);
  static std::vector<const char*> PartsOf(Form form);
  // Statements cannot give a value to a BLOB or a Picture.
  static bool IsBindable(const Kind& kind) { return kind.form != Form::Blob; }
  static bool IsBlobFamily(const Kind& kind) {
    return kind.form == Form::Blob || std::string_view(kind.className) == "KText";
  }
  // A null for a Nullable column, now and then.
  bool PicksNull(const Column& column) {
    return column.nullable && IsBindable(*column.kind) && Pick(0, 3) == 0;
  }
  static const Kind& KindOf(std::string_view className);

  host::Object FieldOf(const host::Object& holder, const Column& column) const;
  static void Write(const host::Object& field, const Kind& kind, const Cell& cell);
  static std::vector<host::Value> Read(const host::Object& field, const Kind& kind);
  int32_t Execute(const std::string& statement, const host::StringArray& binds = {});
  int32_t LastError() const;

  void Edit(const host::Object& holder, int32_t serial);
  void EditByStatement(int32_t serial);
  static std::string Where(int32_t serial) { return " WHERE serial = " + std::to_string(serial); }
  host::Object Select(int32_t serial) const;
  void GoTo(int32_t serial);
  void Store(int32_t serial, int road);
  void Delete(int32_t serial, int road);
  void ChangeMany();

  void ChangeSchema();
  void AddColumn();
  void DropColumn(size_t position);
  void RenameColumn(Column& column);
  void WidenColumn(Column& column);
  void Index(const host::Object& field);
  void MakeNullable(Column& column);

  // A new database, with the two tables and their columns declared. With `otherLengths` the
  // lengths differ from the stored ones, which are to win.
  void Declare(const std::vector<Column>& columns, bool otherLengths);
  void GiveKeys();
  void ExpectModel(const host::Object& holder);
  std::string Diagnose();

  const host::Host& mHost;
  std::string mLocation;
  ModelOptions mOptions;
  std::mt19937 mRandom;
  host::Object mDb;
  host::Object mTable;
  host::Object mTargets;
  std::vector<Column> mColumns;
  std::map<int32_t, Row> mRows;  // by serial
  int32_t mNextId = 0;
};

// A number from the environment, or `fallback` when the variable is not set.
uint32_t NumberFromEnvironment(const char* name, uint32_t fallback);

}  // namespace korrindel::test

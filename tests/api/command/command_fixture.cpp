/*
 * Runs SQL statements on a newly created test database through its host interface, and gives back
 * counts, whole tables or the diagnosis report as plain values to compare.
 */
#include "tests/api/command/command_fixture.h"

namespace korrindel::test {
namespace {

// The sanitizers notice a read past the end of its text.
class ExactText final : public APX_IParameter {
 public:
  explicit ExactText(std::string_view text) : mText(text.begin(), text.end()) {}

  uint32_t GetLength() const override { return static_cast<uint32_t>(mText.size()); }
  const char* GetString() const override { return mText.empty() ? "" : mText.data(); }

 private:
  // A std::string would keep a zero behind the text, and a read one past the end would go
  // unnoticed.
  std::vector<char> mText;
};

}  // namespace

TestCommands::TestCommands(const std::vector<std::string>& script) {
  Create();
  for (const std::string& statement : script) Execute(statement);
}

uint32_t TestCommands::Execute(std::string_view statement, const Row& binds) {
  const ExactText text(statement);
  // The list below points into this vector, so it is complete before any address is taken and
  // outlives the call.
  const std::vector<ExactText> parameters(binds.begin(), binds.end());
  std::vector<const APX_IParameter*> list;
  list.reserve(parameters.size());
  for (const ExactText& parameter : parameters) list.push_back(&parameter);

  // Set beforehand, so that a statement which leaves the count alone differs from one that writes
  // 0.
  uint32_t count = kNoCount;
  (*this)->SqlExecute({text.GetString(), text.GetLength()}, count, list);
  return count;
}

Rows TestCommands::ReadEverything() {
  Rows all;
  for (const auto& table : (*this)->GetBaseObjects()) {
    const Rows records = ReadRows(*table);
    // A row of one cell, so the table's name stands apart from the rows of its fields and records.
    all.push_back({table->GetName()});
    all.push_back(FieldNames(*table));
    all.insert(all.end(), records.begin(), records.end());
  }
  return all;
}

std::string TestCommands::Report(const std::string& subject) {
  Execute("DIAGNOSE " + subject);
  return ReadFileText(GetReportPath());
}

}  // namespace korrindel::test

// REINDEX, COMPACT, DEFRAGMENT and DIAGNOSE.

#include <string>

#include "api/base_object.h"
#include "api/command/statement.h"
#include "api/data_base.h"
#include "engine/data_base.h"
#include "kernel/base/path.h"
#include "kernel/file/file_win.h"
#include "kernel/volume/data_file.h"

namespace korrindel {
namespace {

constexpr std::string_view kReportName = "Diagnose report.txt";

// Reads "DATABASE", "TABLE table" or "FIELD table.field", and hands over the engine's object.
template <class Use>
auto WithSubject(APX_Statement& statement, Use use) {
  if (statement.reader.SkipKeyword("database")) return use(statement.database.GetEngine());
  if (statement.reader.SkipKeyword("table")) return use(*statement.ReadTable().GetEngineTable());
  statement.reader.ExpectKeyword("field", KRN_Error::SyntaxError);
  return use(*statement.ReadQualifiedField().GetKernelField());
}

void Reindex(KRN_BaseField& field) { field.RebuildIndex(); }
void Reindex(auto& tableOrDataBase) { tableOrDataBase.Reindex(); }

// Replaces the report beside the description file.
void WriteReport(const ENG_DataBase& database, std::string_view verdict,
                 std::string_view findings) {
  std::string path = database.GetDescriptionVolume()->GetPath();
  path.resize(path.size() - KRN_FileNameOfPath(path).size());
  KRN_FileWin file(path.append(kReportName));
  file.Create();
  KRN_FileCloser closer(file);
  file.WriteAt(AsBytes(verdict), 0);
  file.WriteAt(AsBytes(findings), verdict.size());
  closer.Close();
}

}  // namespace

void APX_SqlReindex(APX_Statement& statement) {
  WithSubject(statement, [](auto& subject) { Reindex(subject); });
}

void APX_SqlCompact(APX_Statement& statement) { statement.database.GetEngine().Compact(); }

void APX_SqlDefragment(APX_Statement& statement) { statement.database.GetEngine().Defragment(); }

void APX_SqlDiagnose(APX_Statement& statement) {
  std::string findings;
  const bool sound = WithSubject(
      statement, [&](auto& subject) { return subject.Diagnose(findings, /*verbose=*/true); });
  WriteReport(statement.database.GetEngine(), sound ? "All right!\n\n" : "Problems found!\n\n",
              findings);
}

}  // namespace korrindel

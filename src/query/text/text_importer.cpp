#include "query/text/text_importer.h"

#include <algorithm>
#include <utility>

#include "engine/base_object.h"
#include "engine/object_table.h"
#include "fields/binary/binary_fields.h"
#include "fields/text/text_field.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/database_file.h"

namespace korrindel {
namespace {

// An import is a bulk one when its file is longer than the table's data file divided by this.
constexpr uint32_t kBulkDivisor = 10;

void Assign(KRN_BaseField& field, std::string_view text) {
  text = text.substr(0, field.GetMaxLength());
  switch (field.GetType()) {
    case KRN_FieldType::Text:
      return static_cast<BF_TEXT&>(field).WriteData(AsBytes(text));
    case KRN_FieldType::FixedBinary:
      return static_cast<BF_FixedBinary&>(field).SetData(AsBytes(text));
    case KRN_FieldType::VarBinary:
      return static_cast<BF_VarBinary&>(field).SetData(AsBytes(text));
    default:
      return field.SetString(text);
  }
}

}  // namespace

KRN_TextImporter::KRN_TextImporter(const ENG_TextFile& file, ENG_BaseObject& table,
                                   std::vector<KRN_BaseField*> fields)
    : KRN_Task(file.taskName.value_or("Import")),
      mFile(file.path),
      mLines(mFile, file),
      mTable(table),
      mFields(std::move(fields)) {}

void KRN_TextImporter::Run() {
  if (!mFile.Exists()) return;
  const KRN_FileCloser opened(mFile);
  if (!mLines.NextLine() || !mLines.HasLineDelimiter()) return;

  const KRN_TaskStateGuard running(*this);
  KRN_ScopeExit finish([this] { Finish(); });
  const bool bulk = IsBulk();
  if (bulk) {
    for (const auto& table : mTable.GetTables()) table->DropNonUniqueIndexes();
  }
  ImportLines();
  if (bulk) ReportProgress(kProgressAllSteps);
  finish.RunNow();
  if (IsRunning()) ReportProgress(kProgressComplete);
}

// Whether to build the indexes anew, when they are next used, rather than to keep them up.
bool KRN_TextImporter::IsBulk() const {
  return mTable.GetRecordCount() == 0 ||
         mFile.GetLength() > mTable.GetTable().GetDataFile().GetLength() / kBulkDivisor;
}

void KRN_TextImporter::ImportLines() {
  KRN_ProgressMeter progress(*this, mFile.GetLength());
  do {
    ImportLine();
  } while (progress.Step(static_cast<uint32_t>(mLines.GetLineSize())) && mLines.NextLine());
}

void KRN_TextImporter::ImportLine() {
  mTable.SetBlank();
  const std::span<const std::string_view> values = mLines.GetValues();
  for (size_t i = 0; i < std::min(values.size(), mFields.size()); ++i) {
    if (!values[i].empty() && mFields[i]->IsStored()) Assign(*mFields[i], values[i]);
  }
  // A pointer at a record that is yet to come would take that record; it ends the import.
  for (KRN_BaseField* field : mFields) field->CheckValue(KRN_Storing::NewRecord);
  try {
    mAdded.Append(mTable.AddRecord());
  } catch (const xKRN_FieldIsUnique&) {
    // The line is skipped.
  }
}

void KRN_TextImporter::Finish() {
  for (const auto& table : mTable.GetTables()) table->CreateIndexObjects();
  mTable.DiscardEdits();  // those of a line that was refused
  mTable.Flush();
}

}  // namespace korrindel

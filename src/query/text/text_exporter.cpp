/*
 * Writes delimited text from stored records. The constructor settles the number of lines and makes
 * a reader for each column; Run creates the file and goes through the lines, whose values are
 * located by mFindRecord, read through the column's reader and appended to mOutput. That goes to
 * the file whenever a finished line has brought it to 64 KiB, and once more at the end.
 */
#include "query/text/text_exporter.h"

#include <utility>

#include "fields/column_reader.h"
#include "query/cursor/i_table.h"

namespace korrindel {
namespace {

constexpr size_t kOutputChunkSize = size_t{64} * 1024;

// Binary kinds go out as their raw bytes; a NULL has no string and ends as the empty text.
std::string GetText(KRN_BaseField& field) {
  const KRN_FieldType type = field.GetType();
  if (KRN_IsBinaryKind(type)) return std::string(AsText(field.GetValueBytes()));
  if (type == KRN_FieldType::BLOB || type == KRN_FieldType::Picture) return {};
  return field.GetValueAsString().value_or("");
}

}  // namespace

KRN_TextExporter::KRN_TextExporter(const ENG_TextFile& file, const ENG_I_Table& rows,
                                   RecordFinder findRecord)
    : KRN_Task(file.taskName.value_or("Export")),
      mFile(file.path),
      mFormat(file),
      mLineCount(rows.GetFieldCount() == 0 ? 0 : rows.GetRecordCount()),
      mFindRecord(std::move(findRecord)) {
  // The counter is wider than the field number, so it can pass a count of 65535 and end the loop.
  for (uint32_t column = 1; column <= rows.GetFieldCount(); ++column) {
    KRN_BaseField& field = *rows.GetField(static_cast<uint16_t>(column));
    mColumns.push_back(std::make_unique<KRN_ColumnReader>(field.GetSource()));
  }
}

// Defined here because the header only declares KRN_ColumnReader, and unique_ptr needs the
// complete type to delete it.
KRN_TextExporter::~KRN_TextExporter() = default;

void KRN_TextExporter::Run() {
  const KRN_TaskStateGuard running(*this);
  mFile.Create();
  KRN_FileCloser opened(mFile);

  KRN_ProgressMeter progress(*this, mLineCount);
  for (uint32_t done = 0; done < mLineCount; ++done) {
    WriteLine(done + 1);
    if (mOutput.size() >= kOutputChunkSize) FlushOutput();
    // A stop takes effect after a whole line, and the lines made so far still go to the file.
    if (!progress.Step()) break;
  }
  FlushOutput();
  opened.Close();
  ReportProgress(kProgressAllSteps);
  if (IsRunning()) ReportProgress(kProgressComplete);
}

void KRN_TextExporter::WriteLine(uint32_t line) {
  for (size_t column = 1; column <= mColumns.size(); ++column) {
    WriteValue(static_cast<uint16_t>(column), line);
    mOutput += column < mColumns.size() ? mFormat.fieldDelimiter : mFormat.lineDelimiter;
  }
}

void KRN_TextExporter::WriteValue(uint16_t column, uint32_t line) {
  std::string text;
  try {
    text = mColumns[column - 1]->Read(mFindRecord(column, line), GetText);
  } catch (const xKRN_Exception&) {
    // One damaged value must not keep the rest from being saved.
  }
  WriteText(text);
}

void KRN_TextExporter::WriteText(std::string_view text) {
  if (!mFormat.IsQuoted()) {
    mOutput += text;
    return;
  }
  mOutput += kValueQuote;
  for (const char c : text) {
    if (c == kValueQuote) mOutput += kValueQuote;
    mOutput += c;
  }
  mOutput += kValueQuote;
}

void KRN_TextExporter::FlushOutput() {
  mFile.WriteAt(AsBytes(mOutput), mFilePosition);
  mFilePosition += mOutput.size();
  mOutput.clear();
}

}  // namespace korrindel

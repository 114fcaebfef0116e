#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/base/task.h"
#include "kernel/file/file_win.h"
#include "query/text/text_file.h"

namespace korrindel {

class ENG_I_Table;
class KRN_ColumnReader;

// Writes the rows of a result to a file, which it replaces. It reads what is stored, so the current
// row and its edits are neither used nor disturbed. A NULL, a BLOB, a Picture and a value that
// cannot be read are written as empty.
class KRN_TextExporter final : public KRN_Task {
 public:
  // Names the record of a column's field that belongs into a line; 0 for a blank. Both count
  // from 1.
  using RecordFinder = std::function<RecID(uint16_t column, uint32_t line)>;

  // Raises WrongEncryptionKey when a column is locked.
  KRN_TextExporter(const ENG_TextFile& file, const ENG_I_Table& rows, RecordFinder findRecord);
  ~KRN_TextExporter() override;
  KRN_TextExporter(const KRN_TextExporter&) = delete;
  KRN_TextExporter& operator=(const KRN_TextExporter&) = delete;

  void Run() override;

 private:
  void WriteLine(uint32_t line);
  void WriteValue(uint16_t column, uint32_t line);
  void WriteText(std::string_view text);
  void FlushOutput();

  KRN_FileWin mFile;
  const ENG_TextFile mFormat;
  const uint32_t mLineCount;
  RecordFinder mFindRecord;
  std::vector<std::unique_ptr<KRN_ColumnReader>> mColumns;
  std::string mOutput;  // what has not gone to the file yet
  uint64_t mFilePosition = 0;
};

}  // namespace korrindel

#pragma once

#include <vector>

#include "kernel/base/task.h"
#include "kernel/file/file_win.h"
#include "kernel/sets/array_set.h"
#include "query/text/line_reader.h"

namespace korrindel {

class ENG_BaseObject;
class KRN_BaseField;

// Adds a record to a base object for each line of a file. An empty value, like a missing one,
// leaves its field blank, and a long one is cut. A line that repeats a Unique value is skipped. Any
// other failure ends the import; the records that it has added stay.
class KRN_TextImporter final : public KRN_Task {
 public:
  // The values of a line go to `fields`, which are the base object's, in order. Those for a field
  // that stores nothing are passed over.
  KRN_TextImporter(const ENG_TextFile& file, ENG_BaseObject& table,
                   std::vector<KRN_BaseField*> fields);

  // Does nothing when the file is missing, or when its first line lacks the line delimiter, which
  // is then most likely the wrong one.
  void Run() override;

  // In the order of their lines.
  KRN_ArraySet& GetAddedRecords() { return mAdded; }

 private:
  bool IsBulk() const;
  void ImportLines();
  void ImportLine();
  void Finish();

  KRN_FileWin mFile;
  KRN_LineReader mLines;
  ENG_BaseObject& mTable;
  std::vector<KRN_BaseField*> mFields;
  KRN_ArraySet mAdded;
};

}  // namespace korrindel

// What the dump writers share: the file, and the walk over the records of a table.
//
// A damaged database is the one whose dump is needed most. So a value that cannot be read does not
// stop the writer, which completes the file and only then raises the first such failure. A failed
// write, in contrast, ends the dump at once, and nothing more reaches the file.
//
// The text goes to the file through a buffer of its own, not through the block cache. There it
// would displace the database, and a failure to write it back would pass for that of some read.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dump/first_failure.h"
#include "engine/dump_factories.h"
#include "platform/file.h"

namespace korrindel {

class ENG_BaseObject;
class KRN_BaseField;

class ENG_Dump : public ENG_DumpWriter {
 public:
  // Null, and no file is touched, for an unknown type.
  static std::unique_ptr<ENG_DumpWriter> Create(std::string_view path, ENG_DumpType type);

  // Writes what is left in the buffer, but cannot report a failure.
  ~ENG_Dump() override;
  ENG_Dump(const ENG_Dump&) = delete;
  ENG_Dump& operator=(const ENG_Dump&) = delete;

  // Writes the description of one table, without its records.
  virtual void DumpBaseObject(const ENG_BaseObject& table) = 0;

 protected:
  // What to do when a record cannot even be reached.
  enum class BadRecord : uint8_t { EndsDump, IsSkipped };

  // Makes an empty file, in the place of an existing one.
  explicit ENG_Dump(std::string_view path);

  // Adds to the buffer, and never writes to the file.
  template <class... Pieces>
  void Append(const Pieces&... pieces) {
    ((mLineBuffer += pieces), ...);
  }
  void FlushWhenFull();
  // Puts everything on the disk and closes the file, then raises the first failure to read.
  void Finish();

  // Makes each record current in ascending order, and calls `write` for it.
  void ForEachRecord(ENG_BaseObject& table, BadRecord badRecord,
                     const std::function<void()>& write);
  // Calls `read`, which gets the field's value of that record. False when it cannot be read.
  template <class Read>
  bool TryToRead(KRN_BaseField& field, Read read) {
    return mReadFailure.Try([&] {
      if (mRecordIsDamaged) Reload(field);
      read();
    });
  }

  // The field's own text, with more digits where a Float or Double needs them to read back equal.
  // Nothing for a null.
  static std::optional<std::string> GetExactText(KRN_BaseField& field);

  std::string mLineBuffer;

 private:
  void FlushBuffer();
  static void Reload(KRN_BaseField& field);

  platform::File mOutputFile;  // closed by a failed write
  uint64_t mWrittenLength = 0;
  ENG_FirstFailure mReadFailure;
  bool mRecordIsDamaged = false;  // the move to it has blanked some field
};

}  // namespace korrindel

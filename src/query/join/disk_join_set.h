// The tuples between two steps of a join, which are written once and then read in order.
//
// They gather in a buffer, and whenever that is full they move on to a temporary file in the
// writable index volume: row after row, each record number four bytes in native order, with no
// header. So a small join touches no volume, and a large one takes no more memory than the cache
// gives it. The files of one join share a number, and their ordinals count its steps.

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kernel/base/types.h"
#include "kernel/volume/file_id.h"

namespace korrindel {

class KRN_DataBase;
class KRN_EmbededFile;

class ENG_JoinSet_Disk {
 public:
  static constexpr uint32_t kBufferRows = 2048;

  // The first set of a join, and the set that follows another.
  ENG_JoinSet_Disk(uint32_t width, KRN_DataBase& database);
  ENG_JoinSet_Disk(uint32_t width, const ENG_JoinSet_Disk& previous);
  // Deletes the file, without writing back what is cached of it.
  ~ENG_JoinSet_Disk();
  ENG_JoinSet_Disk(const ENG_JoinSet_Disk&) = delete;
  ENG_JoinSet_Disk& operator=(const ENG_JoinSet_Disk&) = delete;

  uint32_t GetWidth() const { return mWidth; }
  uint64_t GetRowCount() const { return mStoredRows + mBuffer.size() / mWidth; }

  void AppendRow(std::span<const RecID> tuple) {
    for (const RecID record : tuple) mBuffer.push_back(record);
    if (mBuffer.size() == GetBufferSize()) StoreBuffer();
  }
  // Appends the tuple once for each of the records, each time followed by that record.
  void AppendRows(std::span<const RecID> tuple, std::span<const RecID> lasts);

  // Calls visit(std::span<const RecID>) with every tuple, in order.
  template <class Visitor>
  void ForEachRow(Visitor visit) const {
    ForEachBatch([&](std::span<const RecID> entries) {
      for (size_t i = 0; i < entries.size(); i += mWidth) visit(entries.subspan(i, mWidth));
    });
  }
  // The same with the entries of many tuples at a time, one tuple after the other.
  template <class Visitor>
  void ForEachBatch(Visitor visit) const {
    std::vector<RecID> stored;
    for (uint64_t skipped = 0; skipped < mStoredRows; skipped += kBufferRows) {
      LoadBuffer(skipped, stored);
      visit(std::span<const RecID>(stored));
    }
    visit(std::span<const RecID>(mBuffer));
  }

 private:
  size_t GetBufferSize() const { return size_t{kBufferRows} * mWidth; }
  uint64_t GetFileOffset(uint64_t rowsBefore) const { return rowsBefore * mWidth * sizeof(RecID); }
  void StoreBuffer();
  void LoadBuffer(uint64_t rowsBefore, std::vector<RecID>& entries) const;

  KRN_DataBase& mDataBase;
  const uint32_t mWidth;
  const KRN_FileID mFileID;
  std::unique_ptr<KRN_EmbededFile> mFile;  // null until the buffer has been full
  uint64_t mStoredRows = 0;
  std::vector<RecID> mBuffer;  // the rows behind the stored ones
};

}  // namespace korrindel

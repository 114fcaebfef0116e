#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "kernel/base/types.h"
#include "kernel/database/bit_set_file.h"
#include "kernel/database/ulong_file.h"

namespace korrindel {

class KRN_DataBase;

// The start of a table's data file: these two numbers, in the volume's byte order.
struct KRN_TableHeader {
  static constexpr uint16_t kSize = 8;

  uint32_t recordCount = 0;
  RecID highestRecord = kNoRecord;
};

// A table that keeps what its columns store for records it deleted until the bitmap without them
// is stored: given up before, those values would come back blank, should the bitmap never reach
// the disk. The cache's ledger has the table give them up (KRN_Cache::RunWhenStored); the data
// file lists the tables that keep any, so that no record is taken again while its deletion waits.
class KRN_DeletionKeeper {
 public:
  // Whether a record in [from, to] was deleted since the bitmap was stored.
  virtual bool KeepsDeletions(RecID from, RecID to) const = 0;
  // Whether a value is kept for a record after this one.
  virtual bool KeepsValuesAfter(RecID record) const = 0;

 protected:
  ~KRN_DeletionKeeper() = default;
};

// The data file of a table: its header, and a bit for each record that exists. All table objects
// over the same records share one, which they get from KRN_DataBase::OpenDataBaseFile.
class KRN_DataBaseFile : public KRN_BitSetFile {
 public:
  KRN_DataBaseFile(KRN_DataBase& database, KRN_DataFile& volume, KRN_FileID id)
      : KRN_BitSetFile(volume, id, KRN_TableHeader::kSize), mDataBase(database) {
    SetWriteOrder(KRN_WriteOrder::Tables);
  }

  KRN_DataBase& GetDataBase() const { return mDataBase; }

  // The header in memory. The table keeps it, and says when it is read and written.
  KRN_TableHeader& GetHeader() { return mHeader; }
  const KRN_TableHeader& GetHeader() const { return mHeader; }
  // What the file said when it was last read or written, for the diagnosis.
  const KRN_TableHeader& GetStoredHeader() const { return mStoredHeader; }
  // Takes nothing on trust that the bitmap can tell: no record lies beyond it, and the count is
  // that of the records whose bits are set. A damaged header may claim billions, which every set
  // over the table and every add would then cover.
  void ReadHeader() {
    mStoredHeader = {ReadNumber<uint32_t>(0), ReadNumber<RecID>(4)};
    const RecID highest = static_cast<RecID>(
        std::min<uint64_t>(mStoredHeader.highestRecord, uint64_t{GetByteCount()} * 8));
    mHeader = {CountSet(highest), highest};
    if (mHeader.recordCount == highest) NoteAllSetUpTo(highest);
  }
  // Whether the record's bit is set; below the first record known to be missing, no byte is read.
  bool HasRecord(RecID record) {
    return record != kNoRecord && (record <= GetAllSetUpTo() || TestBit(record));
  }
  void WriteHeader() {
    WriteNumber<uint32_t>(0, mHeader.recordCount);
    WriteNumber<RecID>(4, mHeader.highestRecord);
    mStoredHeader = mHeader;
  }

  // The tables that keep values of records deleted through them.
  void ListKeeper(KRN_DeletionKeeper& keeper) {
    if (std::find(mKeepers.begin(), mKeepers.end(), &keeper) == mKeepers.end()) {
      mKeepers.push_back(&keeper);
    }
  }
  void UnlistKeeper(KRN_DeletionKeeper& keeper) { std::erase(mKeepers, &keeper); }
  bool KeepsDeletions(RecID from, RecID to) const {
    return std::any_of(mKeepers.begin(), mKeepers.end(),
                       [from, to](const auto* keeper) { return keeper->KeepsDeletions(from, to); });
  }
  bool KeepsValuesAfter(RecID record) const {
    return std::any_of(mKeepers.begin(), mKeepers.end(),
                       [record](const auto* keeper) { return keeper->KeepsValuesAfter(record); });
  }

  // The table's record locks; null until the table makes that file.
  KRN_ULongFile* GetLockFile() const { return mLockFile.get(); }
  void SetLockFile(std::unique_ptr<KRN_ULongFile> file) { mLockFile = std::move(file); }

 private:
  friend class KRN_DataBase;

  KRN_DataBase& mDataBase;
  KRN_TableHeader mHeader;
  KRN_TableHeader mStoredHeader;
  uint32_t mUseCount = 1;
  std::unique_ptr<KRN_ULongFile> mLockFile;
  std::vector<KRN_DeletionKeeper*> mKeepers;
};

}  // namespace korrindel

// A volume: one file of the operating system that holds any number of embedded files.
//
//   0      header (data_file_header.h), padded to 1024 bytes
//   1024   segments 1 to T: the allocation table (allocation_table.h)
//   ...    segments T + 1 and up: chains of data, one of them the files table (files_table.h)
//
// While the volume is open, its header and both tables live in memory. An operation changes them
// there, where nothing can fail half-way, and ends by storing what changed through the small cache.
// If that fails, the changes stay pending and the next operation or flush stores them.

#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/file/file_win.h"
#include "kernel/volume/data_file_header.h"
#include "kernel/volume/file_id.h"

namespace korrindel {

class KRN_AllocationTable;
class KRN_DataFile;
class KRN_EmbededFile;
class KRN_FilesTableEmb;

// What the files in a volume need of the database that owns it.
class KRN_VolumeOwner {
 public:
  // With `writable`, a temporary volume stands in for an index volume that is read-only.
  virtual KRN_DataFile* GetIndexVolume(bool writable) = 0;
  virtual void Flush() = 0;
  // A read or a write of one of its volumes failed.
  virtual void NoteFailure() {}

 protected:
  ~KRN_VolumeOwner() = default;
};

class KRN_DataFile : public KRN_FileWin {
 public:
  static constexpr uint32_t kHeaderAreaSize = 1024;
  static constexpr uint32_t kMinSegmentSize = 1024;
  static constexpr uint32_t kMaxSegmentSize = 65536;

  explicit KRN_DataFile(std::string_view path, KRN_VolumeOwner* owner = nullptr);
  // Closes the volume at every level. Embedded file objects that outlive it no longer exist.
  ~KRN_DataFile() override;
  KRN_DataFile(const KRN_DataFile&) = delete;
  KRN_DataFile& operator=(const KRN_DataFile&) = delete;

  // Makes a new, closed volume in the place of any file at the path. The segment size is cut to a
  // multiple of 1024 within its limits. Any mark but 0 and 2 makes a volume of foreign byte order.
  void Create(uint32_t segmentSize, uint8_t storageMode, uint8_t byteOrderMark);

  // Makes a closed, native volume under a new name in the temporary folder, for its owner only.
  // It never waits for the disk. The caller deletes it.
  static std::unique_ptr<KRN_DataFile> CreateTemporary(KRN_VolumeOwner* owner, uint32_t segmentSize,
                                                       uint8_t storageMode);

  // A file that is no sound volume is refused, and stays closed and unchanged: CantOpenNewVersion,
  // CantReadDomain for an old layout of a version that is not converted, DataFileError, or
  // EndOfFile when it is shorter than a header.
  void Open() override;
  // The first level of Open without its writes: the open mark, the widening of an old files table
  // and the removal of temporary files wait for Accept. Until then the volume cannot be changed,
  // and closing it writes nothing, so that its owner can still refuse it unchanged.
  void OpenUnchanged();
  // Does what Open writes; nothing happens unless the volume waits for it. After a failure the
  // volume is closed.
  void Accept();
  // Raises what Accept would for a version that is not converted, and changes nothing.
  void RequireAcceptable() const;
  // Lets the last Close give the header back the open mark and the layout mark that the first Open
  // found (the latter unless the files table was widened since), as for a database that was refused
  // after its volumes were accepted.
  void KeepFoundMarks() noexcept { mKeepsFoundMarks = true; }
  // The last Close writes back all embedded files, marks the volume as cleanly closed and waits for
  // the disk. When that fails, the volume stays open. After a failed read or write the mark stays:
  // a change that failed may have left storage that no record holds, which the next open looks for.
  void Close() override;

  // Writes back the header and the tables; Sync also waits for the disk. The embedded files' data
  // is written back by their own Flush or by the main cache's FlushAll.
  void Flush() override;

  // Forgets what the embedded files hold that is not written back, so that nothing that relies on
  // it can be written after it. For a volume that is given up after a flush failed.
  void DiscardEmbeddedBlocks() noexcept;

  // Moves segments from the end into holes, and cuts the file. Nothing happens when it is closed.
  void Compact();
  // A further step after Compact, for which volumes of this format have nothing to do.
  void CompactMore() {}

  KRN_VolumeOwner* GetOwner() const { return mOwner; }
  KRN_ByteOrder GetByteOrder() const { return mHeader.GetByteOrder(); }
  bool IsForeign() const { return GetByteOrder() == KRN_ByteOrder::Foreign; }
  // Whether the latest first Open found that the volume had not been closed.
  bool WasFoundOpen() const { return mFoundOpen; }
  // Whether it is accepted, and not read-only.
  bool IsWritable() const { return mAccepted && !IsReadOnly(); }
  // Keeps the open mark at Close, for this open of the volume, and of its owner's others: values
  // may be stored in another volume than the records that name them.
  void NoteFailure();

  // All zero before the first Open. The versions, the digest and the structure flag are the
  // database's to change, after which it calls WriteHeader.
  KRN_DataFileHeader& GetHeader() { return mHeader; }
  const KRN_DataFileHeader& GetHeader() const { return mHeader; }
  // The header reaches the file with the next flush.
  void WriteHeader() { mHeaderChanged = true; }

  uint32_t GetSegmentSize() const { return mHeader.segmentSize; }
  // The identifiers of the embedded files, in the order of the files table.
  std::vector<KRN_FileID> ListFiles() const;

  // Whether the file's chain of segments, as the open found it, is sound and as long as the file's
  // length needs: no circle, no segment of another chain, none outside the data segments. Each
  // fault appends a line to `details` that calls the file `name`. A file that does not exist is
  // sound.
  bool DiagnoseChain(KRN_FileID id, std::string_view name, std::string& details) const;
  // The name by which the diagnosis calls a file, or none for a file that it passes over.
  using FileNamer = std::function<std::optional<std::string>(KRN_FileID)>;
  // DiagnoseChain for every file that `name` names, in the order of the files table.
  bool DiagnoseChains(const FileNamer& name, std::string& details) const;
  // Whether every data segment that is taken is in a chain. Otherwise appends a minor line to
  // `details` that counts those that are not.
  bool DiagnoseUnheldSegments(std::string& details) const;
  // Whether the file exists and its chain can be read through, to the end of its length.
  bool CanRead(KRN_FileID id) const;

 private:
  friend class KRN_EmbededFile;
  friend class KRN_FilesTableEmb;

  // Life cycle.
  void Format(uint32_t segmentSize, uint8_t storageMode, uint8_t byteOrderMark);
  void OpenStorage();
  void LoadHeader();
  void LoadAllocationTable();
  void LoadFilesTable();
  void NoticeWidenedTable();
  void ConvertOldLayout();
  void DeleteTemporaryFiles();
  void ReclaimUnheldSegments();
  void FreeSegmentsPastLengths();
  void StoreTables();
  void StoreTablesAfter(uint32_t file);
  bool MayWaitToStore(KRN_FileID id, uint64_t storesBefore) const;
  void TrimDeferredTail();
  void SetOpenMark(uint32_t mark);
  void Unload() noexcept;
  void RequireWritable() const;

  // The embedded file objects.
  void Register(KRN_EmbededFile& file);
  void Unregister(KRN_EmbededFile& file);
  // Gives a registered object another identifier.
  void ChangeObjectID(KRN_EmbededFile& file, KRN_FileID id) noexcept;
  void UpdateOpenFiles();

  // The embedded files, each named by the index of its record.
  uint32_t FindFile(KRN_FileID id) const;  // 0 when there is none
  uint32_t GetSoundFile(KRN_FileID id) const;
  uint64_t GetFileLength(uint32_t file) const;
  void AddFile(KRN_FileID id);
  void RemoveFile(uint32_t file);
  void RenameFile(uint32_t file, KRN_FileID id);
  void SetFileLength(uint32_t file, uint64_t length);
  void ReadFromFile(uint32_t file, uint64_t position, MutableByteSpan buffer);
  void WriteToFile(uint32_t file, uint64_t position, ByteSpan bytes);
  void GrowFile(uint32_t file, uint64_t position, ByteSpan bytes);
  void UpdateRecord(uint32_t file, uint64_t length);
  void UpdateOwnRecord();
  void StoreShrunkTables();

  // Segments.
  uint64_t SegmentOffset(uint32_t segment) const;
  uint32_t SegmentsFor(uint64_t length) const;
  uint32_t GetEntriesPerSegment() const { return GetSegmentSize() / sizeof(uint32_t); }
  uint64_t GetRoom(uint32_t file) const;
  template <class Transfer>
  void ForEachRun(uint32_t file, uint64_t position, uint64_t size, Transfer transfer);
  void ReadExactly(uint64_t offset, MutableByteSpan buffer);
  void WriteSegments(uint32_t file, uint64_t position, ByteSpan bytes);
  void ZeroSegments(uint32_t file, uint64_t from, uint64_t to);
  void ReserveSegments(uint32_t file, uint64_t length);
  void AppendSegments(uint32_t file, uint32_t count);
  void SetSegmentCount(uint32_t count);
  void GrowAllocationTable();
  void CopySegment(uint32_t source, uint32_t destination);
  void RelinkSegment(uint32_t source, uint32_t destination);
  void TrimFreeTail();

  KRN_VolumeOwner* mOwner;
  KRN_DataFileHeader mHeader;
  bool mHeaderChanged = false;
  bool mFoundOpen = false;
  bool mFailed = false;
  bool mAccepted = false;  // whether the volume may be written
  uint16_t mFoundLayoutMark = 0;
  bool mWidened = false;  // since the first Open
  bool mKeepsFoundMarks = false;
  bool mTemporary = false;
  // The embedded file objects in the order of their registration, and by their identifiers. A
  // volume may have thousands, which come and go one by one.
  std::list<KRN_EmbededFile*> mFileObjects;
  std::unordered_multimap<uint64_t, KRN_EmbededFile*> mFileObjectsByID;
  std::unique_ptr<KRN_AllocationTable> mAllocation;  // these two only while the volume is open
  std::unique_ptr<KRN_FilesTableEmb> mFilesTable;
  // Temporary files, by their records, that were added since the tables were last stored, and of
  // which no stored table knows: see StoreTablesAfter.
  std::set<uint32_t> mUnstoredFiles;
  // Counts the stores of the tables and the growths of the allocation table.
  uint64_t mStoreCount = 0;
  bool mTailWaits = false;  // whether a free tail waits to be cut at the next flush
};

}  // namespace korrindel

// A page file keeps pages of one size in an order of their own, in which pages can be inserted and
// removed anywhere:
//
//   0            the header, and an area that belongs to the kind of file
//   data start   physical pages 1 to I: the inventory (inventory_page.h)
//   ...          physical pages I + 1 to N: the data pages
//
// A page's logical number is its place in that order, and the inventory maps it to the physical
// number. A new page goes to the end of the file, and the last page fills the hole of a removed
// one. So no page is ever free, and the two orders drift apart until Defragment rewrites the file.
//
// Inserting or removing a page first does what can fail without harm, then changes the counts and
// the inventory in memory, and stores them last. After a full disk, the page is therefore either in
// or out, and the next change, flush or close stores what is pending. The cache writes a new page
// before the inventory that names it, and a full disk can let the one through and not the other:
// the recovery at open therefore cuts a file back to the pages that its inventory names, if those
// are its first data pages and the pages after them are named by no entry (CutUnnamedPages). The
// stored copy of a removed last page stays, as such a page, until the move into the hole and the
// inventory are written back (KRN_File::CutLater); only then is it zeroed and cut off.

#pragma once

#include <cstdint>
#include <span>

#include "kernel/page/inventory_page.h"
#include "kernel/volume/embeded_file.h"

namespace korrindel {

class KRN_PhysicalPage;

// A kind of page file supplies the header and the page object. Its destructor unloads that object.
class KRN_PageFile : public KRN_EmbededFile {
 public:
  // Chooses the error codes for damage.
  enum class Kind : uint8_t { Index, VarChar };

  // Makes a closed file of one empty inventory page, with the header that WriteHeader writes and
  // zeros elsewhere. Nothing happens when the file exists.
  void Create() override;

  // Loads the header and the inventory, unless they are loaded. When they make no sense (a missing
  // key is one cause), the file stays closed and unchanged: IndexCorrupted or CorruptedVarChar.
  void Open() override;
  // The last Close writes a dirty header to the cache and unpins the current page. What is loaded
  // stays, and the current page stays current.
  void Close() override;
  void Flush() override;
  // Cuts off the data pages that a loaded file holds past those that its inventory names, which a
  // new page leaves when the inventory never reached the disk.
  void CutUnnamedPages();

  // Also forgets the current page and, when the file is closed, all that is loaded.
  void SetEncryption(Cipher encryption, Cipher decryption) override;

  // False until the first Open, and again after Create, Delete and Reset.
  bool IsLoaded() const { return mInventoryPageCount != 0; }
  // Forgets all that is loaded, and the cached blocks without writing them back.
  virtual void Reset();

  Kind GetKind() const { return mKind; }
  uint32_t GetPageSize() const { return mPageSize; }
  uint32_t GetDataStart() const { return mDataStart; }
  uint32_t GetPageCount() const { return mPageCount; }
  uint16_t GetInventoryPageCount() const { return mInventoryPageCount; }
  uint32_t GetLogicalPageCount() const { return mPageCount - mInventoryPageCount; }
  uint64_t GetPageOffset(uint32_t physical) const {
    return mDataStart + uint64_t{physical - 1} * mPageSize;
  }

  // The header and the inventory.
  uint64_t GetNamingEnd() const override { return GetPageOffset(mInventoryPageCount + 1U); }

  KRN_InventoryPage& GetInventory() { return mInventory; }
  const KRN_InventoryPage& GetInventory() const { return mInventory; }
  // The one window through which the pages are read and changed.
  virtual KRN_PhysicalPage& GetPage() = 0;

  // The header is written by the next Flush or last Close.
  void MarkHeaderDirty() { mHeaderDirty = true; }

  // Removes a logical page with its entry, and leaves no page current. To insert one, call
  // KRN_PhysicalPage::AppendPage and then KRN_InventoryPage::InsertEntry.
  void RemovePage(uint32_t logical);

  // Puts the pages in logical order, unless the degree of fragmentation is 0. The file stays open
  // as often as it was. After a failure it is as it was.
  void Defragment();

 protected:
  // What every header holds.
  struct Geometry {
    uint16_t inventoryPageCount;
    uint32_t pageSize;
  };

  // `pageSize` is that of a new file.
  KRN_PageFile(KRN_DataFile& volume, KRN_FileID id, Kind kind, uint32_t dataStart,
               uint32_t pageSize);

  // Read and write the header at position 0. The file is at least as long as its data start.
  virtual Geometry ReadHeader() = 0;
  virtual void WriteHeader() = 0;

  // For a kind that keeps something about each physical page elsewhere. The first tells of one page
  // that has moved, and leaves storing to StorePending. The second tells that all have moved: page
  // firstPage + i was oldPages[i].
  virtual void MovePage(uint32_t /*from*/, uint32_t /*to*/) {}
  virtual void ReorderPages(uint32_t /*firstPage*/, std::span<const uint32_t> /*oldPages*/) {}

  // Writes to the cache what has changed in memory only.
  virtual void StorePending();

  void ResetState() override;
  void CutStorage(uint64_t length) override;
  [[noreturn]] void ThrowCorrupted() const;

 private:
  friend class KRN_InventoryPage;
  friend class KRN_PageOptimiser;
  friend class KRN_PhysicalPage;

  void Load();
  void Unload();

  void AddPage();
  void RemoveLastInventoryPage();
  void RelocatePage(uint32_t from, uint32_t to);
  void RemoveLastPage();

  const Kind mKind;
  const uint32_t mDataStart;
  const uint32_t mNewFilePageSize;
  uint32_t mPageSize;
  uint32_t mPageCount = 0;
  uint16_t mInventoryPageCount = 0;
  bool mHeaderDirty = false;
  KRN_InventoryPage mInventory;
};

}  // namespace korrindel

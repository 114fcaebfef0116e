// The window through which one page of a page file is read and changed in place.
//
// The current page lies in a pinned cache block and, on a foreign volume, in native byte order.
// Any call that reaches the cache can undo either: the block may move, be written back or be
// released. The object hears of that, converts the page back when it must, and makes it ready again
// the next time its bytes are asked for. So there is one rule: after any call that may reach the
// cache, ask for the bytes again, and keep offsets instead of pointers.

#pragma once

#include <cstdint>
#include <vector>

#include "kernel/base/types.h"
#include "kernel/cache/block.h"

namespace korrindel {

class KRN_PageFile;

class KRN_PhysicalPage : private KRN_BlockLocker {
 public:
  // `headerSize` bytes at the start of every page are the kind's page header.
  explicit KRN_PhysicalPage(KRN_PageFile& file, uint16_t headerSize = 0)
      : mFile(file), mHeaderSize(headerSize) {}
  KRN_PhysicalPage(const KRN_PhysicalPage&) = delete;
  KRN_PhysicalPage& operator=(const KRN_PhysicalPage&) = delete;
  // Cannot convert the page any more: a kind that converts unloads it before this runs.
  virtual ~KRN_PhysicalPage();

  KRN_PageFile& GetPageFile() const { return mFile; }
  uint16_t GetHeaderSize() const { return mHeaderSize; }
  // The physical number; 0 for none. It follows the page when that is moved.
  uint32_t GetCurrentPage() const { return mCurrentPage; }

  // Makes a page current, and returns false when it was already. A kind that numbers its pages
  // logically overrides these three. The page is read when its bytes are first asked for.
  virtual bool LoadPage(uint32_t page);
  virtual bool IsCurrentPage(uint32_t page) const { return page == mCurrentPage; }
  virtual void Unload();
  bool GoToPage(uint32_t page) { return LoadPage(page); }

  // Adds a page of zeros to the end of the file, makes it current and returns its physical number.
  uint32_t AppendPage();

  // The bytes of the current page. Edit marks the page modified first; whoever changes it through
  // GetData calls SetModified before the next call that may reach the cache.
  uint8_t* GetData() { return mData ? mData : MakeReady(); }
  uint8_t* Edit() {
    if (!mModified) SetModified();
    return mData;
  }
  void SetModified();

  // Whether NoteSound was told of the current page while its bytes were as they are in the cache
  // now, so that a kind which checks the numbers of a page before it trusts them need do so only
  // once: a change of the bytes, or a new reading of them, ends it.
  bool IsKnownSound();
  void NoteSound();

  // Asks the processor to fetch the bytes of another page into its own caches while this one is
  // read, for a scan that comes to it soon. Only a page that lies in the block pinned for this one
  // is fetched; the cache does nothing, and nothing else changes.
  void Prefetch(uint32_t page) const;

  // Puts the page in stored form and unpins it. It stays current.
  void Release();

  // Where the key that is searched for lies: before the current page (negative), inside it (0) or
  // after it (positive).
  virtual int CompareKey() { return 0; }
  // Goes to the page from `low` to `high` that holds that key; else to the last one that lies
  // before the key; else to `low`.
  void BinarySearch(uint32_t low, uint32_t high);

 protected:
  // On a foreign volume, these convert the numbers of a page to native order and back. The first
  // may refuse a damaged page, before it changes anything. The second must not fail, and neither
  // may use the cache.
  virtual void SwapAfterRead(MutableByteSpan /*page*/) {}
  virtual void SwapBeforeWrite(MutableByteSpan /*page*/) {}

  // Sees a page in native order before its first use since it became current, unless it was just
  // appended, and may refuse it. It must not use the cache.
  virtual void OnLoad(ByteSpan /*page*/) {}

 private:
  friend class KRN_PageFile;

  void OnBlockEvent(KRN_BlockEvent event, KRN_Block& block) override;

  uint8_t* MakeReady();
  void Pin(uint64_t offset, bool appending);
  void Leave();
  MutableByteSpan GetPinnedBytes() const;

  KRN_PageFile& mFile;
  std::vector<uint64_t> mSoundStamps;  // by physical page: the block's stamp that NoteSound saw
  KRN_Block* mBlock = nullptr;         // pinned; it may still be that of the page before
  uint8_t* mData = nullptr;            // null until the current page is ready for use
  uint32_t mCurrentPage = 0;
  const uint16_t mHeaderSize;
  bool mSwapped = false;   // the block holds the page of a foreign volume in native order
  bool mChecked = false;   // OnLoad has accepted the page
  bool mModified = false;  // the page is ready, and its block knows that all of it is dirty
};

}  // namespace korrindel

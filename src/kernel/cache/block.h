// A cached piece of a file, and the interface of those who pin one.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace korrindel {

class KRN_Block;
class KRN_File;

// Blocks start and end at multiples of this, and files are enciphered in pieces of this size.
inline constexpr uint32_t kChunkSize = 1024;

// `value` rounded to a multiple of `unit`.
constexpr uint64_t RoundDown(uint64_t value, uint64_t unit) { return value - value % unit; }
constexpr uint64_t RoundUp(uint64_t value, uint64_t unit) {
  return RoundDown(value + unit - 1, unit);
}

// The order in which a cache writes files back. Before a block of one kind reaches the storage,
// every dirty block of the kinds before it does, so that nothing stored names what is not.
enum class KRN_WriteOrder : uint8_t {
  StoreMaps,   // by which a store finds its own values, and which may name more than it holds
  Stores,      // of values that are named from elsewhere
  References,  // into the stores, and values of a fixed width
  Tables,      // the counts and bitmaps of records
  Indexes,     // which name records
};

enum class KRN_BlockEvent : uint8_t {
  Moved = 1,        // the block's data has a new address
  Released = 2,     // the block is about to go: bring it into stored form and forget it
  WritingBack = 3,  // the block is about to be written: bring it into stored form
};

class KRN_BlockLocker {
 public:
  // Called in the middle of the cache's work. It must not fail, and of the cache it may use only
  // the block itself and KRN_Cache::MarkBlockDirty.
  virtual void OnBlockEvent(KRN_BlockEvent event, KRN_Block& block) = 0;

 protected:
  ~KRN_BlockLocker() = default;
};

// A block holds the file's bytes from its position on, and zeros past the file's end.
//
// The object is the handle: it stays where it is while the data moves. Any call that reaches the
// cache, for any file, may move the data, and may release the block unless it is pinned. When all
// blocks are pinned, a pinned one is released too.
class KRN_Block {
 public:
  uint64_t GetPosition() const { return mPosition; }
  uint32_t GetCapacity() const { return mCapacity; }
  uint64_t GetEnd() const { return mPosition + mCapacity; }

  // Whether the `size` bytes at a position of the file lie in this block. False for no bytes.
  bool Holds(uint64_t position, size_t size = 1) const {
    const uint64_t offset = position - mPosition;
    return offset < mCapacity && size - 1 < mCapacity - offset;
  }

  uint8_t* GetData() const { return mData; }
  // The address of a position of the file that the block holds.
  uint8_t* At(uint64_t position) const { return mData + (position - mPosition); }

  bool IsDirty() const { return mDirtyTo != 0; }

  // Tells apart every state of every block's bytes: it changes whenever they are loaded or marked
  // dirty, and no two blocks share one. What has checked the bytes once may keep the stamp, and
  // trust them as long as the block has it.
  uint64_t GetStamp() const { return mStamp; }

  // Pins the block. Nothing happens when it is pinned already.
  void Lock(KRN_BlockLocker& locker) {
    if (!mLocker) mLocker = &locker;
  }
  // Removes the pin, whoever holds it, and tells nobody.
  void Unlock() { mLocker = nullptr; }
  KRN_BlockLocker* GetLocker() const { return mLocker; }

 private:
  friend class KRN_Cache;
  friend class KRN_File;

  void WidenDirtyRange(uint64_t position, size_t size) {
    Restamp();
    const auto from = static_cast<uint32_t>(position - mPosition);
    mDirtyFrom = std::min(mDirtyFrom, from);
    mDirtyTo = std::max(mDirtyTo, from + static_cast<uint32_t>(size));
  }

  void Notify(KRN_BlockEvent event) {
    if (mLocker) mLocker->OnBlockEvent(event, *this);
  }

  void Restamp() { mStamp = ++sLastStamp; }

  static inline uint64_t sLastStamp = 0;

  uint64_t mPosition = 0;
  uint8_t* mData = nullptr;
  uint32_t mCapacity = 0;
  uint32_t mDirtyFrom = UINT32_MAX;
  uint32_t mDirtyTo = 0;
  uint32_t mDirtySlot = 0;  // its place in the file's list of dirty blocks
  KRN_Block* mOlder = nullptr;
  KRN_Block* mNewer = nullptr;
  KRN_BlockLocker* mLocker = nullptr;
  KRN_File* mFile = nullptr;
  uint64_t mStamp = 0;
};

}  // namespace korrindel

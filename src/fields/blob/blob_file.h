// A BLOB store keeps values of any length as chains of blocks of B bytes:
//
//   0                   u32 B, u32 the first deleted block, zeros
//   1024 + (n - 1) x B  block n: a header of 32 bytes (KRN_BLOBBlockHeader), then B - 32 of data
//
// A value is named by its first block, and has one even when it is empty. Every block of a chain
// but the last is full. Freed blocks go to a doubly linked list, from which new ones are taken
// first, and deleted blocks at the end of the file are cut off.
//
// An encrypted file grows to a multiple of 1024 bytes. What follows the last block that is in use
// or in the deleted list is such padding, and is no block.
//
// Nothing in the header is taken on trust: B is at least 128 (the smallest segment size of a
// field), and a store longer than its header holds at least one block, and without encryption
// nothing but whole blocks. Nor is a new block written over more than padding and one block of
// the crash before it, since those may be values whose blocks a damaged header hides.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/base/types.h"
#include "kernel/volume/embeded_file.h"

namespace korrindel {

class KRN_BitSet;

// Six u32 in this order, and eight zero bytes. A deleted block has only its two links.
struct KRN_BLOBBlockHeader {
  static constexpr uint32_t kSize = 32;

  uint32_t nextBlock = 0;
  uint32_t backLink = 0;  // the value's first block; in a deleted block, the one before it
  uint32_t index = 0;     // the place in the chain, from 1
  uint32_t bytesInBlock = 0;
  uint32_t storedLength = 0;    // these two only in a value's first block
  uint32_t originalLength = 0;  // before compression
};

// All operations but Create require the file to be open. Block 0 means "no value". An offset or a
// length beyond a value gives OffsetPastEnd, a block beyond the file EndOfFile, and other damage
// FieldError.
class KRN_BLOBFile final : public KRN_EmbededFile {
 public:
  // `blockSize` is that of a new file.
  KRN_BLOBFile(KRN_DataFile& volume, KRN_FileID id, uint32_t blockSize)
      : KRN_EmbededFile(volume, id), mNewFileBlockSize(blockSize), mBlockSize(blockSize) {
    SetWriteOrder(KRN_WriteOrder::Stores);
  }

  // Makes a closed store without blocks. Nothing happens when it exists.
  void Create() override;
  // A header that makes no sense leaves the file closed and unchanged, and gives FieldError.
  void Open() override;

  bool IsEmpty() const { return GetLength() <= kFirstBlockOffset; }
  uint32_t GetBlockSize() const { return mBlockSize; }
  uint32_t GetFirstDeletedBlock() const { return mFirstDeleted; }
  // The number of blocks in the file, padding excluded.
  uint32_t GetTotalBlockCount() const { return mTotalBlockCount; }
  // The number of blocks that a value of that length takes.
  uint32_t GetBlockCount(uint32_t length) const;

  // Writes bytes into a value, at most at its end, and returns its first block. With block 0 it
  // makes a new value. After a failure a new value is gone, and an old one is a sound chain that
  // holds a part of the change.
  uint32_t WriteValue(ByteSpan bytes, uint32_t firstBlock, uint32_t offset);
  // Fills the buffer. Going on from where the last access ended costs no walk along the chain.
  void ReadValue(MutableByteSpan buffer, uint32_t firstBlock, uint32_t offset);

  // Makes a value hold 88 zero bytes and then a file of the operating system, as WriteValue would.
  uint32_t ReadFromDiskFile(std::string_view path, uint32_t firstBlock);

  // Cuts the value, or extends it with zeros.
  void ResizeValue(uint32_t firstBlock, uint32_t length);
  void DeleteValue(uint32_t firstBlock);

  uint32_t GetStoredLength(uint32_t firstBlock);
  uint32_t GetOriginalLength(uint32_t firstBlock);
  void SetOriginalLength(uint32_t firstBlock, uint32_t length);

  // The first block that is not in use and has no back link; 0 when there is none.
  uint32_t FindFirstUnusedBlock();
  // Repairs the head and the back links of the deleted list, which format 393 did not keep. Only
  // the conversion of a database of that format calls it.
  void RepairDeletedList();
  // Makes the deleted list of every block that is not in `held`, the blocks of all chains: a
  // failure of the disk may have left blocks in no chain and not in the list, and a list that names
  // blocks of a chain.
  void FreeBlocksOutside(const KRN_BitSet& held);

  // These return whether they found no fault, and with `verbose` append a line for each to
  // `report`. They mark the blocks they pass in `visited`; one that all walks miss is an orphan.
  bool DiagnoseChain(std::string& report, bool verbose, uint32_t firstBlock, KRN_BitSet& visited);
  bool DiagnoseDeletedList(std::string& report, bool verbose, KRN_BitSet& visited);
  bool DiagnoseBlockBounds(std::string& report, bool verbose, uint32_t block) const;
  // Whether what follows the last block is no more than padding.
  bool DiagnoseLength(std::string& report) const;

 protected:
  using KRN_EmbededFile::GetStoredLength;
  void ResetState() override;

 private:
  static constexpr uint32_t kFirstBlockOffset = 1024;
  static constexpr uint32_t kMinBlockSize = 128;

  struct Block : KRN_BLOBBlockHeader {
    uint32_t number = 0;
  };

  // Where the latest access to a value ended.
  struct Bookmark {
    uint32_t firstBlock = 0;
    uint32_t block = 0;
    uint32_t index = 0;
  };

  // Blocks.
  uint32_t GetDataSize() const { return mBlockSize - KRN_BLOBBlockHeader::kSize; }
  uint64_t OffsetOf(uint32_t block) const {
    return kFirstBlockOffset + uint64_t{block - 1} * mBlockSize;
  }
  uint64_t DataOffsetOf(uint32_t block) const {
    return OffsetOf(block) + KRN_BLOBBlockHeader::kSize;
  }
  Block ReadUnchecked(uint32_t number);
  Block ReadBlock(uint32_t number);
  void WriteBlock(const Block& block);
  void WriteZeros(uint64_t position, uint64_t count);
  bool FitsBlockSize(uint32_t blockSize) const;
  void AdoptNewFileBlockSize();
  uint32_t GetWholeBlockCount() const;
  void CountBlocks();
  // The bytes after the last block that is in use or in the deleted list.
  uint64_t GetUncountedLength() const;
  bool IsUncountedTailSound() const;

  // Whether the block holds what the stored length of its value puts in its place of the chain.
  bool DiagnoseBlockLength(std::string& report, bool verbose, const Block& block, uint32_t index,
                           uint32_t storedLength) const;

  // Chains.
  Block ReadChainBlock(uint32_t number, uint32_t firstBlock, uint32_t index);
  Block ReadFirstBlock(uint32_t firstBlock) { return ReadChainBlock(firstBlock, firstBlock, 1); }
  // The first block of a whole value, whose stored length fits its blocks: it fills the first one,
  // and goes on into another exactly when it is longer. FieldError otherwise.
  Block ReadValueStart(uint32_t firstBlock);
  Block ReadNextBlock(const Block& block);
  uint32_t CheckChain(Block block, uint32_t length);
  Block SeekOffset(const Block& first, uint32_t offset);
  uint32_t OffsetInBlock(const Block& block, uint32_t offset) const;
  void WriteChain(Block block, uint32_t& offset, ByteSpan bytes);
  void SetStoredLength(uint32_t firstBlock, uint32_t length);
  void ShrinkValue(const Block& first, uint32_t length);

  // Free space.
  Block AllocateBlock(const Block* previous, ByteSpan bytes);
  void FreeChain(Block block, uint32_t count);
  Block ReadDeletedBlock(uint32_t number);
  bool IsInDeletedList(const Block& block);
  void UnlinkDeleted(const Block& block);
  void SetFirstDeleted(uint32_t block);
  void TrimDeletedTail();

  const uint32_t mNewFileBlockSize;
  uint32_t mBlockSize;
  uint32_t mFirstDeleted = 0;
  uint32_t mTotalBlockCount = 0;
  Bookmark mBookmark;
};

}  // namespace korrindel

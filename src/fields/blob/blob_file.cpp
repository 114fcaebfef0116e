#include "fields/blob/blob_file.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"
#include "kernel/cache/block.h"
#include "kernel/file/file_win.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

constexpr uint64_t kBlockSizeOffset = 0;
constexpr uint64_t kFirstDeletedOffset = 4;

constexpr uint32_t kDiskFilePrefixSize = 88;
constexpr size_t kDiskFileChunkSize = size_t{64} * 1024;

constexpr std::array<uint8_t, 4096> kZeros{};

// The words of a block header, in stored order.
constexpr uint32_t KRN_BLOBBlockHeader::*kHeaderWords[] = {
    &KRN_BLOBBlockHeader::nextBlock,    &KRN_BLOBBlockHeader::backLink,
    &KRN_BLOBBlockHeader::index,        &KRN_BLOBBlockHeader::bytesInBlock,
    &KRN_BLOBBlockHeader::storedLength, &KRN_BLOBBlockHeader::originalLength};

// At most `count` zeros.
ByteSpan Zeros(uint64_t count) {
  return std::span(kZeros).first(std::min<uint64_t>(count, kZeros.size()));
}

[[noreturn]] void ThrowPastEnd() { throw xKRN_Exception(KRN_Error::OffsetPastEnd); }

// Splits off the first `limit` bytes, or all of them.
template <class Span>
Span TakeFront(Span& bytes, size_t limit) {
  const Span front = bytes.first(std::min(bytes.size(), limit));
  bytes = bytes.subspan(front.size());
  return front;
}

}  // namespace

// ---- Life cycle.

void KRN_BLOBFile::Create() {
  if (Exists()) return;
  if (mNewFileBlockSize <= KRN_BLOBBlockHeader::kSize) throw xKRN_FieldError();
  KRN_EmbededFile::Create();
  KRN_ScopeExit undo([this] { Delete(); });

  KRN_EmbededFile::Open();
  WriteZeros(0, kFirstBlockOffset);
  WriteNumber<uint32_t>(kBlockSizeOffset, mNewFileBlockSize);
  Flush();
  Close();
  undo.Disarm();
}

void KRN_BLOBFile::Open() {
  KRN_EmbededFile::Open();
  if (GetOpenCount() != 1) return;

  KRN_ScopeExit undo([this] { Close(); });
  const auto blockSize = ReadNumber<uint32_t>(kBlockSizeOffset);
  if (!FitsBlockSize(blockSize)) throw xKRN_FieldError();
  mBlockSize = blockSize;
  mFirstDeleted = ReadNumber<uint32_t>(kFirstDeletedOffset);
  CountBlocks();
  undo.Disarm();
}

bool KRN_BLOBFile::FitsBlockSize(uint32_t blockSize) const {
  if (blockSize < kMinBlockSize) return false;
  if (IsEmpty()) return true;
  const uint64_t blocks = GetLength() - kFirstBlockOffset;
  return blockSize <= blocks && (GetEncryption() || blocks % blockSize == 0);
}

uint64_t KRN_BLOBFile::GetUncountedLength() const {
  return IsEmpty() ? 0 : GetLength() - std::min(GetLength(), OffsetOf(mTotalBlockCount + 1));
}

bool KRN_BLOBFile::IsUncountedTailSound() const {
  // An encrypted file is padded to whole chunks, and a block whose header a crash kept from the
  // disk counts as padding too.
  const uint64_t padding = GetEncryption() ? kChunkSize - 1 : 0;
  return GetUncountedLength() <= std::max<uint64_t>(padding, mBlockSize);
}

void KRN_BLOBFile::ResetState() {
  KRN_EmbededFile::ResetState();
  mBlockSize = mNewFileBlockSize;
  mFirstDeleted = 0;
  mTotalBlockCount = 0;
  mBookmark = {};
}

// ---- Values.

uint32_t KRN_BLOBFile::GetBlockCount(uint32_t length) const {
  return length == 0 ? 1 : (length - 1) / GetDataSize() + 1;
}

uint32_t KRN_BLOBFile::WriteValue(ByteSpan bytes, uint32_t firstBlock, uint32_t offset) {
  if (bytes.size() > UINT32_MAX - offset) ThrowPastEnd();

  if (firstBlock == 0) {
    if (offset != 0) ThrowPastEnd();
    if (IsEmpty()) AdoptNewFileBlockSize();
    const auto length = static_cast<uint32_t>(bytes.size());
    const Block first = AllocateBlock(nullptr, TakeFront(bytes, GetDataSize()));
    KRN_ScopeExit undo([&] {
      const Block written = ReadFirstBlock(first.number);
      FreeChain(written, CheckChain(written, length));
    });
    offset = first.bytesInBlock;
    WriteChain(first, offset, bytes);
    SetStoredLength(first.number, length);
    undo.Disarm();
    return first.number;
  }

  const Block first = ReadValueStart(firstBlock);
  if (offset > first.storedLength) ThrowPastEnd();
  // Also after a failure, the length is that of what the chain holds.
  KRN_ScopeExit recordLength([&] {
    if (offset > first.storedLength) SetStoredLength(firstBlock, offset);
  });
  WriteChain(SeekOffset(first, offset), offset, bytes);
  recordLength.RunNow();
  return firstBlock;
}

void KRN_BLOBFile::ReadValue(MutableByteSpan buffer, uint32_t firstBlock, uint32_t offset) {
  if (firstBlock == 0) return;
  const Block first = ReadValueStart(firstBlock);
  if (offset > first.storedLength || buffer.size() > first.storedLength - offset) ThrowPastEnd();

  Block block = SeekOffset(first, offset);
  for (uint32_t start = OffsetInBlock(block, offset);; start = 0) {
    const MutableByteSpan piece = TakeFront(buffer, block.bytesInBlock - start);
    if (!piece.empty()) ReadFrom(DataOffsetOf(block.number) + start, piece);
    if (buffer.empty()) break;
    block = ReadNextBlock(block);
  }
  mBookmark = {firstBlock, block.number, block.index};
}

uint32_t KRN_BLOBFile::ReadFromDiskFile(std::string_view path, uint32_t firstBlock) {
  KRN_FileWin source(path);
  const KRN_FileCloser open(source);
  if (source.GetLength() > UINT32_MAX - kDiskFilePrefixSize) ThrowPastEnd();

  const uint32_t value = WriteValue(Zeros(kDiskFilePrefixSize), firstBlock, 0);
  KRN_ScopeExit undo([&] {
    if (firstBlock == 0) DeleteValue(value);
  });
  std::vector<uint8_t> chunk(kDiskFileChunkSize);
  uint32_t length = kDiskFilePrefixSize;
  while (const size_t count = source.ReadAt(chunk, length - kDiskFilePrefixSize)) {
    WriteValue(std::span(chunk).first(count), value, length);
    length += static_cast<uint32_t>(count);
  }
  ResizeValue(value, length);
  undo.Disarm();
  return value;
}

void KRN_BLOBFile::ResizeValue(uint32_t firstBlock, uint32_t length) {
  if (firstBlock == 0) return;
  const Block first = ReadValueStart(firstBlock);
  if (length < first.storedLength) ShrinkValue(first, length);
  for (uint32_t end = first.storedLength; end < length;) {
    const ByteSpan zeros = Zeros(length - end);
    WriteValue(zeros, firstBlock, end);
    end += static_cast<uint32_t>(zeros.size());
  }
}

void KRN_BLOBFile::ShrinkValue(const Block& first, uint32_t length) {
  Block last = SeekOffset(first, length);
  const uint32_t count = CheckChain(last, first.storedLength);
  const Block rest =
      count > 1 ? ReadChainBlock(last.nextBlock, last.backLink, last.index + 1) : Block{};
  last.bytesInBlock = OffsetInBlock(last, length);
  last.nextBlock = 0;
  WriteBlock(last);
  SetStoredLength(first.number, length);
  if (count > 1) FreeChain(rest, count - 1);
}

void KRN_BLOBFile::DeleteValue(uint32_t firstBlock) {
  if (firstBlock == 0) return;
  const Block first = ReadValueStart(firstBlock);
  FreeChain(first, CheckChain(first, first.storedLength));
}

uint32_t KRN_BLOBFile::GetStoredLength(uint32_t firstBlock) {
  if (firstBlock == 0) return 0;
  const uint32_t length = ReadValueStart(firstBlock).storedLength;
  // Callers make room for that many bytes.
  if (GetBlockCount(length) > mTotalBlockCount) throw xKRN_FieldError();
  return length;
}

uint32_t KRN_BLOBFile::GetOriginalLength(uint32_t firstBlock) {
  return firstBlock != 0 ? ReadFirstBlock(firstBlock).originalLength : 0;
}

void KRN_BLOBFile::SetStoredLength(uint32_t firstBlock, uint32_t length) {
  Block first = ReadFirstBlock(firstBlock);
  first.storedLength = length;
  WriteBlock(first);
}

void KRN_BLOBFile::SetOriginalLength(uint32_t firstBlock, uint32_t length) {
  if (firstBlock == 0) return;
  Block first = ReadFirstBlock(firstBlock);
  first.originalLength = length;
  WriteBlock(first);
}

// ---- Chains.

// Since the index rises with every step, no walk that reads its blocks here can run in a circle.
KRN_BLOBFile::Block KRN_BLOBFile::ReadChainBlock(uint32_t number, uint32_t firstBlock,
                                                 uint32_t index) {
  const Block block = ReadBlock(number);
  if (block.index != index || block.backLink != firstBlock || block.bytesInBlock > GetDataSize()) {
    throw xKRN_FieldError();
  }
  return block;
}

KRN_BLOBFile::Block KRN_BLOBFile::ReadValueStart(uint32_t firstBlock) {
  const Block first = ReadFirstBlock(firstBlock);
  const bool goesOn = first.storedLength > GetDataSize();
  if (first.bytesInBlock != std::min(first.storedLength, GetDataSize()) ||
      (first.nextBlock != 0) != goesOn) {
    throw xKRN_FieldError();
  }
  return first;
}

KRN_BLOBFile::Block KRN_BLOBFile::ReadNextBlock(const Block& block) {
  if (block.nextBlock == 0 || block.bytesInBlock < GetDataSize()) ThrowPastEnd();
  return ReadChainBlock(block.nextBlock, block.backLink, block.index + 1);
}

// The number of blocks of a value of that length, from `block` on. Counting them before they are
// freed finds damage before anything changes.
uint32_t KRN_BLOBFile::CheckChain(Block block, uint32_t length) {
  uint32_t count = 1;
  for (; block.nextBlock != 0 && block.index < GetBlockCount(length); ++count) {
    block = ReadChainBlock(block.nextBlock, block.backLink, block.index + 1);
  }
  return count;
}

// The block that holds the byte before `offset`, or the first one.
KRN_BLOBFile::Block KRN_BLOBFile::SeekOffset(const Block& first, uint32_t offset) {
  const uint32_t index = GetBlockCount(offset);
  Block block = first;
  if (mBookmark.firstBlock == first.number && mBookmark.index <= index) {
    block = ReadChainBlock(mBookmark.block, first.number, mBookmark.index);
  }
  while (block.index < index) block = ReadNextBlock(block);
  return block;
}

uint32_t KRN_BLOBFile::OffsetInBlock(const Block& block, uint32_t offset) const {
  const uint32_t start = offset - (block.index - 1) * GetDataSize();
  if (start > block.bytesInBlock) ThrowPastEnd();
  return start;
}

// Writes from `offset` on, which lies in `block` and follows what the chain has taken.
void KRN_BLOBFile::WriteChain(Block block, uint32_t& offset, ByteSpan bytes) {
  while (!bytes.empty()) {
    const uint32_t start = OffsetInBlock(block, offset) % GetDataSize();
    const bool isBeyond = offset == uint64_t{block.index} * GetDataSize();
    const ByteSpan piece = TakeFront(bytes, GetDataSize() - start);
    const auto size = static_cast<uint32_t>(piece.size());

    if (isBeyond && block.nextBlock == 0) {
      block = AllocateBlock(&block, piece);
    } else {
      if (isBeyond) block = ReadNextBlock(block);
      WriteTo(DataOffsetOf(block.number) + start, piece);
      if (start + size > block.bytesInBlock) {
        block.bytesInBlock = start + size;
        WriteBlock(block);
      }
    }
    offset += size;
  }
  mBookmark = {block.backLink, block.number, block.index};
}

// ---- Free space.

// Makes a block that holds `bytes` and follows `previous`, or starts a value. It is linked last, so
// that a failure leaves the chain as it was.
KRN_BLOBFile::Block KRN_BLOBFile::AllocateBlock(const Block* previous, ByteSpan bytes) {
  const bool isReused = mFirstDeleted != 0;
  // A new block would go over blocks that the store does not count, which may hold values.
  if (!isReused && !IsUncountedTailSound()) throw xKRN_FieldError();
  Block block;
  block.number = isReused ? mFirstDeleted : mTotalBlockCount + 1;
  block.backLink = previous ? previous->backLink : block.number;
  block.index = previous ? previous->index + 1 : 1;
  block.bytesInBlock = static_cast<uint32_t>(bytes.size());

  if (isReused) {
    const Block deleted = ReadDeletedBlock(block.number);
    WriteTo(DataOffsetOf(block.number), bytes);
    UnlinkDeleted(deleted);
  } else {
    // Until its header is written, a new block counts as padding.
    KRN_ScopeExit undo([this] { TrimDeletedTail(); });
    WriteTo(DataOffsetOf(block.number), bytes);
    WriteZeros(DataOffsetOf(block.number) + bytes.size(), GetDataSize() - bytes.size());
    undo.Disarm();
  }
  WriteBlock(block);
  if (!isReused) ++mTotalBlockCount;

  if (previous) WriteNumber<uint32_t>(OffsetOf(previous->number), block.number);
  return block;
}

// Puts `count` blocks of a chain, from `block` on and in their order, before those of the deleted
// list. Each is read before the one before it is freed, so that no list of them is needed: a value
// is let go of without taking memory, also while memory runs out.
void KRN_BLOBFile::FreeChain(Block block, uint32_t count) {
  Block oldHead = mFirstDeleted != 0 ? ReadDeletedBlock(mFirstDeleted) : Block{};

  mBookmark = {};
  const uint32_t head = block.number;
  uint32_t previous = 0;
  for (uint32_t left = count; left > 0; --left) {
    const uint32_t number = block.number;
    if (left > 1) block = ReadChainBlock(block.nextBlock, block.backLink, block.index + 1);
    Block freed;
    freed.number = number;
    freed.backLink = previous;
    freed.nextBlock = left > 1 ? block.number : mFirstDeleted;
    WriteBlock(freed);
    previous = number;
  }
  if (oldHead.number != 0) {
    oldHead.backLink = previous;
    WriteBlock(oldHead);
  }
  SetFirstDeleted(head);
  TrimDeletedTail();
}

// A list that names a block beyond the store is damaged, as one that names a block in use is.
KRN_BLOBFile::Block KRN_BLOBFile::ReadDeletedBlock(uint32_t number) {
  if (number > mTotalBlockCount) throw xKRN_FieldError();
  const Block block = ReadBlock(number);
  if (block.index != 0 || block.nextBlock == number) throw xKRN_FieldError();
  return block;
}

// A failure of the disk while a chain was freed can store its blocks in their deleted form, linked
// to each other and to the list, and not the header that puts them at its head. The last of them
// names a block of the list that does not name it back, so a block is taken for one of the list
// only when both of its neighbours name it.
bool KRN_BLOBFile::IsInDeletedList(const Block& block) {
  if (block.index != 0) return false;
  if (block.number == mFirstDeleted) return true;
  const auto namesBack = [&](uint32_t neighbour, uint32_t Block::*link) {
    return neighbour != 0 && neighbour <= mTotalBlockCount &&
           ReadBlock(neighbour).*link == block.number;
  };
  return namesBack(block.backLink, &Block::nextBlock) &&
         (block.nextBlock == 0 || namesBack(block.nextBlock, &Block::backLink));
}

void KRN_BLOBFile::UnlinkDeleted(const Block& block) {
  const bool isHead = block.number == mFirstDeleted;
  Block previous = isHead ? Block{} : ReadDeletedBlock(block.backLink);
  Block next = block.nextBlock != 0 ? ReadDeletedBlock(block.nextBlock) : Block{};
  previous.nextBlock = next.number;
  next.backLink = previous.number;

  if (isHead) {
    SetFirstDeleted(next.number);
  } else {
    WriteBlock(previous);
  }
  if (next.number != 0) WriteBlock(next);
}

void KRN_BLOBFile::SetFirstDeleted(uint32_t block) {
  WriteNumber<uint32_t>(kFirstDeletedOffset, block);
  mFirstDeleted = block;
}

void KRN_BLOBFile::TrimDeletedTail() {
  for (; mTotalBlockCount > 0; --mTotalBlockCount) {
    const Block last = ReadBlock(mTotalBlockCount);
    if (last.index != 0) break;
    if (IsInDeletedList(last)) UnlinkDeleted(last);
  }
  // The stored blocks stay until the flush that stores what no longer names them.
  if (const uint64_t end = OffsetOf(mTotalBlockCount + 1); end < GetLength()) CutLater(end);
}

uint32_t KRN_BLOBFile::FindFirstUnusedBlock() {
  for (uint32_t number = 1; number <= GetWholeBlockCount(); ++number) {
    const Block block = ReadUnchecked(number);
    if (block.index == 0 && block.backLink == 0) return number;
  }
  return 0;
}

void KRN_BLOBFile::RepairDeletedList() {
  // Without its back link, a deleted block at the end has passed for padding.
  KRN_ScopeExit recount([this] { CountBlocks(); });
  mTotalBlockCount = GetWholeBlockCount();
  if (mFirstDeleted > mTotalBlockCount) SetFirstDeleted(FindFirstUnusedBlock());

  std::vector<Block> list;
  for (uint32_t number = mFirstDeleted; number != 0; number = list.back().nextBlock) {
    if (list.size() == mTotalBlockCount) throw xKRN_FieldError();  // a circle
    list.push_back(ReadDeletedBlock(number));
  }
  uint32_t previous = 0;
  for (Block& block : list) {
    if (std::exchange(block.backLink, previous) != previous) WriteBlock(block);
    previous = block.number;
  }
  if (!list.empty()) TrimDeletedTail();
  recount.RunNow();
}

// The list is made anew: as stored, it may lack blocks that were freed and name blocks that were
// taken, since the header and the blocks reach the disk apart. Those at the end are cut off rather
// than listed, the others listed from the end, so that the next values take the first ones.
void KRN_BLOBFile::FreeBlocksOutside(const KRN_BitSet& held) {
  SetFirstDeleted(0);
  while (mTotalBlockCount > 0 && !held.Contains(mTotalBlockCount)) --mTotalBlockCount;
  if (const uint64_t end = OffsetOf(mTotalBlockCount + 1); end < GetLength()) SetLength(end);
  for (uint32_t number = mTotalBlockCount; number > 0; --number) {
    if (!held.Contains(number)) FreeChain(ReadBlock(number), 1);
  }
}

// ---- Blocks.

KRN_BLOBFile::Block KRN_BLOBFile::ReadUnchecked(uint32_t number) {
  std::array<uint8_t, KRN_BLOBBlockHeader::kSize> bytes{};
  ReadFrom(OffsetOf(number), bytes);
  Block block;
  block.number = number;
  for (size_t i = 0; i < std::size(kHeaderWords); ++i) {
    block.*kHeaderWords[i] = KRN_Load<uint32_t>(&bytes[i * sizeof(uint32_t)], GetByteOrder());
  }
  return block;
}

KRN_BLOBFile::Block KRN_BLOBFile::ReadBlock(uint32_t number) {
  if (number > mTotalBlockCount) throw xKRN_Exception(KRN_Error::EndOfFile);
  return ReadUnchecked(number);
}

void KRN_BLOBFile::WriteBlock(const Block& block) {
  std::array<uint8_t, KRN_BLOBBlockHeader::kSize> bytes{};
  for (size_t i = 0; i < std::size(kHeaderWords); ++i) {
    KRN_Store<uint32_t>(&bytes[i * sizeof(uint32_t)], block.*kHeaderWords[i], GetByteOrder());
  }
  WriteTo(OffsetOf(block.number), bytes);
}

void KRN_BLOBFile::WriteZeros(uint64_t position, uint64_t count) {
  for (uint64_t done = 0; done < count; done += kZeros.size()) {
    WriteTo(position + done, Zeros(count - done));
  }
}

// Which block size a store without blocks has matters to no value. One that is larger than the
// field's, which its header may claim after damage, would make every new value take that much.
void KRN_BLOBFile::AdoptNewFileBlockSize() {
  if (mBlockSize <= mNewFileBlockSize) return;
  WriteNumber<uint32_t>(kBlockSizeOffset, mNewFileBlockSize);
  mBlockSize = mNewFileBlockSize;
}

uint32_t KRN_BLOBFile::GetWholeBlockCount() const {
  const uint64_t blocks = IsEmpty() ? 0 : (GetLength() - kFirstBlockOffset) / mBlockSize;
  return static_cast<uint32_t>(std::min<uint64_t>(blocks, UINT32_MAX));
}

void KRN_BLOBFile::CountBlocks() {
  for (mTotalBlockCount = GetWholeBlockCount(); mTotalBlockCount > 0; --mTotalBlockCount) {
    const Block last = ReadBlock(mTotalBlockCount);
    if (last.index != 0 || IsInDeletedList(last)) break;
  }
}

}  // namespace korrindel

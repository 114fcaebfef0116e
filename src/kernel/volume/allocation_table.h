// A volume's allocation table has one 32-bit entry for each segment:
//
//   0            the segment is free, or lies past the end of the volume
//   its number   it is one of the table's own segments, 1 to T
//   0xFFFFFFFF   it is the last of its chain
//   another n    segment n is the next of its chain
//
// This is the table in memory. Beside the entries it keeps each file's chain as a vector and each
// segment's place in its chain, so that no operation has to walk or search.
//
// Extending, changing the segment count and appending a segment may need memory, and leave the
// table as it was when there is none. Freeing and moving segments need none, so that they can
// undo: the holes and their spare nodes are as many as the segments, and changed chunks are flags.

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "kernel/base/byte_order.h"

namespace korrindel {

class KRN_File;

class KRN_AllocationTable {
 public:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kLast = UINT32_MAX;

  // Files are named by the index of their record in the files table.
  struct Place {
    uint32_t file;
    uint32_t index;
  };

  // Where the walk of a damaged chain stopped.
  struct Damage {
    enum class Kind : uint8_t {
      LeavesDataSegments,  // `segment` is no data segment, or kFree
      MeetsItself,
      MeetsOtherChain,  // that of `otherFile`
    };
    Kind kind;
    uint32_t segment;   // that the walk did not take
    uint32_t previous;  // whose entry names it; 0 when the record does
    uint32_t otherFile = 0;
  };

  // `segmentCount` says how many segments the volume has, the table's own included.
  KRN_AllocationTable(std::vector<uint32_t> entries, uint32_t tableSegmentCount,
                      uint64_t segmentCount);

  // Follows a stored chain. A file is damaged when its chain leaves the data segments, or meets
  // itself, another chain or a free segment; it then keeps the segments before that point.
  void LoadChain(uint32_t file, uint32_t firstSegment);
  bool IsDamaged(uint32_t file) const { return mDamage.contains(file); }
  bool HasDamagedFiles() const { return !mDamage.empty(); }
  // Null for a file that is not damaged.
  const Damage* FindDamage(uint32_t file) const;
  // Whether segments past the end of the volume are in use.
  bool IsCutShort() const { return mCutShort; }

  std::span<const uint32_t> GetChain(uint32_t file) const { return mChains[file]; }
  uint32_t GetChainLength(uint32_t file) const;
  // Gives the file the lowest hole as its next segment. There must be a hole.
  void AppendSegment(uint32_t file);
  // Frees all but the first `kept` segments.
  void FreeChain(uint32_t file, uint32_t kept);
  // Puts a hole in the place of a segment in use, and returns that place unless it is in no chain.
  std::optional<Place> MoveSegment(uint32_t source, uint32_t hole);

  // How many segments the table can describe, and how many there are.
  uint32_t GetCapacity() const { return static_cast<uint32_t>(mEntries.size()); }
  uint32_t GetSegmentCount() const { return static_cast<uint32_t>(mPlaces.size()); }
  // Adds holes at the end, or drops them.
  void SetSegmentCount(uint32_t count);

  // The free segments inside the volume.
  const std::set<uint32_t>& GetHoles() const { return mHoles; }
  // The data segments that are taken and in no chain, as a crash leaves them between the taking of
  // a segment and the link to it, or between the cut of a chain and the freeing of its segments.
  uint32_t CountUnheldSegments() const;
  // Frees those, and returns how many.
  uint32_t FreeUnheldSegments() noexcept;
  uint32_t GetLastUsedSegment() const;

  // Adds `entryCount` free entries.
  void Extend(uint32_t entryCount);
  // Makes the segment after the table, which must be a hole, a part of it.
  void TakeNextSegment();

  // The steps in which changed entries reach the disk, so that a crash between any two writes
  // leaves each stored chain whole: a segment is taken before a chain links to it, and a chain is
  // cut before the segments past the cut are freed. The volume stores its header, which may count a
  // new table segment, between Take and Link, and its files table between Link and Cut, so that a
  // file's length never reaches past its stored chain.
  enum class Step : uint8_t {
    Take,  // a free segment gets an entry
    Link,  // an entry comes to name another segment
    Cut,   // an entry comes to end its chain
    Free,  // an entry is cleared
  };
  // Writes the entries that changed in the given step into the table that starts at `position`.
  void WriteChanges(KRN_File& volume, uint64_t position, KRN_ByteOrder order, Step step);

 private:
  static constexpr uint32_t kNoFile = UINT32_MAX;

  uint32_t ReadEntry(uint32_t segment) const { return mEntries[segment - 1]; }
  void WriteEntry(uint32_t segment, uint32_t value);
  Place& PlaceOf(uint32_t segment) { return mPlaces[segment - 1]; }
  std::vector<uint32_t>& ChainOf(uint32_t file);
  void Take(uint32_t hole, uint32_t entry, Place place) noexcept;
  void Release(uint32_t segment) noexcept;
  bool IsUnheld(uint32_t segment) const;
  void LayBySpareHoles(size_t count);
  void AddHole(uint32_t segment) noexcept;
  std::set<uint32_t>::iterator RemoveHole(std::set<uint32_t>::iterator hole) noexcept;

  static Step StepOf(uint32_t stored, uint32_t entry);

  std::vector<uint32_t> mEntries;
  std::vector<uint32_t> mStoredEntries;  // as the disk holds them
  uint32_t mTableSegmentCount;
  bool mCutShort = false;
  std::vector<Place> mPlaces;
  std::vector<std::vector<uint32_t>> mChains;
  std::map<uint32_t, Damage> mDamage;  // by file
  std::set<uint32_t> mHoles;
  // With the holes as many as the segments; the capacity suffices for all.
  std::vector<std::set<uint32_t>::node_type> mSpareHoles;
  // One for each chunk of entries, until all its steps are stored.
  std::vector<bool> mChangedChunks;
};

}  // namespace korrindel

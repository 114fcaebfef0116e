// Sets of record numbers, as searches, indexes, cursors and joins exchange them.
//
// A KRN_BitSet is dense and always ascending; a KRN_ArraySet is sparse and keeps the order it was
// given, which is how sorted results travel. "First" and "next" mean that order of the set.
//
// Loops over a whole set use ForEach or ForEachBatch, which make one virtual call for hundreds of
// records. The iterator is for moving back and forth.

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

#include "kernel/base/types.h"

namespace korrindel {

// A position in a set. The set must outlive it and keep its size meanwhile.
class KRN_SetIterator {
 public:
  virtual ~KRN_SetIterator() = default;

  // The record at the position: a member, after a move that returned true.
  virtual RecID GetCurrent() const = 0;

  // Each move returns false when there is no such member.
  virtual bool First() = 0;
  virtual bool Last() = 0;
  virtual bool Next() = 0;
  virtual bool Prev() = 0;
  // `n` counts from 1. After a failure GetCurrent gives 0.
  virtual bool MoveToNth(uint32_t n) = 0;

  // The same moves, giving the member or 0.
  RecID FirstItem() { return First() ? GetCurrent() : kNoRecord; }
  RecID LastItem() { return Last() ? GetCurrent() : kNoRecord; }
  RecID NextItem() { return Next() ? GetCurrent() : kNoRecord; }
  RecID PrevItem() { return Prev() ? GetCurrent() : kNoRecord; }
};

class KRN_Set {
 public:
  // The most members that a batch holds.
  static constexpr size_t kBatchSize = 1024;

  virtual ~KRN_Set() = default;

  virtual bool IsEmpty() const { return GetCount() == 0; }
  // A bit set counts its whole bitmap: ask once, not for every row.
  virtual uint32_t GetCount() const = 0;
  virtual bool Contains(RecID record) const = 0;
  virtual std::unique_ptr<KRN_SetIterator> MakeIterator() const = 0;

  // Calls visit(RecID) for each member in order. A visitor that returns bool stops the walk with
  // false; the result says whether the walk reached the end. The set must not change meanwhile.
  template <class Visitor>
  bool ForEach(Visitor&& visit) const {
    return ForEachBatch([&](std::span<const RecID> batch) {
      for (const RecID record : batch) {
        if (!Visit(visit, record)) return false;
      }
      return true;
    });
  }

  // The same with visit(std::span<const RecID>), which gets the members in non-empty batches.
  template <class Visitor>
  bool ForEachBatch(Visitor&& visit) const {
    // Left as it is: a batch is written before it is read, and clearing 4 KB would cost a small
    // set more than its walk.
    std::array<RecID, kBatchSize> buffer;
    uint32_t position = 0;
    for (auto batch = ReadBatch(position, buffer); !batch.empty();
         batch = ReadBatch(position, buffer)) {
      if (!Visit(visit, batch)) return false;
    }
    return true;
  }

  // The next members, at most as many as `buffer` holds; none at the end. They lie in the buffer or
  // in the set. `position` is the set's own bookmark: start with 0 and hand it back unchanged.
  virtual std::span<const RecID> ReadBatch(uint32_t& position, std::span<RecID> buffer) const = 0;

 private:
  template <class Visitor, class Argument>
  static bool Visit(Visitor& visit, Argument argument) {
    if constexpr (std::is_void_v<decltype(visit(argument))>) {
      visit(argument);
      return true;
    } else {
      return visit(argument);
    }
  }
};

}  // namespace korrindel

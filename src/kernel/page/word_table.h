#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korrindel {

class KRN_EmbededFile;

// A copy in memory of the 32-bit words that a file holds from some position on. A change is made in
// memory, where it cannot fail half-way, and then stored. If that fails, it stays pending and the
// next Store writes it.
class KRN_WordTable {
 public:
  explicit KRN_WordTable(uint64_t position) : mPosition(position) {}

  void Load(KRN_EmbededFile& file, size_t count);
  // Writes the changed words through the cache.
  void Store(KRN_EmbededFile& file);
  bool HasChanges() const { return mChangedFrom < mChangedTo; }

  size_t GetCount() const { return mWords.size(); }
  std::span<const uint32_t> GetWords() const { return mWords; }
  uint32_t operator[](size_t index) const { return mWords[index]; }

  // Lends the words [from, to) for a change. The table grows with zeros to hold them.
  std::span<uint32_t> Edit(size_t from, size_t to);
  void Set(size_t index, uint32_t word) { Edit(index, index + 1).front() = word; }

  // Follows the file, which has gained zeros or lost words.
  void Resize(size_t count);

 private:
  void ForgetChanges();

  uint64_t mPosition;
  std::vector<uint32_t> mWords;
  size_t mChangedFrom = SIZE_MAX;
  size_t mChangedTo = 0;
};

}  // namespace korrindel

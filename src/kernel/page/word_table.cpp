/*
 * Holds file words in memory and tracks one range, mChangedFrom to mChangedTo, that covers the
 * pending changes. Edit widens the range and Store writes all of it, unchanged words in between
 * included. Load and a completed Store reset it.
 */
#include "kernel/page/word_table.h"

#include <algorithm>

#include "kernel/volume/embeded_file.h"

namespace korrindel {

void KRN_WordTable::Load(KRN_EmbededFile& file, size_t count) {
  std::vector<uint32_t> words(count);
  // A failed read leaves the old words and their pending changes, as mWords is replaced only
  // afterwards.
  if (count != 0) file.ReadFrom(mPosition, AsMutableBytes(words));
  if (file.IsForeign()) KRN_SwapInPlace<uint32_t>(words.data(), count);
  mWords = std::move(words);
  ForgetChanges();
}

void KRN_WordTable::Store(KRN_EmbededFile& file) {
  if (!HasChanges()) return;
  std::span<uint32_t> changed(&mWords[mChangedFrom], mChangedTo - mChangedFrom);
  std::vector<uint32_t> reversed;
  if (file.IsForeign()) {
    // The copy is swapped, not the table, whose words must stay in native order.
    reversed.assign(changed.begin(), changed.end());
    KRN_SwapInPlace<uint32_t>(reversed.data(), reversed.size());
    changed = reversed;
  }
  file.WriteTo(mPosition + mChangedFrom * sizeof(uint32_t), AsMutableBytes(changed));
  ForgetChanges();
}

std::span<uint32_t> KRN_WordTable::Edit(size_t from, size_t to) {
  if (to > mWords.size()) mWords.resize(to);
  mChangedFrom = std::min(mChangedFrom, from);
  mChangedTo = std::max(mChangedTo, to);
  return std::span(mWords).subspan(from, to - from);
}

void KRN_WordTable::Resize(size_t count) {
  mWords.resize(count);
  mChangedTo = std::min(mChangedTo, count);
  if (!HasChanges()) ForgetChanges();
}

void KRN_WordTable::ForgetChanges() {
  // These values are neutral to the min and max in Edit, so the next change sets both ends.
  mChangedFrom = SIZE_MAX;
  mChangedTo = 0;
}

}  // namespace korrindel

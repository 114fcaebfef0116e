#include "index/page/string_page.h"

namespace korrindel {

// Stepping over an entry is far cheaper than comparing it, so they are listed and then halved.
uint32_t KRN_StringPage::FindKeyEntry(const KRN_CountedView& page) {
  const uint32_t last = page.GetLastKeyEntry();
  const int order = CompareTargetWith(page.GetKey(last));
  if (order >= 0) return order == 0 ? last : page.GetKeysAreaSize();

  const uint32_t count = page.GetKeyCount();
  if (mEntries.size() < count) mEntries.resize(count);
  for (uint32_t i = 0, entry = 0; i < count; ++i, entry = page.NextKeyEntry(entry)) {
    mEntries[i] = entry;
  }
  return mEntries[LowerBound(
      0, count - 1, [&](uint32_t i) { return CompareTargetWith(page.GetKey(mEntries[i])) > 0; })];
}

}  // namespace korrindel

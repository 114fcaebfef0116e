// The page of a string index: a counted page whose keys are a length byte and a text.

#pragma once

#include <cstdint>
#include <vector>

#include "index/page/counted_page.h"

namespace korrindel {

class KRN_StringPage final : public KRN_CountedPage {
 public:
  using KRN_CountedPage::KRN_CountedPage;

 private:
  uint32_t FindKeyEntry(const KRN_CountedView& page) override;

  std::vector<uint32_t> mEntries;  // kept for its memory only
};

}  // namespace korrindel

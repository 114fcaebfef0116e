#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/base/task.h"

namespace korrindel {

class KRN_EmbededFile;
class KRN_PageFile;

// Rewrites a page file so that its data pages lie in logical order. It fills a temporary copy in
// the same volume, which takes the file's place only when it is complete and the task was not
// stopped. The file stays open as often as it was.
class KRN_PageOptimiser final : public KRN_Task {
 public:
  explicit KRN_PageOptimiser(KRN_PageFile& file) : KRN_Task("Page defragmentation"), mFile(file) {}

  void Run() override;

 private:
  std::vector<uint32_t> ListPages() const;
  void Fill(KRN_EmbededFile& copy, std::span<const uint32_t> pages);
  void SwapIn(KRN_EmbededFile& copy, std::span<const uint32_t> pages);

  KRN_PageFile& mFile;
};

}  // namespace korrindel

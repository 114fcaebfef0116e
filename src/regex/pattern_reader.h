#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "regex/regex.h"

namespace korrindel {

// The compiler's position in the pattern. It never reads beyond the end. To look ahead, read from a
// copy.
class RGX_PatternReader {
 public:
  explicit RGX_PatternReader(std::string_view pattern) : mRest(pattern) {}

  // Sets the table through which Read folds; null while case matters.
  void SetTranslate(const RGX_TranslateTable* translate) { mTranslate = translate; }
  bool Folding() const { return mTranslate != nullptr; }
  uint8_t Fold(uint8_t byte) const { return Folding() ? (*mTranslate)[byte] : byte; }

  bool AtEnd() const { return mRest.empty(); }
  bool LookingAt(std::string_view text) const { return mRest.starts_with(text); }
  bool NextIsOneOf(std::string_view bytes) const;
  // Passes over the next byte if it is this one.
  bool Accept(char byte);

  // The next byte, folded or as it stands. At the end they fail with kRegexPrematureEnd.
  uint8_t Read() { return Fold(ReadRaw()); }
  uint8_t ReadRaw();

  // Passes the next occurrence of a byte. Without one, goes to the end and returns false.
  bool SkipPast(char byte);

  // Reads all the digits that follow, if any. Their value stops growing at `ceiling`.
  std::optional<uint32_t> ScanDecimal(uint32_t ceiling);
  // Reads up to three digits. None gives 0.
  uint32_t ScanOctal();
  // Reads up to two digits, of which 'x' is one with the value 0. None gives 0.
  uint8_t ScanHex();

 private:
  uint32_t Scan(std::string_view digits, uint32_t base, int maximum);

  std::string_view mRest;
  const RGX_TranslateTable* mTranslate = nullptr;
};

// The control byte that a letter stands for after a backslash. Other bytes stand for themselves.
uint8_t RGX_EscapeChar(uint8_t byte);

}  // namespace korrindel

#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>

namespace korrindel::bench {

// A digest of rows, whatever their order. It is made while the clock runs, so it has to be cheap.
class Answer {
 public:
  // Has only so many bytes of each text count, and its length.
  void LimitTexts(size_t length) { mTextLimit = length; }

  void Add(int64_t number) {
    mRow = (mRow + static_cast<uint64_t>(number) + 1) * 0x9E3779B97F4A7C15;
    mRow ^= mRow >> 32;
  }
  // By its bits: the sides compute a fraction such as an average in the same way, rounding once.
  void AddDouble(double number) { Add(std::bit_cast<int64_t>(number)); }
  // Mixed in otherwise than a number or a text.
  void AddNull() {
    mRow = (mRow ^ 0x5BD1E995) * 0xC2B2AE3D27D4EB4F;
    mRow ^= mRow >> 29;
  }
  void Add(std::string_view text) {
    const size_t hash = std::hash<std::string_view>()(text.substr(0, mTextLimit));
    Add(static_cast<int64_t>(hash + text.size()));
  }
  void EndRow() {
    mSum += mRow;
    mRow = 0;
  }

  bool operator==(const Answer&) const = default;

 private:
  size_t mTextLimit = std::string_view::npos;
  uint64_t mRow = 0;
  uint64_t mSum = 0;
};

}  // namespace korrindel::bench

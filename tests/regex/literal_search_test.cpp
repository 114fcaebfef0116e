#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "regex/literal_search.h"

namespace korrindel {
namespace {

// The first position from `from` on at which the literal is alike with the text.
size_t CompareEverywhere(RGX_Bytes literal, RGX_Bytes text, size_t from,
                         const RGX_TranslateTable* translate) {
  for (size_t position = from; position < text.size(); ++position) {
    if (RGX_MatchLiteralAt(literal, text, position, translate) != kRegexNowhere) return position;
  }
  return kRegexNowhere;
}

// Literals of 1 to 20 bytes, exactly and through a table where a byte is alike with one other, with
// two others, or with none, in texts of up to five words and of up to a dozen steps of the widest
// lanes, by words and by each of the machine's lanes: every start, hits at every place of a word or
// step and across its edges, at the very end of the text, and bytes whose high bit or low bits
// alone tell them apart.
TEST(LiteralFinder, EveryWayFindsWhatComparingAtEveryPositionFinds) {
  RGX_TranslateTable table{};
  std::iota(table.begin(), table.end(), uint8_t{0});
  table['A'] = 'a';
  table[0x80] = 0x00;
  table['B'] = table[0x7F] = 'b';
  const std::vector<uint8_t> alphabet = {'a', 'a', 'A', 'b', 'B', 0x7F, 0x80, 0x00, 0x01, 0xFE};
  std::mt19937 random(3);
  const auto pick = [&](size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) byte = alphabet[random() % alphabet.size()];
    return bytes;
  };
  for (int round = 0; round < 4000 && !HasFailure(); ++round) {
    const std::vector<uint8_t> literal = pick(1 + (round % 7 == 0 ? random() % 20 : random() % 4));
    std::vector<uint8_t> text = pick(round % 3 == 0 ? random() % 400 : random() % 41);
    if (text.size() >= literal.size() && random() % 2 == 0) {
      std::ranges::copy(literal, text.begin() + random() % (text.size() - literal.size() + 1));
    }
    for (const RGX_TranslateTable* translate :
         {static_cast<RGX_TranslateTable*>(nullptr), &table}) {
      std::vector<size_t> expected;
      for (size_t from = 0; from <= text.size(); ++from) {
        expected.push_back(CompareEverywhere(literal, text, from, translate));
      }
      for (const RGX_Lanes lanes : {RGX_Lanes::Words, RGX_Lanes::Sse2, RGX_Lanes::Avx2}) {
        const RGX_LiteralFinder finder(literal, translate, lanes);
        for (size_t from = 0; from <= text.size(); ++from) {
          ASSERT_EQ(finder.Find(text, from), expected[from])
              << "round " << round << " from " << from << " lanes " << static_cast<int>(lanes)
              << (translate ? " through the table" : "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace korrindel

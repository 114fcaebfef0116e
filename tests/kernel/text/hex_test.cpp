/*
 * Checks the hex dump writer and the reader that turns a dump back into bytes. Counting supplies
 * runs whose dump can be told at sight, and the round trip hands the writer's text straight to the
 * reader.
 */
#include "kernel/text/hex.h"

#include <gtest/gtest.h>

#include <numeric>

namespace korrindel {
namespace {

std::vector<uint8_t> Counting(size_t count) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

TEST(Hex, DumpsHaveSixteenPairsToALine) {
  EXPECT_EQ(KRN_HexDump({}, true, 1), "");
  EXPECT_EQ(KRN_HexDump(Counting(17)), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n10");
  // The text column starts after room for sixteen pairs of three characters: 48 less the 9 used
  // here leaves 39 spaces.
  EXPECT_EQ(KRN_HexDump(AsBytes("AB\n"), true, 1),
            "\t\t41 42 0A " + std::string(39, ' ') + "\tAB.");
}

TEST(Hex, DumpsReadBack) {
  for (const size_t count : {0, 1, 16, 17, 256}) {
    EXPECT_EQ(KRN_HexToBytes(KRN_HexDump(Counting(count), false, 2)), Counting(count));
  }
  EXPECT_EQ(KRN_HexToBytes("\r\n fe,aB \n"), (std::vector<uint8_t>{0xFE, 0xAB}));
}

TEST(Hex, MalformedTextGivesNothing) {
  for (const std::string_view text :
       {"4", "41 4", "41 4 ", "4G", "G4", "4142", "41a42", "41,,42"}) {
    // The heap copy has no terminator, so a memory checker can see a read past the end.
    const std::vector<char> exact(text.begin(), text.end());
    EXPECT_EQ(KRN_HexToBytes({exact.data(), exact.size()}), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace korrindel

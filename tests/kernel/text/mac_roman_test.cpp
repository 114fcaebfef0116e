/*
 * Checks the byte tables between the Mac and Windows character sets against ICU. Each of the 256
 * bytes is converted, compared with its entry in kOddPairs or else with ICU's answer, and
 * converted back in place. Coming back unchanged proves that no two Mac bytes share a Windows
 * byte.
 */
#include "kernel/text/mac_roman.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <map>

namespace korrindel {
namespace {

// The Mac bytes that do not follow the published character sets, with their Windows bytes.
const std::map<int, int> kOddPairs = {
    {0xAD, 0x8D}, {0xB0, 0x90}, {0xB2, 0x8F}, {0xB3, 0x8E}, {0xB6, 0xF0}, {0xB7, 0xDD},
    {0xB8, 0xDE}, {0xB9, 0xFE}, {0xBA, 0x8A}, {0xBD, 0xFD}, {0xC3, 0xAF}, {0xC5, 0xBC},
    {0xC6, 0xD0}, {0xD0, 0xAD}, {0xD7, 0xD7}, {0xDA, 0x9E}, {0xDB, 0xA4}, {0xDE, 0x80},
    {0xDF, 0x81}, {0xF0, 0x9D}, {0xF5, 0xA6}, {0xF8, 0x96}, {0xF9, 0x9A}, {0xFA, 0xB2},
    {0xFB, 0xBE}, {0xFD, 0xBD}, {0xFE, 0xB3}, {0xFF, 0xB9},
};

int PublishedWindowsByte(int macByte) {
  const auto mac = static_cast<char>(macByte);
  char windows[4] = {};
  UErrorCode status = U_ZERO_ERROR;
  ucnv_convert("windows-1252", "macintosh", windows, sizeof windows, &mac, 1, &status);
  // A failed conversion gives -1, which equals no byte, so the comparison fails instead of passing
  // on a leftover zero.
  return U_SUCCESS(status) ? static_cast<uint8_t>(windows[0]) : -1;
}

TEST(MacRoman, EveryByteKeepsItsCharacterOrItsOddPairAndComesBack) {
  for (int byte = 0; byte < 256; ++byte) {
    const uint8_t mac[] = {static_cast<uint8_t>(byte)};
    uint8_t converted[1];
    KRN_ConvertMacToWin(mac, converted);
    EXPECT_EQ(converted[0],
              kOddPairs.contains(byte) ? kOddPairs.at(byte) : PublishedWindowsByte(byte));
    KRN_ConvertWinToMac(converted);
    EXPECT_EQ(converted[0], byte);
  }
}

}  // namespace
}  // namespace korrindel

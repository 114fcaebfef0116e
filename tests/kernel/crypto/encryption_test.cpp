/*
 * Checks the Blowfish cipher against known values, from the digits of pi that fill its tables to
 * whole blocks enciphered and deciphered again. The other tests fix the rules around it: how a
 * buffer is cut into blocks, when two ciphers count as equal, and which arguments give no cipher.
 * Nearly all of them obtain their cipher through one helper.
 */
#include "kernel/crypto/encryption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/crypto/pi.h"
#include "kernel/text/hex.h"

namespace korrindel {
namespace {

using enum KRN_CipherDirection;

KRN_SharedPtr<KRN_Encryption> Cipher(std::string_view key,
                                     KRN_CipherDirection direction = Encrypt) {
  return KRN_MakeEncryption(KRN_CipherAlgorithm::Blowfish, std::make_shared<KRN_EncryptionKey>(key),
                            direction);
}

TEST(Encryption, TheTablesStartAsTheDigitsOfPi) {
  // Blowfish takes 18 subkeys and four tables of 256 words, 1042 in all, from the fraction of pi;
  // checking the last word shows that precision holds to the end.
  const std::vector<uint32_t> pi = KRN_FractionOfPi(18 + 1024);
  EXPECT_EQ(pi.front(), 0x243F6A88u);
  EXPECT_EQ(pi.back(), 0x3AC372E6u);
}

TEST(Encryption, PublishedVectorsHoldInBothDirections) {
  // Keys are strings with a length, because a plain literal of zero bytes would convert to an
  // empty one.
  const struct {
    std::string key;
    std::string plain;
    const char* enciphered;
  } vectors[] = {
      {std::string(8, '\0'), std::string(8, '\0'), "4E F9 97 45 61 98 DD 78"},
      {std::string(8, '\xFF'), std::string(8, '\xFF'), "51 86 6F D5 B8 5E CB 8A"},
      {"abcdefghijklmnopqrstuvwxyz", "BLOWFISH", "32 4E D0 FE F4 13 A2 03"},
  };
  for (const auto& v : vectors) {
    std::vector<uint8_t> block(8);
    Cipher(v.key)->ProcessBlockTo(AsBytes(v.plain), block);
    EXPECT_EQ(KRN_HexDump(block), v.enciphered);
    Cipher(v.key, Decrypt)->ProcessBlock(block);
    EXPECT_EQ(AsText(block), v.plain);
  }
}

TEST(Encryption, BlocksStandAloneAndAShortTailStaysClear) {
  // Twenty bytes make two equal blocks, which encipher alike, and four bytes left over.
  std::string text = "BLOWFISHBLOWFISHtail";
  Cipher("key")->ProcessBuffer(AsMutableBytes(text));
  EXPECT_NE(text.substr(0, 8), "BLOWFISH");
  EXPECT_EQ(text.substr(0, 8), text.substr(8, 8));
  EXPECT_EQ(text.substr(16), "tail");
}

TEST(Encryption, TheKeyCheckTextIsAFixedBlockEnciphered) {
  // The published vector for this key and the block 01 23 45 67 89 AB CD EF.
  EXPECT_EQ(Cipher("\xFE\xDC\xBA\x98\x76\x54\x32\x10")->GetKeyCheckText(), "0ACEAB0FC6A0A28D");
  EXPECT_EQ(Cipher("key", Decrypt)->GetKeyCheckText(), "");
}

TEST(Encryption, CiphersAreEqualByDirectionAndTheFirst72KeyBytes) {
  // With 71 bytes in front, "a" is byte 72 and still counts, while the "b" of "ab" is byte 73 and
  // is ignored.
  const std::string start(71, 'k');
  EXPECT_TRUE(Cipher(start + "a")->Equals(*Cipher(start + "ab")));
  EXPECT_FALSE(Cipher(start + "a")->Equals(*Cipher(start + "b")));
  EXPECT_FALSE(Cipher("key")->Equals(*Cipher("key", Decrypt)));
}

TEST(Encryption, NoCipherComesOfAMissingKeyOrAnUnknownAlgorithm) {
  EXPECT_EQ(Cipher(""), nullptr);
  EXPECT_EQ(KRN_MakeEncryption(KRN_CipherAlgorithm::Blowfish, nullptr, Encrypt), nullptr);
  EXPECT_EQ(KRN_MakeEncryption(KRN_CipherAlgorithm{2}, std::make_shared<KRN_EncryptionKey>("key"),
                               Encrypt),
            nullptr);
}

}  // namespace
}  // namespace korrindel

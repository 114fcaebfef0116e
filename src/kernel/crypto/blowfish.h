// Blowfish, as published in 1993: a Feistel cipher of 16 rounds over two big-endian 32-bit halves.
//
// Its tables, 18 round keys and four boxes of 256 words, start as the fraction of pi. The key is
// folded into the round keys, over and over, so only its first 72 bytes count. Then the cipher
// replaces its own tables, two words at a time, by enciphering a running block. Deciphering is the
// same routine with the round keys reversed.

#pragma once

#include <array>
#include <cstdint>

#include "kernel/base/types.h"
#include "kernel/crypto/encryption.h"

namespace korrindel {

class KRN_Blowfish final : public KRN_Encryption {
 public:
  // Requires a key of at least one byte.
  KRN_Blowfish(ByteSpan key, KRN_CipherDirection direction);

  bool Equals(const KRN_Encryption& other) const override;
  uint32_t GetBlockSize() const override { return kBlockSize; }
  void ProcessBuffer(MutableByteSpan buffer) const override;

 private:
  static constexpr uint32_t kBlockSize = 8;
  static constexpr size_t kRounds = 16;
  static constexpr size_t kBoxSize = 256;

  struct Block {
    uint32_t left = 0;
    uint32_t right = 0;
  };

  uint32_t Scramble(uint32_t half) const;
  Block EncipherBlock(Block block) const;

  std::array<uint32_t, kRounds + 2> mRoundKeys{};
  std::array<uint32_t, 4 * kBoxSize> mBoxes{};
};

}  // namespace korrindel

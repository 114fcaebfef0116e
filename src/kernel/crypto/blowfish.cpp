/*
 * Builds the key's tables in the constructor and only reads them afterwards. Set-up and
 * ProcessBuffer share EncipherBlock, which calls Scramble in each round.
 */
#include "kernel/crypto/blowfish.h"

#include <algorithm>
#include <span>
#include <vector>

#include "kernel/base/byte_order.h"
#include "kernel/crypto/pi.h"

namespace korrindel {

KRN_Blowfish::KRN_Blowfish(ByteSpan key, KRN_CipherDirection direction)
    : KRN_Encryption(direction) {
  // Computed once for all objects: 18 + 1024 = 1042 words, the first 18 for the round keys.
  static const std::vector<uint32_t> pi = KRN_FractionOfPi(mRoundKeys.size() + mBoxes.size());
  std::copy_n(pi.begin(), mRoundKeys.size(), mRoundKeys.begin());
  std::copy_n(pi.begin() + std::ssize(mRoundKeys), mBoxes.size(), mBoxes.begin());

  for (size_t i = 0; i < 4 * mRoundKeys.size(); ++i) {
    // High byte first: with a 3-byte key, i = 5 puts key[2] into word 1, shifted left by 16.
    mRoundKeys[i / 4] ^= uint32_t{key[i % key.size()]} << (24 - i % 4 * 8);
  }

  Block running;
  for (const auto table : {std::span<uint32_t>(mRoundKeys), std::span<uint32_t>(mBoxes)}) {
    for (size_t i = 0; i < table.size(); i += 2) {
      // Each pass uses the words stored by the passes before it, so the order is fixed.
      running = EncipherBlock(running);
      table[i] = running.left;
      table[i + 1] = running.right;
    }
  }

  // Only now, since the set-up above enciphers for either direction.
  if (direction == KRN_CipherDirection::Decrypt) std::reverse(mRoundKeys.begin(), mRoundKeys.end());
  MakeKeyCheckText();
}

bool KRN_Blowfish::Equals(const KRN_Encryption& other) const {
  const auto* blowfish = dynamic_cast<const KRN_Blowfish*>(&other);
  return blowfish && blowfish->mRoundKeys == mRoundKeys;
}

void KRN_Blowfish::ProcessBuffer(MutableByteSpan buffer) const {
  for (; buffer.size() >= kBlockSize; buffer = buffer.subspan(kBlockSize)) {
    const Block result = EncipherBlock({KRN_Load<uint32_t>(buffer.data(), kBigEndian),
                                        KRN_Load<uint32_t>(&buffer[4], kBigEndian)});
    KRN_Store<uint32_t>(buffer.data(), result.left, kBigEndian);
    KRN_Store<uint32_t>(&buffer[4], result.right, kBigEndian);
  }
}

inline uint32_t KRN_Blowfish::Scramble(uint32_t half) const {
  // For a half of 0x01020304 the indexes are 1, 258, 515 and 772.
  const auto box = [&](size_t n) { return mBoxes[n * kBoxSize + (half >> (24 - n * 8) & 0xFF)]; };
  return ((box(0) + box(1)) ^ box(2)) + box(3);
}

inline KRN_Blowfish::Block KRN_Blowfish::EncipherBlock(Block block) const {
  block.left ^= mRoundKeys[0];
  for (size_t round = 1; round <= kRounds; round += 2) {
    block.right ^= Scramble(block.left) ^ mRoundKeys[round];
    block.left ^= Scramble(block.right) ^ mRoundKeys[round + 1];
  }
  // The rounds alternate the halves instead of swapping them, so the one swap comes here.
  return {block.right ^ mRoundKeys[kRounds + 1], block.left};
}

}  // namespace korrindel

/*
 * Makes ciphers from keys and supplies what they have in common, the single-block copy and the key
 * check text, on top of the derived class's ProcessBuffer.
 */
#include "kernel/crypto/encryption.h"

#include <array>
#include <cstring>
#include <memory>

#include "kernel/crypto/blowfish.h"
#include "kernel/text/hex.h"

namespace korrindel {

void KRN_Encryption::ProcessBlockTo(ByteSpan input, MutableByteSpan output) const {
  // Input and output may overlap, which memcpy would not allow.
  std::memmove(output.data(), input.data(), GetBlockSize());
  ProcessBlock(output);
}

void KRN_Encryption::MakeKeyCheckText() {
  if (mDirection == KRN_CipherDirection::Decrypt) return;
  // This block is file format, not a secret.
  std::array<uint8_t, 8> block = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  ProcessBuffer(block);
  for (const uint8_t byte : block) KRN_AppendHex(mKeyCheckText, byte);
}

KRN_SharedPtr<KRN_Encryption> KRN_MakeEncryption(KRN_CipherAlgorithm algorithm,
                                                 const KRN_SharedPtr<const KRN_EncryptionKey>& key,
                                                 KRN_CipherDirection direction) {
  // An empty key must stop here, because the Blowfish constructor takes remainders by the key's
  // size.
  if (algorithm != KRN_CipherAlgorithm::Blowfish || !key || key->GetBytes().empty()) return nullptr;
  return std::make_shared<KRN_Blowfish>(key->GetBytes(), direction);
}

}  // namespace korrindel

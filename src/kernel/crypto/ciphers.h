#pragma once

#include "kernel/crypto/encryption.h"

namespace korrindel {

// The two directions of one key. Both are null for "not encrypted".
struct KRN_Ciphers {
  // None for a missing or empty key.
  static KRN_Ciphers FromKey(const KRN_SharedPtr<const KRN_EncryptionKey>& key) {
    using enum KRN_CipherDirection;
    return {KRN_MakeEncryption(KRN_CipherAlgorithm::Blowfish, key, Encrypt),
            KRN_MakeEncryption(KRN_CipherAlgorithm::Blowfish, key, Decrypt)};
  }

  explicit operator bool() const { return encryption != nullptr; }

  // Whether both are of one key, or both are none.
  bool SameKeyAs(const KRN_Ciphers& other) const {
    return decryption && other.decryption ? decryption->Equals(*other.decryption)
                                          : decryption == other.decryption;
  }
  // Whether the key is the one with this stored check text.
  bool Matches(std::string_view checkText) const {
    return encryption && encryption->GetKeyCheckText() == checkText;
  }

  KRN_SharedPtr<KRN_Encryption> encryption;
  KRN_SharedPtr<KRN_Encryption> decryption;
};

}  // namespace korrindel

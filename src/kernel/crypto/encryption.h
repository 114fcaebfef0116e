// Keys and ciphers.
//
// A cipher works on single blocks, without chaining or salt, and leaves a tail shorter than a block
// as it is. That is file format; docs/file-format.md says what it protects and what it does not.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/base/ownership.h"
#include "kernel/base/types.h"

namespace korrindel {

// The bytes of a user's key text.
class KRN_EncryptionKey {
 public:
  explicit KRN_EncryptionKey(std::string_view text) : mText(text) {}

  ByteSpan GetBytes() const { return AsBytes(mText); }

 private:
  std::string mText;
};

enum class KRN_CipherAlgorithm : uint8_t { Blowfish = 1 };
enum class KRN_CipherDirection : uint8_t { Encrypt, Decrypt };

// A cipher for one key and one direction. It never changes, and does not keep the key.
class KRN_Encryption {
 public:
  virtual ~KRN_Encryption() = default;

  KRN_CipherDirection GetDirection() const { return mDirection; }

  // Hexadecimal text that depends only on the key. It is stored with an encrypted item to tell the
  // right key from a wrong one. Empty for a deciphering object.
  const std::string& GetKeyCheckText() const { return mKeyCheckText; }

  // True for the same algorithm, key and direction.
  virtual bool Equals(const KRN_Encryption& other) const = 0;

  virtual uint32_t GetBlockSize() const = 0;

  // Enciphers or deciphers every whole block of the buffer in place.
  virtual void ProcessBuffer(MutableByteSpan buffer) const = 0;

  // The same for the first block alone. Input and output hold a block or more, and may coincide.
  void ProcessBlock(MutableByteSpan block) const { ProcessBuffer(block.first(GetBlockSize())); }
  void ProcessBlockTo(ByteSpan input, MutableByteSpan output) const;

 protected:
  explicit KRN_Encryption(KRN_CipherDirection direction) : mDirection(direction) {}

  // For the derived constructor to call once the cipher works.
  void MakeKeyCheckText();

 private:
  KRN_CipherDirection mDirection;
  std::string mKeyCheckText;
};

// Null, which means "not encrypted", for a missing or empty key or an unknown algorithm.
KRN_SharedPtr<KRN_Encryption> KRN_MakeEncryption(KRN_CipherAlgorithm algorithm,
                                                 const KRN_SharedPtr<const KRN_EncryptionKey>& key,
                                                 KRN_CipherDirection direction);

}  // namespace korrindel

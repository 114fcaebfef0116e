#include "sql/formula/cipher_functions.h"

#include <algorithm>
#include <utility>

#include "kernel/crypto/encryption.h"
#include "sql/formula/item_families.h"

namespace korrindel {
namespace {

// No field has more room. A larger limit is that of a function's argument, which has no buffer.
constexpr uint32_t kLargestBuffer = 0x10000;

class ENG_Item_Func_Cipher final : public ENG_Item_Func_String {
 public:
  ENG_Item_Func_Cipher(ENG_ItemList arguments, KRN_CipherDirection direction)
      : ENG_Item_Func_String(std::move(arguments)), mDirection(direction) {
    mLimitAltersText = true;
  }

 private:
  bool BuildText(const ENG_TextRequest& request, std::string& text) override {
    if (request.form == ENG_TextForm::Buffer) return BuildBuffer(request, text);
    return GetArgument(0).GetText(request, text) && Process(request.record, text);
  }

  bool BuildBuffer(const ENG_TextRequest& request, std::string& text) {
    const std::optional<size_t> length =
        GetArgument(0).GetBufferContents(request.record, request.limit, text);
    if (!length) return false;
    text.resize(std::max<size_t>(text.size(), GetBufferLength(request)));
    if (!Process(request.record, text)) return false;

    if (request.overhang) request.overhang->assign(text, *length);
    text.resize(*length);
    return true;
  }

  // 0 when the buffer is just as long as its contents.
  uint32_t GetBufferLength(const ENG_TextRequest& request) {
    if (request.limit <= kLargestBuffer) return request.limit;
    return HasFixedLength() ? std::min(GetLengthBound(kNoRecord), kLargestBuffer) : 0;
  }

  // False when there is no key.
  bool Process(RecID record, std::string& text) {
    std::string key;
    if (!GetArgument(1).GetText({record, ENG_TextForm::String}, key) || key.empty()) return false;
    if (key != mKey) {
      mCipher = KRN_MakeEncryption(KRN_CipherAlgorithm::Blowfish,
                                   std::make_shared<KRN_EncryptionKey>(key), mDirection);
      mKey = std::move(key);
    }
    mCipher->ProcessBuffer(AsMutableBytes(text));
    return true;
  }

  ENG_LengthKind ComputeLengthKind() override {
    return ENG_FixedIf(GetArgument(0).HasFixedLength());
  }
  uint32_t GetMaxLength(RecID record) override { return GetArgument(0).GetLengthBound(record); }

  KRN_CipherDirection mDirection;

  // Keying a cipher costs as much as 500 blocks, and the key seldom changes.
  std::string mKey;
  KRN_SharedPtr<KRN_Encryption> mCipher;
};

}  // namespace

ENG_ItemPtr ENG_MakeEncode(ENG_ItemList arguments) {
  return std::make_unique<ENG_Item_Func_Cipher>(std::move(arguments), KRN_CipherDirection::Encrypt);
}

ENG_ItemPtr ENG_MakeDecode(ENG_ItemList arguments) {
  return std::make_unique<ENG_Item_Func_Cipher>(std::move(arguments), KRN_CipherDirection::Decrypt);
}

}  // namespace korrindel

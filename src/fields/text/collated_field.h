#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fields/base_field.h"
#include "kernel/text/language.h"

namespace korrindel {

// What the String kinds and Text have in common: a language, and index keys that are the start of a
// text or one of its words. Search bounds are cut like the values, to the maximum length and to
// 255.
template <class Base>
class KRN_CollatedField : public Base {
 public:
  const KRN_Language* GetLanguage() const override { return mLanguage; }
  // Drops the index, whose order no longer holds.
  void SetLanguage(const KRN_Language& language, bool store);
  // An unknown name gives the default language.
  void SetLanguageByName(std::string_view name, bool store) {
    SetLanguage(KRN_GetLanguage(name), store);
  }

  void SetRawValue(KRN_Key key) override { this->SetString(KRN_PascalText(key)); }
  uint32_t GetRawLength(KRN_Key key) const override { return key[0] + 1U; }
  uint32_t GetMaxRawLength() const override { return kMaxKeyTextLength; }
  KRN_KeyDescriptor GetKeyByteFunction() const override { return {}; }
  int CompareRawValues(KRN_Key a, KRN_Key b) const override;

  std::optional<KRN_KeyBounds> MakeKeyBounds(const KRN_TextBounds& bounds, KRN_KeyBuffer& low,
                                             KRN_KeyBuffer& high) override;
  // The keys that start with `prefix`, built in the two buffers.
  KRN_KeyBounds MakePrefixBounds(std::string_view prefix, KRN_KeyBuffer& low,
                                 KRN_KeyBuffer& high) const;
  std::unique_ptr<KRN_BitSet> FindPrefix(std::string_view prefix) override;

  void LoadSchema(KRN_Schema& schema) override;

 protected:
  using Base::Base;
  KRN_CollatedField(KRN_MirrorTag tag, KRN_CollatedField& source)
      : Base(tag, source), mLanguage(source.mLanguage) {}

  void CopySettings(const KRN_BaseField& source) override;
  std::unique_ptr<KRN_SecondaryIndex> NewIndexObject(bool unique) override;

  KRN_Key MakeKey(std::string_view text, KRN_KeyBuffer& buffer) const;
  std::vector<std::string> MakeWordKeys(std::string_view text) const;

  static constexpr std::string_view kQuotes = "'\"";
  // Takes the text in front of the first quote off `text`.
  static std::string TakeUpToQuote(std::string_view& text);

  void StoreLanguage(RecID item);
  // The last item of the field's piece of an old structure stream. It is never used.
  static void WriteLanguageWord(KRN_FileStream& stream);
  static void SkipLanguageWord(KRN_FileStream& stream);

 private:
  const KRN_Language* mLanguage = &KRN_GetDefaultLanguage();
};

}  // namespace korrindel

#include "fields/text/collated_field.h"

#include <algorithm>

#include "fields/blob/blob_field.h"
#include "fields/column_reader.h"
#include "fields/text/word_list.h"
#include "index/secondary/index_kinds.h"
#include "kernel/database/schema.h"
#include "kernel/sets/bit_set.h"
#include "kernel/volume/file_stream.h"

namespace korrindel {

template <class Base>
void KRN_CollatedField<Base>::SetLanguage(const KRN_Language& language, bool store) {
  if (&language == mLanguage) return;
  if (this->IsIndexed()) this->DropIndex();
  mLanguage = &language;
  this->SpreadSettings();
  if (store) this->StoreProperty(KRN_SchemaKind::FieldLanguage, language.GetName());
}

template <class Base>
void KRN_CollatedField<Base>::CopySettings(const KRN_BaseField& source) {
  Base::CopySettings(source);
  mLanguage = source.GetLanguage();
}

template <class Base>
KRN_Key KRN_CollatedField<Base>::MakeKey(std::string_view text, KRN_KeyBuffer& buffer) const {
  KRN_CopyToPascalString(text, buffer, this->GetMaxLength());
  return buffer.data();
}

template <class Base>
std::vector<std::string> KRN_CollatedField<Base>::MakeWordKeys(std::string_view text) const {
  KRN_WordList list(text);
  list.Sort(*mLanguage);
  list.RemoveDuplicates();

  std::vector<std::string> keys;
  keys.reserve(list.GetWords().size());
  for (const std::string_view word : list.GetWords()) {
    keys.emplace_back(1, static_cast<char>(word.size())).append(word);
  }
  return keys;
}

template <class Base>
int KRN_CollatedField<Base>::CompareRawValues(KRN_Key a, KRN_Key b) const {
  return std::clamp(mLanguage->Compare(KRN_PascalText(a), KRN_PascalText(b)), -1, 1);
}

template <class Base>
std::optional<KRN_KeyBounds> KRN_CollatedField<Base>::MakeKeyBounds(const KRN_TextBounds& bounds,
                                                                    KRN_KeyBuffer& low,
                                                                    KRN_KeyBuffer& high) {
  const auto makeKey = [this](std::string_view text, KRN_KeyBuffer& key) {
    return MakeKey(text, key);
  };
  return bounds.Map(makeKey, low, high);
}

template <class Base>
KRN_KeyBounds KRN_CollatedField<Base>::MakePrefixBounds(std::string_view prefix, KRN_KeyBuffer& low,
                                                        KRN_KeyBuffer& high) const {
  const KRN_Key first = MakeKey(prefix, low);
  KRN_CopyToPascalString(mLanguage->MakeUpperKey(KRN_PascalText(first)), high);
  return {first, true, high.data(), true};
}

template <class Base>
std::unique_ptr<KRN_BitSet> KRN_CollatedField<Base>::FindPrefix(std::string_view prefix) {
  KRN_KeyBuffer low;
  KRN_KeyBuffer high;
  const KRN_KeyBounds bounds = MakePrefixBounds(prefix, low, high);
  std::unique_ptr<KRN_BitSet> found = this->FindRange(bounds);
  const std::string_view start = KRN_PascalText(bounds.low);
  const std::string_view keepingStart = mLanguage->FindKeepingStart(start);
  if (keepingStart.size() == start.size()) return found;

  // The texts that begin with the prefix but sort elsewhere begin with the shorter start; their
  // bytes tell them from its other texts.
  KRN_KeyBuffer wideLow;
  KRN_KeyBuffer wideHigh;
  const std::unique_ptr<KRN_BitSet> candidates = this->FindRange(
      keepingStart.empty() ? KRN_KeyBounds{} : MakePrefixBounds(keepingStart, wideLow, wideHigh));
  const bool byWords = this->IsIndexedByWords();
  const auto beginsWithStart = [&](KRN_BaseField& value) {
    if (byWords) {
      const auto words = static_cast<KRN_CollatedField&>(value).GetWordKeys();
      return std::ranges::any_of(words, [&](const std::string& key) {
        return mLanguage->BeginsWith(KRN_PascalText(AsBytes(key).data()), start);
      });
    }
    KRN_KeyBuffer buffer;
    const KRN_Key key = value.GetRawValue(buffer);
    return key && mLanguage->BeginsWith(KRN_PascalText(key), start);
  };
  KRN_ColumnReader reader(*this);
  candidates->ForEach([&](RecID record) {
    if (!found->Contains(record) && reader.Read(record, beginsWithStart)) found->SetBit(record);
  });
  return found;
}

template <class Base>
std::unique_ptr<KRN_SecondaryIndex> KRN_CollatedField<Base>::NewIndexObject(bool unique) {
  return std::make_unique<KRN_SXString>(this->GetFieldNumber(), *this, unique);
}

template <class Base>
std::string KRN_CollatedField<Base>::TakeUpToQuote(std::string_view& text) {
  std::string value(text.substr(0, text.find_first_of(kQuotes)));
  text.remove_prefix(value.size());
  return value;
}

template <class Base>
void KRN_CollatedField<Base>::LoadSchema(KRN_Schema& schema) {
  Base::LoadSchema(schema);
  // Some schemas hold a number here. Like any other unknown name, it gives the default.
  mLanguage =
      &KRN_GetLanguage(schema.GetPropertyValue(this->GetSchemaID(), KRN_SchemaKind::FieldLanguage));
}

template <class Base>
void KRN_CollatedField<Base>::StoreLanguage(RecID item) {
  this->GetSchema()->SetProperty(item, KRN_SchemaKind::FieldLanguage, mLanguage->GetName());
}

template <class Base>
void KRN_CollatedField<Base>::WriteLanguageWord(KRN_FileStream& stream) {
  stream.WriteValue<uint16_t>(0);
}

template <class Base>
void KRN_CollatedField<Base>::SkipLanguageWord(KRN_FileStream& stream) {
  stream.ReadValue<uint16_t>();
}

template class KRN_CollatedField<KRN_BaseField>;
template class KRN_CollatedField<BF_BLOB>;

}  // namespace korrindel

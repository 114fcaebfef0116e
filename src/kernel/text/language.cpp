#include "kernel/text/language.h"

#include <deque>

#include "kernel/base/error.h"
#include "platform/collator.h"

namespace korrindel {
namespace {

struct LanguageEntry {
  std::string_view name;
  uint32_t id;  // the language in the low half, its variant in the high half
  const char* locale;
  int codePage;  // 1252 for a language that has none of its own
};

constexpr LanguageEntry kLanguages[] = {
    {"Afrikaans", 54, "af", 1252},
    {"Albanian", 28, "sq", 1250},
    {"Arabic", 1, "ar", 1256},
    {"Armenian", 43, "hy", 1252},
    {"Bangladesh", 69, "bn", 1252},
    {"Basque", 45, "eu", 1252},
    {"Byelorussian", 35, "be", 1251},
    {"Bulgarian", 2, "bg", 1251},
    {"Catalan", 3, "ca", 1252},
    {"Chinese", 4, "zh", 936},
    {"Croatian", 26, "hr", 1250},
    {"Czech", 5, "cs", 1250},
    {"Danish", 6, "da", 1252},
    {"Dutch", 19, "nl", 1252},
    {"English", 9, "en", 1252},
    {"Estonian", 37, "et", 1257},
    {"Farsi", 41, "fa", 1256},
    {"Finnish", 11, "fi", 1252},
    {"French", 12, "fr", 1252},
    {"French Canadian", 0x3000C, "fr_CA", 1252},
    {"German", 7, "de", 1252},
    {"Greek", 8, "el", 1253},
    {"Hebrew", 13, "he", 1255},
    {"Hindi", 57, "hi", 1252},
    {"Hungarian", 14, "hu", 1250},
    {"Icelandic", 15, "is", 1252},
    {"Indonesian", 33, "id", 1252},
    {"Italian", 16, "it", 1252},
    {"Japanese", 17, "ja", 932},
    {"Korean", 18, "ko", 949},
    {"Latvian", 38, "lv", 1257},
    {"Lithuanian", 39, "lt", 1257},
    {"Norwegian", 20, "nb", 1252},
    {"Polish", 21, "pl", 1250},
    {"Portuguese", 22, "pt", 1252},
    {"Romanian", 24, "ro", 1250},
    {"Russian", 25, "ru", 1251},
    {"Slovakian", 27, "sk", 1250},
    {"Slovenian", 36, "sl", 1250},
    {"Spanish", 10, "es", 1252},
    {"Swedish", 29, "sv", 1252},
    {"Simplified Chinese", 0x20004, "zh_Hans", 936},
    {"Thai", 30, "th", 874},
    {"Turkish", 31, "tr", 1254},
    {"Traditional Chinese", 0x10004, "zh_Hant", 950},
    {"Ukrainian", 34, "uk", 1251},
    {"Vietnamese", 42, "vi", 1258},
};

const LanguageEntry* FindEntry(std::string_view name) {
  for (const LanguageEntry& entry : kLanguages) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// The languages in use, other than the default. A deque never moves its elements.
std::deque<KRN_Language>& Registry() {
  static std::deque<KRN_Language> languages;
  return languages;
}

uint8_t FindHighestCharacter(const KRN_Language& language) {
  char highest = 0;
  for (int code = 1; code <= UINT8_MAX; ++code) {
    const auto c = static_cast<char>(code);
    if (language.Compare({&highest, 1}, {&c, 1}) < 0) highest = c;
  }
  return static_cast<uint8_t>(highest);
}

}  // namespace

KRN_Language::KRN_Language(std::string_view name) : mName(name), mId(KRN_LanguageIdByName(name)) {
  mHighest = FindHighestCharacter(*this);
}

KRN_Language::~KRN_Language() = default;

int KRN_Language::CompareLocale(std::string_view a, std::string_view b) const {
  if (!mCollator) {
    const LanguageEntry& entry = *FindEntry(mName);
    mCollator = platform::Collator::Open(entry.locale, entry.codePage);
    // Carrying on in some other order would damage the indexes.
    if (!mCollator) throw xKRN_Exception(KRN_Error::LanguageNotFound);
  }
  return mCollator->Compare(a, b);
}

std::string KRN_Language::MakeUpperKey(std::string_view prefix) const {
  std::string key(prefix);
  key.resize(kMaxKeyTextLength, static_cast<char>(mHighest));
  return key;
}

uint32_t KRN_LanguageIdByName(std::string_view name) {
  const LanguageEntry* entry = FindEntry(name);
  return entry ? entry->id : 0;
}

const KRN_Language& KRN_GetDefaultLanguage() {
  static const KRN_Language ascii("ASCII");
  return ascii;
}

const KRN_Language& KRN_GetLanguage(std::string_view name) {
  for (const KRN_Language& language : Registry()) {
    if (language.GetName() == name) return language;
  }
  return FindEntry(name) ? Registry().emplace_back(name) : KRN_GetDefaultLanguage();
}

void KRN_InitLanguages() { KRN_GetDefaultLanguage(); }

void KRN_DeleteLanguages() {
  for (KRN_Language& language : Registry()) language.mCollator.reset();
}

void KRN_CopyToPascalString(std::string_view source, MutableByteSpan target, size_t limit) {
  if (target.empty()) return;
  const size_t room = std::min({limit, kMaxKeyTextLength, target.size() - 1});
  const std::string_view text = UpToTerminator(source.substr(0, room));
  target[0] = static_cast<uint8_t>(text.copy(AsMutableText(target).data() + 1, room));
}

}  // namespace korrindel

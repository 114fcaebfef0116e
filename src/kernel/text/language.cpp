/*
 * Maps language names to identifiers and collations, and hands out one shared KRN_Language for
 * each name in the table. KRN_GetLanguage makes it at the first request and keeps it in the
 * registry. Its constructor already compares characters, which opens the collator of a language
 * that has an identifier. KRN_DeleteLanguages drops only the collators, and GetCollator opens one
 * again when a later call needs it.
 */
#include "kernel/text/language.h"

#include <deque>

#include "kernel/base/error.h"
#include "platform/collator.h"

namespace korrindel {
namespace {

struct LanguageEntry {
  std::string_view name;
  const char* locale;
  uint32_t id;   // the language in the low half, its variant in the high half
  int codePage;  // 1252 for a language that has none of its own
};

// Names match exactly, case included. No identifier may be 0, which means bytewise order. 0x3000C
// is language 12, French, in variant 3.
constexpr LanguageEntry kLanguages[] = {
    {"Afrikaans", "af", 54, 1252},
    {"Albanian", "sq", 28, 1250},
    {"Arabic", "ar", 1, 1256},
    {"Armenian", "hy", 43, 1252},
    {"Bangladesh", "bn", 69, 1252},
    {"Basque", "eu", 45, 1252},
    {"Byelorussian", "be", 35, 1251},
    {"Bulgarian", "bg", 2, 1251},
    {"Catalan", "ca", 3, 1252},
    {"Chinese", "zh", 4, 936},
    {"Croatian", "hr", 26, 1250},
    {"Czech", "cs", 5, 1250},
    {"Danish", "da", 6, 1252},
    {"Dutch", "nl", 19, 1252},
    {"English", "en", 9, 1252},
    {"Estonian", "et", 37, 1257},
    {"Farsi", "fa", 41, 1256},
    {"Finnish", "fi", 11, 1252},
    {"French", "fr", 12, 1252},
    {"French Canadian", "fr_CA", 0x3000C, 1252},
    {"German", "de", 7, 1252},
    {"Greek", "el", 8, 1253},
    {"Hebrew", "he", 13, 1255},
    {"Hindi", "hi", 57, 1252},
    {"Hungarian", "hu", 14, 1250},
    {"Icelandic", "is", 15, 1252},
    {"Indonesian", "id", 33, 1252},
    {"Italian", "it", 16, 1252},
    {"Japanese", "ja", 17, 932},
    {"Korean", "ko", 18, 949},
    {"Latvian", "lv", 38, 1257},
    {"Lithuanian", "lt", 39, 1257},
    {"Norwegian", "nb", 20, 1252},
    {"Polish", "pl", 21, 1250},
    {"Portuguese", "pt", 22, 1252},
    {"Romanian", "ro", 24, 1250},
    {"Russian", "ru", 25, 1251},
    {"Slovakian", "sk", 27, 1250},
    {"Slovenian", "sl", 36, 1250},
    {"Spanish", "es", 10, 1252},
    {"Swedish", "sv", 29, 1252},
    {"Simplified Chinese", "zh_Hans", 0x20004, 936},
    {"Thai", "th", 30, 874},
    {"Turkish", "tr", 31, 1254},
    {"Traditional Chinese", "zh_Hant", 0x10004, 950},
    {"Ukrainian", "uk", 34, 1251},
    {"Vietnamese", "vi", 42, 1258},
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

// Compares every byte value from 1 up, as a text of one character, with the highest so far. In
// bytewise order each one wins and the result is 255.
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
  // NOLINTNEXTLINE(cppcoreguidelines-prefer-member-initializer): needs mCollator, built later
  mHighest = FindHighestCharacter(*this);
}

// Defined here, where platform::Collator is a complete type, as the unique_ptr needs for deleting
// it.
KRN_Language::~KRN_Language() = default;

const platform::Collator& KRN_Language::GetCollator() const {
  if (!mCollator) {
    // The entry exists: callers come here only with an identifier other than 0, and that was taken
    // from the entry of the same name.
    const LanguageEntry& entry = *FindEntry(mName);
    mCollator = platform::Collator::Open(entry.locale, entry.codePage);
    // Carrying on in some other order would damage the indexes.
    if (!mCollator) throw xKRN_Exception(KRN_Error::LanguageNotFound);
  }
  return *mCollator;
}

int KRN_Language::CompareLocale(std::string_view a, std::string_view b) const {
  return GetCollator().Compare(a, b);
}

std::string KRN_Language::MakeUpperKey(std::string_view prefix) const {
  std::string key(prefix);
  // Pads or cuts, as needed: "ab" gets 253 highest characters behind it, and a prefix of 300
  // characters loses its last 45.
  key.resize(kMaxKeyTextLength, static_cast<char>(mHighest));
  return key;
}

bool KRN_Language::BeginsWith(std::string_view text, std::string_view prefix) const {
  if (!text.starts_with(prefix)) return false;
  return IsBytewise() || !GetCollator().SplitsLetter(text, prefix.size());
}

bool KRN_Language::KeepsInRange(std::string_view prefix) const {
  return IsBytewise() || !GetCollator().MayReorderAfter(prefix);
}

std::string_view KRN_Language::FindKeepingStart(std::string_view prefix) const {
  // Tries the full prefix first and gives up one byte at a time, if need be down to the empty
  // text. A bytewise language stops at the full length, before the second test could ask for a
  // collator that it cannot open.
  size_t length = prefix.size();
  // A start that ends inside a letter of the prefix would leave out the texts that begin with it.
  while (length > 0 && (!KeepsInRange(prefix.substr(0, length)) ||
                        (length < prefix.size() && GetCollator().SplitsLetter(prefix, length)))) {
    --length;
  }
  return prefix.substr(0, length);
}

uint32_t KRN_LanguageIdByName(std::string_view name) {
  const LanguageEntry* entry = FindEntry(name);
  return entry ? entry->id : 0;
}

const KRN_Language& KRN_GetDefaultLanguage() {
  // Has no entry in the table, so its identifier is 0 and it never needs a collator. Being a local
  // static, it is ready for callers that run before start-up.
  static const KRN_Language ascii("ASCII");
  return ascii;
}

const KRN_Language& KRN_GetLanguage(std::string_view name) {
  if (name.empty()) return KRN_GetDefaultLanguage();  // what most fields have
  for (const KRN_Language& language : Registry()) {
    if (language.GetName() == name) return language;
  }
  // Only names in the table are registered; others share the default and do not make the registry
  // grow. If the constructor throws for lack of collation data, the registry stays as it was and
  // the next request tries again.
  return FindEntry(name) ? Registry().emplace_back(name) : KRN_GetDefaultLanguage();
}

void KRN_InitLanguages() { KRN_GetDefaultLanguage(); }

void KRN_DeleteLanguages() {
  // The default language is not in the registry and has no collator to free.
  for (KRN_Language& language : Registry()) language.mCollator.reset();
}

void KRN_CopyToPascalString(std::string_view source, MutableByteSpan target, size_t limit) {
  // Without room for the length byte nothing is written; the subtraction below would also wrap
  // around.
  if (target.empty()) return;
  // One byte of the target goes to the length, and kMaxKeyTextLength keeps the count within that
  // byte. "Berlin" in a target of 5 bytes becomes a 4 and "Berl".
  const size_t room = std::min({limit, kMaxKeyTextLength, target.size() - 1});
  const std::string_view text = UpToTerminator(source.substr(0, room));
  target[0] = static_cast<uint8_t>(text.copy(AsMutableText(target).data() + 1, room));
}

}  // namespace korrindel

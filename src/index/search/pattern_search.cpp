// LIKE and REGEX are one search: a regular expression, which may match anywhere in a value.

#include <algorithm>

#include "fields/base_field.h"
#include "index/formula/use_formula.h"
#include "index/table/table.h"
#include "kernel/base/error.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/ascii.h"
#include "regex/literal_search.h"
#include "regex/regex.h"

namespace korrindel {
namespace {

// Only the ASCII letters have a case, in every language.
constexpr RGX_TranslateTable BuildCaseFoldTable() {
  RGX_TranslateTable table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<uint8_t>(KRN_ToLower(static_cast<char>(i)));
  }
  return table;
}
constexpr RGX_TranslateTable kCaseFoldTable = BuildCaseFoldTable();

class KRN_RegExprFormula final : public KRN_SearchByFormula {
 public:
  KRN_RegExprFormula(KRN_BitSet& result, std::string_view pattern, bool caseSensitive)
      : KRN_SearchByFormula(result) {
    RGX_SetTranslateTable(&kCaseFoldTable);
    if (!caseSensitive) mPattern.options = RGX_OPT_IGNORE_CASE;
    if (const char* error = RGX_CompilePattern(pattern, mPattern)) {
      throw xKRN_Exception(error == kRegexMemoryExhausted ? KRN_Error::NotEnoughRAM
                                                          : KRN_Error::WrongExpression);
    }
  }

  void Test(RecID record, ByteSpan value, bool isNull) override {
    if (isNull) return;
    const int32_t position = RGX_Search(mPattern, UpToTerminator(AsText(value)));
    if (position == kRegexOutOfMemory) throw xKRN_Exception(KRN_Error::NotEnoughRAM);
    if (position != kRegexNoMatch) mResult.SetBit(record);
  }

 private:
  RGX_PatternBuffer mPattern;
};

// A pattern of letters, digits and spaces alone matches where the text holds it as it stands, which
// a search over all the texts at once finds.
bool IsPlainLiteral(std::string_view pattern) {
  return !pattern.empty() && pattern.size() <= 255 &&
         std::ranges::all_of(pattern, [](char c) { return KRN_IsAlnum(c) || c == ' '; });
}

}  // namespace

std::unique_ptr<KRN_BitSet> KRN_BaseField::FindLike(std::string_view pattern, bool caseSensitive) {
  return FindRegEx(pattern, caseSensitive);
}

std::unique_ptr<KRN_BitSet> KRN_BaseField::FindRegEx(std::string_view pattern, bool caseSensitive) {
  if (!GetLanguage()) return nullptr;
  if (IsPlainLiteral(pattern)) {
    const RGX_LiteralFinder finder(AsBytes(pattern), caseSensitive ? nullptr : &kCaseFoldTable);
    const auto find = [&](ByteSpan bytes, size_t from) { return finder.Find(bytes, from); };
    if (auto found = FindInTexts(static_cast<uint32_t>(pattern.size()), find)) return found;
  }
  std::unique_ptr<KRN_BitSet> matches = mTable->MakeEmptySet();
  auto formula = std::make_unique<KRN_RegExprFormula>(*matches, pattern, caseSensitive);
  KRN_UseFormula(*this, std::move(formula), mTable->GetAllRecords()).Run();
  return matches;
}

}  // namespace korrindel

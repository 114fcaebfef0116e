/*
 * Splits a formula into tokens, one per call of ScanToken, with the constructor scanning the
 * first. The first character behind any white space picks the scanner for a string, number, word
 * or symbol, which takes its token off the front of mRest. Strings and words leave their text in
 * mText, numbers their value in mNumber.
 */
#include "sql/formula/tokenizer.h"

#include <algorithm>

#include "index/search/quoted_string.h"
#include "kernel/text/ascii.h"
#include "kernel/text/number_text.h"
#include "sql/identifier.h"

namespace korrindel {
namespace {

using enum ENG_ExprToken;

struct Spelling {
  std::string_view text;
  ENG_ExprToken token;
};

constexpr Spelling kKeywords[] = {
    {"AND", And}, {"OR", Or}, {"NOT", Not}, {"IS", Is}, {"NULL", Null},
};

// The longer spellings come first.
constexpr Spelling kSymbols[] = {
    {"!=", NotEqual},  {"<>", NotEqual},   {"<=", LessEqual}, {">=", GreaterEqual},
    {"<<", ShiftLeft}, {">>", ShiftRight}, {"=", Equal},      {"<", Less},
    {">", Greater},    {"+", Plus},        {"-", Minus},      {"*", Times},
    {"/", Divide},     {"%", Remainder},   {",", Comma},      {"(", Open},
    {")", Close},
};

}  // namespace

ENG_ExprTokenizer::ENG_ExprTokenizer(std::string_view text) : mRest(text), mLength(text.size()) {
  ScanToken();
}

void ENG_ExprTokenizer::ScanToken() {
  mRest = KRN_SkipSpace(mRest);
  if (mRest.empty()) {
    mToken = End;
    return;
  }
  const char first = mRest.front();
  if (first == '\'') {
    mText = ENG_ScanQuotedString(mRest);
    mToken = String;
  } else if (KRN_IsDigit(first) || first == '.') {
    mToken = ScanNumber();
  } else if (KRN_IsAlpha(first) || first == '_' || first == '[') {
    mToken = ScanWord();
  } else {
    mToken = ScanSymbol();
  }
}

// The token is the whole run of digits and points even where the value ends earlier, as in 1.2.3.
ENG_ExprToken ENG_ExprTokenizer::ScanNumber() {
  const KRN_Scanned<double> number = KRN_ScanDouble(mRest);
  // Digits that run to the end of the text give npos, which min turns into the size. The run is at
  // least 1, so even a lone point is stepped over.
  const size_t run = std::min(mRest.find_first_not_of("0123456789."), mRest.size());
  mRest.remove_prefix(std::max(run, number.length));
  mNumber = number.value;
  return Number;
}

ENG_ExprToken ENG_ExprTokenizer::ScanWord() {
  // A keyword overwrites mText too, so the text of a Name must be copied before the next scan.
  mText = ENG_ScanIdentifier(mRest);
  for (const Spelling& keyword : kKeywords) {
    if (KRN_EqualsNoCase(mText, keyword.text)) return keyword.token;
  }
  return Name;
}

ENG_ExprToken ENG_ExprTokenizer::ScanSymbol() {
  for (const Spelling& symbol : kSymbols) {
    if (!mRest.starts_with(symbol.text)) continue;
    mRest.remove_prefix(symbol.text.size());
    return symbol.token;
  }
  return Stray;
}

}  // namespace korrindel

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korrindel {

enum class ENG_ExprToken : uint8_t {
  End,
  Stray,  // a character that begins no token; the tokenizer never moves past it
  Name,
  Number,
  String,

  And,
  Or,
  Not,
  Is,
  Null,

  Equal,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,

  ShiftLeft,
  ShiftRight,
  Plus,
  Minus,
  Times,
  Divide,
  Remainder,

  Comma,
  Open,
  Close,
};

// Splits the text of a formula into tokens. The text must outlive the tokenizer.
class ENG_ExprTokenizer {
 public:
  // Reads the first token.
  explicit ENG_ExprTokenizer(std::string_view text);

  // Moves on to the next token.
  void ScanToken();

  ENG_ExprToken GetToken() const { return mToken; }
  const std::string& GetText() const { return mText; }  // of a Name or String
  double GetNumber() const { return mNumber; }          // of a Number

  // How many characters have been read: the offset just past the current token.
  size_t GetPosition() const { return mLength - mRest.size(); }
  bool IsExhausted() const { return mRest.empty(); }

 private:
  ENG_ExprToken ScanNumber();
  ENG_ExprToken ScanWord();
  ENG_ExprToken ScanSymbol();

  std::string_view mRest;
  size_t mLength;
  ENG_ExprToken mToken = ENG_ExprToken::End;
  std::string mText;
  double mNumber = 0;
};

}  // namespace korrindel

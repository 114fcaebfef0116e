// The tokens of a SELECT. A word that is no keyword is looked up in the FROM list while it is
// scanned, so the parser sees either a field or a plain name, which it treats like a literal.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/base/error.h"
#include "sql/select/query.h"

namespace korrindel {

// A field, and the FROM entry through which it was reached.
struct SQL_FieldRef {
  KRN_BaseField* field = nullptr;
  uint32_t entry = 0;
};

// The offsets of the two keywords.
struct SQL_Clauses {
  size_t select;
  size_t from;
};

// SELECT is wherever those letters are first followed by a blank, and FROM is the first such word
// behind it that is not in brackets. Raises ExpectedSelect or ExpectedFrom.
SQL_Clauses SQL_LocateClauses(std::string_view text);

class SQL_Lexer {
 public:
  // Both must outlive the lexer. No token is current yet.
  SQL_Lexer(std::string_view text, const SQL_ObjectsArray& from) : mText(text), mFrom(from) {}

  // The current token, and the text behind it.
  struct Position {
    SQL_Token token;
    size_t offset;
    std::string_view rest;
  };

  // Makes the token current that comes first from this offset on. A token that starts at `stop` is
  // not read: it is the End, there and for the tokens that follow it.
  void ScanFrom(size_t offset, bool resolveNames, size_t stop = std::string_view::npos);
  Position GetPosition() const { return {mToken, mOffset, mRest}; }
  // Returns to a position whose token is a keyword, a symbol or the End: those read the same
  // whether names are resolved or not.
  void ResumeAt(Position position, bool resolveNames);
  // Makes the next token current. A character that starts no token gives None, again and again, but
  // a last ';' counts as the End. Raises SqlTableNotFound for an unknown name before a '.'.
  void ScanToken();

  SQL_Token GetToken() const { return mToken; }
  bool Is(SQL_Token token) const { return mToken == token; }
  // Where the current token starts.
  size_t GetOffset() const { return mOffset; }

  // Steps over the current token if it is this one.
  bool Skip(SQL_Token token) {
    if (mToken != token) return false;
    ScanToken();
    return true;
  }
  // These step over it too, and raise the error when it is not the one, a Name, or a Field.
  void Expect(SQL_Token token, KRN_Error error) {
    if (!Skip(token)) Fail(error);
  }
  std::string TakeName(KRN_Error error);
  // The text of the current Name, empty for any other token. It lasts until the next token is
  // scanned.
  std::string_view GetName() const {
    return mToken == SQL_Token::Name ? mName : std::string_view();
  }
  SQL_FieldRef TakeField(KRN_Error error = KRN_Error::SqlFieldNotFound);
  // The entry of a TableStar or TableDoubleStar.
  uint32_t GetEntry() const { return mField.entry; }

  // Raises xENG_ParserError.
  [[noreturn]] void Fail(KRN_Error error) const;

 private:
  // These read the token at the start of `mRest`, which is no blank.
  SQL_Token ReadToken();
  std::optional<SQL_Token> ReadSymbol();
  SQL_Token ReadWord();
  std::optional<SQL_Token> ResolveFieldRef(std::string_view word);
  std::optional<SQL_Token> ResolveQualified(std::string_view tableName);

  std::string_view mText;
  const SQL_ObjectsArray& mFrom;
  std::string_view mRest;  // behind the current token
  bool mResolveNames = false;
  size_t mStop = std::string_view::npos;

  SQL_Token mToken = SQL_Token::None;
  size_t mOffset = 0;
  // Of a Name: a view into the text, or into the literal without its quotes.
  std::string_view mName;
  std::string mLiteral;
  SQL_FieldRef mField;
};

}  // namespace korrindel

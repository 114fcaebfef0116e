// Splits delimited text into lines of values. It also takes what other programs write:
//
//  - With quoting, a value that starts with a quote runs, delimiters included, up to an undoubled
//    quote that a delimiter or the end of the file follows. Inside it, two quotes stand for one,
//    and any other quote for itself. Any other value ends at the next delimiter.
//  - An LF that follows the line delimiter CR belongs to that.
//  - A vertical tab in a value stands for a CR; it ends no line.
//  - The last line need not end with a delimiter.
//
// The values are decoded where they lie, in a window on the file that grows to hold a whole line.

#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "query/text/text_file.h"

namespace korrindel {

class KRN_File;

class KRN_LineReader {
 public:
  // The file must be open. It is read from its start, past the cache.
  KRN_LineReader(KRN_File& file, const ENG_TextFile& format);

  // Moves to the next line; false when there is none.
  bool NextLine();

  // These three describe the current line. It has at least one value.
  std::span<const std::string_view> GetValues() const { return mValues; }
  bool HasLineDelimiter() const { return mHasLineDelimiter; }
  size_t GetLineSize() const { return mLineEnd - mLineStart; }

 private:
  bool IsDelimiter(char c) const { return c == mFieldDelimiter || c == mLineDelimiter; }
  bool OpensQuote(size_t at) const { return mQuoted && at < mFilled && mWindow[at] == kValueQuote; }
  size_t FindValueEnd(size_t start) const;
  size_t FindQuotedValueEnd(size_t start) const;
  void SplitLine();
  void SlideWindow();
  std::string_view Decode(std::string_view value);

  KRN_File& mFile;
  const char mFieldDelimiter;
  const char mLineDelimiter;
  const bool mQuoted;

  std::vector<char> mWindow;
  size_t mFilled = 0;
  uint64_t mFilePosition = 0;  // of the byte behind the window
  bool mReachedEnd = false;

  size_t mLineStart = 0;
  size_t mLineEnd = 0;
  bool mHasLineDelimiter = false;
  std::vector<std::string_view> mValues;
};

}  // namespace korrindel

/*
 * Cuts a file into lines within a window on it. NextLine splits the line that begins where the
 * last one ended; while it touches the end of the window, the line is moved to the front, more is
 * read, and it is split again from its start. Decoding comes last, since it overwrites the raw
 * bytes that splitting needs. The views in mValues point into the window, so they hold only until
 * the next call of NextLine.
 */
#include "query/text/line_reader.h"

#include <algorithm>
#include <cstring>

#include "kernel/file/file.h"

namespace korrindel {
namespace {

constexpr size_t kInitialWindowSize = size_t{64} * 1024;

// Takes the enclosing quotes off and undoubles the others, in place. The closing one may be
// missing.
std::span<char> Unquote(std::span<char> text) {
  size_t length = 0;
  // Writing never overtakes reading, so one buffer does: `"a""b"` ends as `a"b`, with a length of
  // 3.
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == kValueQuote) {
      if (i + 1 == text.size()) break;
      if (text[i + 1] == kValueQuote) ++i;
    }
    text[length++] = text[i];
  }
  return text.first(length);
}

}  // namespace

KRN_LineReader::KRN_LineReader(KRN_File& file, const ENG_TextFile& format)
    : mFile(file),
      mFieldDelimiter(format.fieldDelimiter),
      mLineDelimiter(format.lineDelimiter),
      mQuoted(format.IsQuoted()),
      mWindow(kInitialWindowSize) {}

bool KRN_LineReader::NextLine() {
  mLineStart = mLineEnd;
  SplitLine();
  // A line that touches the end of the window may go on behind it.
  while (mLineEnd == mFilled && !mReachedEnd) {
    SlideWindow();
    SplitLine();
  }
  for (std::string_view& value : mValues) value = Decode(value);
  return mLineEnd != mLineStart;
}

void KRN_LineReader::SplitLine() {
  mValues.clear();
  mLineEnd = mLineStart;
  mHasLineDelimiter = false;
  while (!mHasLineDelimiter) {
    const size_t start = mLineEnd;
    mLineEnd = OpensQuote(start) ? FindQuotedValueEnd(start) : FindValueEnd(start);
    mValues.emplace_back(mWindow.data() + start, mLineEnd - start);
    if (mLineEnd == mFilled) return;
    mHasLineDelimiter = mWindow[mLineEnd++] == mLineDelimiter;
  }
  // Where LF is the field delimiter, one behind the CR ends an empty first value of the next line
  // instead.
  const bool takesLineFeed = mLineDelimiter == '\r' && mFieldDelimiter != '\n';
  if (takesLineFeed && mLineEnd < mFilled && mWindow[mLineEnd] == '\n') ++mLineEnd;
}

size_t KRN_LineReader::FindValueEnd(size_t start) const {
  size_t end = start;
  while (end < mFilled && !IsDelimiter(mWindow[end])) ++end;
  return end;
}

size_t KRN_LineReader::FindQuotedValueEnd(size_t start) const {
  // A quote in the last byte stays undecided, as it may be half of a pair; mFilled as the end
  // makes NextLine read on.
  for (size_t i = start + 1; i + 1 < mFilled; ++i) {
    if (mWindow[i] != kValueQuote) continue;
    if (mWindow[i + 1] == kValueQuote) {
      ++i;
    } else if (IsDelimiter(mWindow[i + 1])) {
      return i + 1;
    }
  }
  return mFilled;
}

// Moves the current line to the front, and reads at least as much again behind it.
void KRN_LineReader::SlideWindow() {
  mFilled -= mLineStart;
  std::memmove(mWindow.data(), mWindow.data() + mLineStart, mFilled);
  mLineStart = 0;
  // A line that fills all 64 KiB gets a window of 128 KiB, so `room` is never 0 and the end of the
  // file shows as a short read.
  mWindow.resize(std::max(mWindow.size(), 2 * mFilled));

  const size_t room = mWindow.size() - mFilled;
  const size_t count =
      mFile.ReadAt({reinterpret_cast<uint8_t*>(mWindow.data() + mFilled), room}, mFilePosition);
  mFilePosition += count;
  mFilled += count;
  mReachedEnd = count < room;
}

std::string_view KRN_LineReader::Decode(std::string_view value) {
  std::span<char> text = std::span(mWindow).subspan(value.data() - mWindow.data(), value.size());
  if (mQuoted && value.starts_with(kValueQuote)) text = Unquote(text);
  std::ranges::replace(text, '\v', '\r');
  return {text.data(), text.size()};
}

}  // namespace korrindel

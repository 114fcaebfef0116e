/*
 * Computes the functions that build, measure or search text, all of them byte by byte. The call
 * supplies the arguments, a limit for the result and one of two forms, buffer or string, for which
 * some functions behave differently. Builders write into `text` and return false for NULL, while
 * measuring functions return an empty optional and hold their subject in the call's scratch
 * string. Arguments are read whole where bytes beyond the limit can affect the result, and often
 * only in part where they cannot.
 */
#include "sql/formula/text_functions.h"

#include <algorithm>
#include <bitset>
#include <limits>

#include "kernel/text/ascii.h"
#include "sql/formula/text_finder.h"

namespace korrindel::functions {
namespace {

enum class Run : bool { InSet, OutsideSet };
enum class Side : bool { Left, Right };

// A number of bytes as an argument gives it, kept between 0 and the limit of the result.
std::optional<uint32_t> ByteCount(const ENG_Call& call, size_t index) {
  const std::optional<int32_t> count = call.Long(index);
  if (!count) return std::nullopt;
  // The clamp to 0 must precede the cast, which would turn -1 into 4294967295 and so into the
  // whole limit.
  return std::min(static_cast<uint32_t>(std::max(*count, 0)), call.GetLimit());
}

// How many bytes at the start of `text` are in (or outside) the set that the second argument gives.
std::optional<uint32_t> LeadingRun(const ENG_Call& call, std::string_view text, Run run) {
  // This is not the call's scratch string, because `text` may be a view of that.
  std::string members;
  if (!call.WholeText(1, members)) return std::nullopt;
  std::bitset<256> set;
  for (const uint8_t member : AsBytes(members)) set[member] = true;
  // From here on a set bit means that the byte belongs to the run, whichever kind was asked for.
  // With no members, the run is empty for InSet and the whole text for OutsideSet.
  if (run == Run::OutsideSet) set.flip();

  const ByteSpan bytes = AsBytes(text);
  return std::find_if(bytes.begin(), bytes.end(), [&](uint8_t byte) { return !set[byte]; }) -
         bytes.begin();
}

std::optional<int32_t> MeasureRun(const ENG_Call& call, Run run) {
  std::string& text = call.Scratch();
  if (!call.WholeText(0, text)) return std::nullopt;
  return LeadingRun(call, text, run);
}

bool KeepRun(const ENG_Call& call, std::string& text, Run run) {
  // The result is a prefix of the argument, so bytes beyond the limit cannot matter.
  if (!call.LimitedText(0, text)) return false;
  const std::optional<uint32_t> length = LeadingRun(call, text, run);
  if (length) text.resize(*length);
  return length.has_value();
}

bool DropRun(const ENG_Call& call, std::string& text, Run run) {
  // The run to drop may be longer than the limit, and the result starts only after it.
  if (!call.WholeText(0, text)) return false;
  const std::optional<uint32_t> length = LeadingRun(call, text, run);
  if (length) text.erase(0, *length);
  return length.has_value();
}

// Without any other byte the search gives npos, and npos + 1 wraps to 0, which empties the text.
void DropTrailingBlanks(std::string& text) { text.resize(text.find_last_not_of(' ') + 1); }

// Makes `text` exactly `length` bytes long by repeating it. An empty text stays empty.
void FillWithCopies(std::string& text, size_t length) {
  if (text.empty()) return;
  // The text doubles with each pass until the last one fills the rest: "ab" grows to 7 bytes by
  // way of 2, 4 and 7.
  text.reserve(length);
  while (text.size() < length) text.append(text, 0, length - text.size());
  // Cuts a text that was longer than `length` from the start, as when Repeat gets a count of 0.
  text.resize(length);
}

bool Pad(const ENG_Call& call, std::string& text, Side side) {
  const std::optional<int32_t> wanted = call.Long(1);
  if (!wanted) return false;
  // Leaves `text` as the caller passed it, and the other arguments unread.
  if (*wanted <= 0) return true;
  if (!call.TextPrefix(0, call.GetLimit(), text)) return false;

  const uint32_t length = std::min(static_cast<uint32_t>(*wanted), call.GetLimit());
  // The inner min keeps the unsigned difference from wrapping when the text is already longer than
  // `length`. Nothing is missing then, and the text is not shortened: a width of 3 leaves "hello"
  // whole.
  const uint32_t missing = length - std::min(length, static_cast<uint32_t>(text.size()));
  std::string padding;
  // The padding is read even when nothing is missing, so a NULL padding still makes the result
  // NULL. FillWithCopies cuts the extra byte.
  if (!call.TextPrefix(2, missing + 1, padding)) return false;
  FillWithCopies(padding, missing);
  text.insert(side == Side::Left ? 0 : text.size(), padding);
  return true;
}

}  // namespace

std::optional<int32_t> Length(const ENG_Call& call) {
  std::string& text = call.Scratch();
  if (!call.WholeText(0, text)) return std::nullopt;
  return UpToTerminator(text).size();
}

std::optional<int32_t> Locate(const ENG_Call& call) {
  // The start is read before both texts, so a NULL or a start below 1 settles the result without
  // them.
  const std::optional<int32_t> start = call.GetArgumentCount() > 2 ? call.Integer(2) : 1;
  if (!start) return std::nullopt;
  if (*start < 1) return 0;

  std::string sought;
  std::string& text = call.Scratch();
  if (!call.WholeText(0, sought) || !call.WholeText(1, text)) return std::nullopt;
  const size_t found = ENG_TextFinder(sought).Find(text, static_cast<size_t>(*start - 1));
  // Positions count from 1, which leaves 0 for a text that was not found: "lo" lies at offset 3 of
  // "hello" and gives 4.
  return found == std::string::npos ? 0 : found + 1;
}

std::optional<int32_t> StrSpn(const ENG_Call& call) { return MeasureRun(call, Run::InSet); }

std::optional<int32_t> StrcSpn(const ENG_Call& call) { return MeasureRun(call, Run::OutsideSet); }

bool Upper(const ENG_Call& call, std::string& text) {
  if (!call.LimitedText(0, text)) return false;
  for (char& c : text) c = KRN_ToUpper(c);
  return true;
}

bool Lower(const ENG_Call& call, std::string& text) {
  if (!call.LimitedText(0, text)) return false;
  for (char& c : text) c = KRN_ToLower(c);
  return true;
}

bool LTrim(const ENG_Call& call, std::string& text) {
  if (!call.WholeText(0, text)) return false;
  // In a text of blanks alone the search gives npos, and erasing that many bytes leaves nothing.
  text.erase(0, text.find_first_not_of(' '));
  return true;
}

bool RTrim(const ENG_Call& call, std::string& text) {
  if (!call.LimitedText(0, text)) return false;
  DropTrailingBlanks(text);
  return true;
}

bool Trim(const ENG_Call& call, std::string& text) {
  if (!LTrim(call, text)) return false;
  // The cut comes between the two trims, so blanks that it leaves at the end are dropped as well.
  // With a limit of 3, "  ab cd" becomes "ab cd", then "ab " and finally "ab".
  if (call.IsBufferForm()) ENG_CutText(text, call.GetLimit());
  DropTrailingBlanks(text);
  return true;
}

bool Reverse(const ENG_Call& call, std::string& text) {
  // The result begins with the last bytes of the argument, so a limited read would reverse the
  // wrong ones.
  if (!call.WholeText(0, text)) return false;
  std::reverse(text.begin(), text.end());
  return true;
}

bool Left(const ENG_Call& call, std::string& text) {
  const std::optional<int32_t> count = call.Long(1);
  if (!count) return false;
  if (*count < 0) return true;
  return call.TextPrefix(0, std::min(static_cast<uint32_t>(*count), call.GetLimit()), text);
}

bool Right(const ENG_Call& call, std::string& text) {
  if (!call.WholeText(0, text)) return false;
  const std::optional<uint32_t> count = ByteCount(call, 1);
  if (!count) return false;
  // Keeps the last bytes. The test prevents the subtraction from wrapping when the text is shorter
  // than the count.
  if (text.size() > *count) text.erase(0, text.size() - *count);
  return true;
}

bool SubStr(const ENG_Call& call, std::string& text) {
  const std::optional<int32_t> position = call.Long(1);
  if (!position) return false;
  if (*position <= 0) return true;
  const std::optional<int32_t> count =
      call.GetArgumentCount() > 2 ? call.Long(2) : std::numeric_limits<int32_t>::max();
  if (!count) return false;
  if (*count <= 0) return true;

  const auto skipped = static_cast<uint32_t>(*position - 1);
  const uint32_t kept = std::min(static_cast<uint32_t>(*count), call.GetLimit());
  // The sum fits 32 bits, as it is at most 2147483646 + 2147483647. For position 3 and count 2 in
  // "formula", the prefix "form" is read and its first two bytes are dropped, which leaves "rm".
  if (!call.TextPrefix(0, skipped + kept, text)) return false;
  text.erase(0, skipped);
  return true;
}

bool Head(const ENG_Call& call, std::string& text) { return KeepRun(call, text, Run::InSet); }

bool HeadNot(const ENG_Call& call, std::string& text) {
  return KeepRun(call, text, Run::OutsideSet);
}

bool Tail(const ENG_Call& call, std::string& text) { return DropRun(call, text, Run::InSet); }

bool TailNot(const ENG_Call& call, std::string& text) {
  return DropRun(call, text, Run::OutsideSet);
}

// The buffer form offers each argument the room that is left, and reads them all. The string form
// offers each the whole limit, and stops once the result is too long.
bool Concat(const ENG_Call& call, std::string& text) {
  std::string part;
  for (size_t i = 0; i < call.GetArgumentCount() && text.size() <= call.GetLimit(); ++i) {
    ENG_TextRequest request = call.GetRequest();
    // The loop condition has just ensured that `text` is within the limit, so this cannot wrap.
    if (call.IsBufferForm()) request.limit -= static_cast<uint32_t>(text.size());
    // Only the last argument keeps the caller's overhang, since more text follows the others.
    if (i + 1 < call.GetArgumentCount()) request.overhang = nullptr;
    if (!call.GetArgument(i).GetText(request, part)) return false;
    text += part;
  }
  return true;
}

bool Space(const ENG_Call& call, std::string& text) {
  const std::optional<uint32_t> count = ByteCount(call, 0);
  if (count) text.assign(*count, ' ');
  return count.has_value();
}

bool Repeat(const ENG_Call& call, std::string& text) {
  const std::optional<int32_t> count = call.Long(1);
  if (!count) return false;
  // The string form goes on to read the text, so that a NULL text gives NULL even for a count of
  // 0.
  if (*count <= 0 && call.IsBufferForm()) return true;
  if (!call.LimitedText(0, text)) return false;

  // The product needs 64 bits: 100000 bytes repeated 50000 times are 5000000000. Only then is it
  // reduced to the limit.
  const uint64_t length = text.size() * static_cast<uint64_t>(std::max(*count, 0));
  FillWithCopies(text, std::min<uint64_t>(length, call.GetLimit()));
  return true;
}

bool LPad(const ENG_Call& call, std::string& text) { return Pad(call, text, Side::Left); }

bool RPad(const ENG_Call& call, std::string& text) { return Pad(call, text, Side::Right); }

bool Replace(const ENG_Call& call, std::string& text) {
  std::string from;
  if (!call.WholeText(0, text) || !call.WholeText(1, from)) return false;
  const ENG_TextFinder finder(from);
  // An empty text would be found again at the same place each time, and the loop below would not
  // advance.
  size_t found = from.empty() ? std::string::npos : finder.Find(text, 0);
  if (found == std::string::npos) return true;
  std::string to;
  // The replacement is read only after a first match, so a NULL one has no effect when there is
  // nothing to replace.
  if (!call.WholeText(2, to)) return false;

  std::string result;
  size_t done = 0;
  // Once the limit is reached, the rest of the text is appended without replacing, so bytes beyond
  // the limit may still hold the sought text.
  while (found != std::string::npos && result.size() < call.GetLimit()) {
    result.append(text, done, found - done).append(to);
    // The search goes on in the source, behind the match, so replacements are not searched
    // themselves: "a" replaced by "aa" turns "aba" into "aabaa".
    done = found + from.size();
    found = finder.Find(text, done);
  }
  text = std::move(result.append(text, done));
  return true;
}

// The buffer form overwrites, and the string form inserts.
bool Insert(const ENG_Call& call, std::string& text) {
  if (!call.WholeText(0, text)) return false;
  const std::optional<int32_t> position = call.Long(1);
  if (!position) return false;
  const bool inside = *position >= 1 && static_cast<size_t>(*position) <= text.size();
  // A position outside the text is treated like a negative count, and the count argument is then
  // not read.
  const std::optional<int32_t> count = inside ? call.Long(2) : -1;
  if (!count) return false;
  if (*count < 0) {
    // For such a position or count, the buffer form keeps the text and the string form gives an
    // empty one.
    if (!call.IsBufferForm()) text.clear();
    return true;
  }

  const auto at = static_cast<size_t>(*position - 1);
  // The position was found to be inside the text, so `at` is below its size and the difference is
  // at least 1.
  const size_t taken = std::min(static_cast<size_t>(*count), text.size() - at);
  std::string insertion;
  if (!call.TextPrefix(3, static_cast<uint32_t>(taken), insertion)) return false;
  // With "abcdef", position 3, count 2 and "XYZ", only "XY" is read. The buffer form gives
  // "abXYef", the string form "abXYcdef". An insertion shorter than the count overwrites only as
  // many bytes as it has.
  text.replace(at, call.IsBufferForm() ? insertion.size() : 0, insertion);
  return true;
}

}  // namespace korrindel::functions

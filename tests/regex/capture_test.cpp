// Searches of longer texts, groups and all, against a plain backtracking matcher over the pattern
// tree, and against PCRE2 over the syntax that both read alike: by RGX_Search, which lowers the
// failure points of runs, reuses the ends of runs that it found before, and goes over to the linear
// matcher where it would work long; and by the linear matcher alone, at every position over one
// memo.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "regex/regex.h"
#include "tests/regex/regex_fixture.h"

namespace korrindel {
namespace {

// The start and end of each group, -1 for none; group 0 is the match.
using Captures = std::vector<int32_t>;
// Goes on from a position with the groups so far; true when the whole match succeeds.
using Rest = std::function<bool(size_t, Captures&)>;

struct Node {
  enum class Kind { Bytes, Sequence, Either, Group, Repeat, Start, End, Reference, Ahead };
  Kind kind = Kind::Sequence;
  std::string bytes{};  // for Bytes: those that it takes
  std::vector<std::shared_ptr<Node>> parts{};
  int group = 0;  // for Group and Reference: its number
  int min = 0;    // for Repeat
  int max = 0;
  bool lazy = false;
  bool negative = false;  // for Ahead
};
using Tree = std::shared_ptr<Node>;

// Tries the ways through a node in the order of a backtracking matcher: greedy loops first take
// another iteration, lazy ones first leave, and an optional iteration that takes nothing ends its
// loop. Gives up, with nullopt, after `budget` steps.
class Reference {
 public:
  Reference(const std::string& text, uint64_t budget) : mText(text), mBudget(budget) {}

  std::optional<bool> Match(const Tree& tree, size_t start, Captures& captures) {
    try {
      return Try(*tree, start, captures, [start](size_t end, Captures& found) {
        found[0] = static_cast<int32_t>(start);
        found[1] = static_cast<int32_t>(end);
        return true;
      });
    } catch (const OutOfSteps&) {
      return std::nullopt;
    }
  }

 private:
  struct OutOfSteps {};

  bool Try(const Node& node, size_t at, Captures& captures, const Rest& rest) {
    if (mBudget-- == 0) throw OutOfSteps();
    switch (node.kind) {
      case Node::Kind::Bytes:
        return at < mText.size() && node.bytes.find(mText[at]) != std::string::npos &&
               rest(at + 1, captures);
      case Node::Kind::Start:
        return (at == 0 || (AfterLineFeed(at) && at < mText.size())) && rest(at, captures);
      case Node::Kind::End:
        return (at == mText.size() ? !AfterLineFeed(at) : mText[at] == '\n') && rest(at, captures);
      case Node::Kind::Sequence:
        return TrySequence(node, 0, at, captures, rest);
      case Node::Kind::Either:
        for (const Tree& part : node.parts) {
          Captures tried = captures;
          if (Try(*part, at, tried, rest)) return Keep(captures, tried);
        }
        return false;
      case Node::Kind::Reference: {
        // The empty text while the group is open or took no part.
        const int32_t start = captures[2 * node.group];
        const int32_t end = captures[2 * node.group + 1];
        const std::string_view again =
            end < 0 ? std::string_view() : std::string_view(mText).substr(start, end - start);
        return std::string_view(mText).substr(at).starts_with(again) &&
               rest(at + again.size(), captures);
      }
      case Node::Kind::Ahead: {
        Captures inner = captures;
        const bool holds = Try(*node.parts[0], at, inner, [](size_t, Captures&) { return true; });
        return holds != node.negative && rest(at, captures);
      }
      case Node::Kind::Group: {
        Captures tried = captures;  // open, and so empty to a back reference inside
        tried[2 * node.group] = static_cast<int32_t>(at);
        tried[2 * node.group + 1] = -1;
        const bool found = Try(*node.parts[0], at, tried, [&](size_t end, Captures& inner) {
          Captures closed = inner;
          closed[2 * node.group] = static_cast<int32_t>(at);
          closed[2 * node.group + 1] = static_cast<int32_t>(end);
          return rest(end, closed) && Keep(inner, closed);
        });
        return found && Keep(captures, tried);
      }
      case Node::Kind::Repeat:
        return TryRepeat(node, 0, at, captures, rest);
    }
    return false;
  }

  bool TrySequence(const Node& node, size_t index, size_t at, Captures& captures,
                   const Rest& rest) {
    if (index == node.parts.size()) return rest(at, captures);
    return Try(*node.parts[index], at, captures, [&](size_t next, Captures& inner) {
      return TrySequence(node, index + 1, next, inner, rest);
    });
  }

  bool TryRepeat(const Node& node, int count, size_t at, Captures& captures, const Rest& rest) {
    if (count == node.max) return rest(at, captures);
    const bool optional = count >= node.min;
    if (optional && node.lazy && TryRest(at, captures, rest)) return true;
    Captures tried = captures;
    const bool found = Try(*node.parts[0], at, tried, [&](size_t end, Captures& inner) {
      if (optional && end == at) return rest(end, inner);
      return TryRepeat(node, count + 1, end, inner, rest);
    });
    if (found) return Keep(captures, tried);
    return optional && !node.lazy && TryRest(at, captures, rest);
  }

  // A final line feed ends the last line and begins no other.
  bool AfterLineFeed(size_t at) const { return at > 0 && mText[at - 1] == '\n'; }

  static bool TryRest(size_t at, Captures& captures, const Rest& rest) {
    Captures tried = captures;
    return rest(at, tried) && Keep(captures, tried);
  }

  static bool Keep(Captures& into, const Captures& from) {
    into = from;
    return true;
  }

  const std::string& mText;
  uint64_t mBudget;
};

Tree Make(Node node) { return std::make_shared<Node>(std::move(node)); }

class RegexCaptures : public test::RegexFixture {
 protected:
  size_t Below(size_t limit) { return mRandom() % limit; }

  // A pattern and its tree. Its groups are numbered on from mGroups.
  std::pair<std::string, Tree> RandomAlternatives(int depth) {
    auto [pattern, tree] = RandomSequence(depth);
    if (Below(3) != 0) return {pattern, tree};
    auto [more, other] = RandomAlternatives(depth);
    return {pattern + "|" + more, Make({.kind = Node::Kind::Either, .parts = {tree, other}})};
  }

  std::pair<std::string, Tree> RandomSequence(int depth) {
    std::string pattern;
    Node sequence{.kind = Node::Kind::Sequence};
    for (size_t pieces = 1 + Below(3); pieces > 0; --pieces) {
      auto [text, tree] = RandomPiece(depth);
      pattern += text;
      sequence.parts.push_back(tree);
    }
    return {pattern, Make(std::move(sequence))};
  }

  std::pair<std::string, Tree> RandomPiece(int depth) {
    struct Quantifier {
      const char* text;
      int min;
      int max;
    };
    static constexpr Quantifier kQuantifiers[] = {
        {"*", 0, -1},    {"*", 0, -1},    {"+", 1, -1},    {"?", 0, 1},       {"{2}", 2, 2},
        {"{3,}", 3, -1}, {"{1,3}", 1, 3}, {"{0,2}", 0, 2}, {"{2,40}", 2, 40}, {"{2,50}", 2, 50}};
    if (Below(12) == 0) {
      return Below(2) == 0 ? std::pair{std::string("^"), Make({.kind = Node::Kind::Start})}
                           : std::pair{std::string("$"), Make({.kind = Node::Kind::End})};
    }
    if (depth > 0 && Below(16) == 0) {
      // Without groups, whose values a look-ahead may or may not keep.
      const bool negative = Below(2) == 0;
      const bool allowed = std::exchange(mGroupsAllowed, false);
      auto [pattern, tree] = RandomAlternatives(depth - 1);
      mGroupsAllowed = allowed;
      return {(negative ? "(?!" : "(?=") + pattern + ")",
              Make({.kind = Node::Kind::Ahead, .parts = {tree}, .negative = negative})};
    }
    if (mWithReferences && mGroups > 0 && Below(10) == 0) {
      const int group = 1 + static_cast<int>(Below(mGroups));
      return {"\\" + std::to_string(group), Make({.kind = Node::Kind::Reference, .group = group})};
    }
    auto [pattern, tree] = RandomAtom(depth);
    // PCRE2 ends a loop after an empty iteration by rules of its own.
    if (Below(3) == 0 || (mPcre && CanBeEmpty(*tree))) return {pattern, tree};
    const Quantifier& quantifier = kQuantifiers[Below(std::size(kQuantifiers))];
    const bool lazy = Below(4) == 0;
    return {pattern + quantifier.text + (lazy ? "?" : ""),
            Make({.kind = Node::Kind::Repeat,
                  .parts = {tree},
                  .min = quantifier.min,
                  .max = quantifier.max < 0 ? 1 << 30 : quantifier.max,
                  .lazy = lazy})};
  }

  static bool CanBeEmpty(const Node& node) {
    switch (node.kind) {
      case Node::Kind::Bytes:
        return false;
      case Node::Kind::Sequence:
        return std::all_of(node.parts.begin(), node.parts.end(),
                           [](const Tree& part) { return CanBeEmpty(*part); });
      case Node::Kind::Either:
        return std::any_of(node.parts.begin(), node.parts.end(),
                           [](const Tree& part) { return CanBeEmpty(*part); });
      case Node::Kind::Group:
        return CanBeEmpty(*node.parts[0]);
      case Node::Kind::Repeat:
        return node.min == 0 || CanBeEmpty(*node.parts[0]);
      default:
        return true;
    }
  }

  std::pair<std::string, Tree> RandomAtom(int depth) {
    if (depth == 0 || Below(3) == 0) {
      static const std::pair<const char*, const char*> kAtoms[] = {
          {"a", "a"},          {"a", "a"},          {"b", "b"},
          {"(?:ab)", nullptr}, {".", "abcA"},       {"[ab]", "ab"},
          {"[^a]", "bcA\n"},   {"(?:(?i)a)", "aA"}, {"(?:(?p).)", "abcA\n"}};
      // The last is the engine's own.
      const auto [pattern, bytes] = kAtoms[Below(std::size(kAtoms) - (mPcre ? 1 : 0))];
      if (bytes) return {pattern, Make({.kind = Node::Kind::Bytes, .bytes = bytes})};
      return {pattern, Make({.kind = Node::Kind::Sequence,
                             .parts = {Make({.kind = Node::Kind::Bytes, .bytes = "a"}),
                                       Make({.kind = Node::Kind::Bytes, .bytes = "b"})}})};
    }
    if (!mGroupsAllowed || Below(3) == 0) {
      auto [pattern, tree] = RandomAlternatives(depth - 1);
      return {"(?:" + pattern + ")", tree};
    }
    const int group = ++mGroups;
    auto [pattern, tree] = RandomAlternatives(depth - 1);
    return {"(" + pattern + ")",
            Make({.kind = Node::Kind::Group, .parts = {tree}, .group = group})};
  }

  std::string RandomText(size_t longest) {
    // The last has a line feed, at which '^' and '$' differ from PCRE2's.
    static const char* const kAlphabets[] = {"ab", "aab", "abc", "aaab", "aabA", "aabA\n"};
    const std::string alphabet = kAlphabets[Below(std::size(kAlphabets) - (mPcre ? 1 : 0))];
    std::string text(Below(longest + 1), 'a');
    for (char& byte : text) byte = alphabet[Below(alphabet.size())];
    return text;
  }

  std::mt19937 mRandom{17};
  int mGroups = 0;
  bool mGroupsAllowed = true;
  bool mWithReferences = false;
  bool mPcre = false;  // writes only what PCRE2 reads alike
};

Captures Flatten(int32_t position, const RGX_Registers& registers) {
  Captures found;
  if (position < 0) return found;
  for (size_t group = 0; group < registers.start.size(); ++group) {
    found.push_back(registers.start[group]);
    found.push_back(registers.end[group]);
  }
  return found;
}

TEST_F(RegexCaptures, SearchesOfLongerTextsAgreeWithABacktrackingMatcher) {
  // The searches that the reference gives up are counted and left out; without a back reference
  // the engine gives up none.
  int compared = 0;
  int givenUp = 0;
  int linear = 0;
  int answeredByDfa = 0;
  for (int round = 0; round < 500; ++round) {
    mGroups = 0;
    mWithReferences = round % 4 == 3;
    const auto [pattern, tree] = RandomAlternatives(1 + round % 2);
    RGX_PatternBuffer buffer;
    ASSERT_STREQ(RGX_CompilePattern(pattern, buffer), nullptr) << pattern;
    for (int texts = 0; texts < 6; ++texts) {
      const std::string text = RandomText(texts == 5 ? 120 : 40);
      Reference reference(text, 20'000);
      std::optional<Captures> expected;
      bool known = true;
      for (size_t start = 0; start <= text.size() && !expected; ++start) {
        Captures captures(2 * (mGroups + 1), -1);
        const std::optional<bool> found = reference.Match(tree, start, captures);
        if (!found) {
          known = false;
          break;
        }
        if (*found) expected = captures;
      }
      RGX_Registers registers;
      const int32_t position = RGX_Search(buffer, text, 0, INT32_MAX, &registers);
      if (!known) {
        ++givenUp;
        continue;
      }
      if (buffer.linear) {
        ASSERT_NE(position, kRegexOutOfMemory) << pattern << " in " << text;
        RGX_Registers alone;
        const int32_t found = test::LinearSearch(buffer, text, &alone);
        ASSERT_EQ(Flatten(found, alone), expected.value_or(Captures()))
            << pattern << " in " << text;
        // Without groups to report, a look-ahead that matches is not followed through its body.
        ASSERT_EQ(test::LinearSearch(buffer, text, nullptr), found) << pattern << " in " << text;
        ++linear;
        if (buffer.linear->Filters()) {
          const std::optional<int32_t> byDfa = test::DfaSearch(buffer, text);
          ASSERT_EQ(byDfa.value_or(found), found) << pattern << " in " << text;
          answeredByDfa += byDfa.has_value() ? 1 : 0;
        }
      }
      if (position == kRegexOutOfMemory) continue;
      ++compared;
      ASSERT_EQ(Flatten(position, registers), expected.value_or(Captures()))
          << pattern << " in " << text;
    }
  }
  std::cout << compared << " searches compared, " << givenUp << " given up by the reference, "
            << answeredByDfa << " answered by the DFA alone\n";
  EXPECT_GT(compared, 2500);
  EXPECT_GT(linear, 2000);
  EXPECT_GT(answeredByDfa, 500);
  EXPECT_LT(givenUp, compared / 10);
}

// PCRE2's first match and its groups, or nullopt where it gives up.
class Pcre2 {
 public:
  explicit Pcre2(const std::string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    mCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error,
                          &offset, nullptr);
    mTooLarge = error == PCRE2_ERROR_PATTERN_TOO_LARGE;
    mData = pcre2_match_data_create(256, nullptr);
    mContext = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(mContext, 2'000'000);
  }
  Pcre2(const Pcre2&) = delete;
  Pcre2& operator=(const Pcre2&) = delete;
  ~Pcre2() {
    pcre2_match_context_free(mContext);
    pcre2_match_data_free(mData);
    pcre2_code_free(mCode);
  }

  bool Compiled() const { return mCode != nullptr; }
  bool TooLarge() const { return mTooLarge; }

  std::optional<Captures> Search(const std::string& text, size_t groups) const {
    const int found = pcre2_match(mCode, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                  0, mData, mContext);
    if (found == PCRE2_ERROR_NOMATCH) return Captures();
    if (found <= 0) return std::nullopt;
    const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(mData);
    Captures captures;
    for (size_t i = 0; i < 2 * (groups + 1); ++i) {
      const bool set = i / 2 < static_cast<size_t>(found) && vector[i] != PCRE2_UNSET;
      captures.push_back(set ? static_cast<int32_t>(vector[i]) : -1);
    }
    return captures;
  }

 private:
  pcre2_code* mCode = nullptr;
  pcre2_match_data* mData = nullptr;
  pcre2_match_context* mContext = nullptr;
  bool mTooLarge = false;
};

TEST_F(RegexCaptures, SearchesAgreeWithPcre2) {
  // The searches that PCRE2 gives up, and its patterns too large for it, are counted and left out.
  mPcre = true;
  int compared = 0;
  int givenUp = 0;
  int answeredByDfa = 0;
  for (int round = 0; round < 1500; ++round) {
    mGroups = 0;
    const auto [pattern, tree] = RandomAlternatives(1 + round % 2);
    RGX_PatternBuffer buffer;
    const char* error = RGX_CompilePattern(pattern, buffer);
    if (error == kRegexTooBig) continue;
    ASSERT_STREQ(error, nullptr) << pattern;
    const Pcre2 oracle(pattern);
    if (oracle.TooLarge()) {
      ++givenUp;
      continue;
    }
    ASSERT_TRUE(oracle.Compiled()) << pattern;
    for (int texts = 0; texts < 6; ++texts) {
      const std::string text = RandomText(texts == 5 ? 200 : 40);
      const std::optional<Captures> expected = oracle.Search(text, mGroups);
      if (!expected) {
        ++givenUp;
        continue;
      }
      RGX_Registers registers;
      const int32_t position = RGX_Search(buffer, text, 0, INT32_MAX, &registers);
      ASSERT_EQ(Flatten(position, registers), *expected) << pattern << " in " << text;
      RGX_Registers alone;
      const int32_t found = test::LinearSearch(buffer, text, &alone);
      ASSERT_EQ(Flatten(found, alone), *expected) << pattern << " in " << text;
      ASSERT_EQ(test::LinearSearch(buffer, text, nullptr), found) << pattern << " in " << text;
      if (buffer.linear->Filters()) {
        const std::optional<int32_t> byDfa = test::DfaSearch(buffer, text);
        ASSERT_EQ(byDfa.value_or(found), found) << pattern << " in " << text;
        answeredByDfa += byDfa.has_value() ? 1 : 0;
      }
      ++compared;
    }
  }
  std::cout << compared << " searches compared, " << givenUp << " given up by PCRE2, "
            << answeredByDfa << " answered by the DFA alone\n";
  EXPECT_GT(compared, 8000);
  EXPECT_GT(answeredByDfa, 2000);
  EXPECT_LT(givenUp, compared / 10);
}

// A {n,} has no maximum: where a match repeats it beyond what a written bound could say, over texts
// of tens of thousands of bytes, the first match and its groups are PCRE2's, inside a look-ahead
// too.
TEST_F(RegexCaptures, RepetitionsWithoutAMaximumAgreeWithPcre2OverLongTexts) {
  mPcre = true;
  int compared = 0;
  int matched = 0;
  int givenUp = 0;
  static const char* const kMinimums[] = {"{2,}", "{3,}", "{40,}", "{2,}?"};
  // Anchored, so that PCRE2 tries one position of the long text, not each in turn.
  static const char* const kAround[][2] = {{"^", ""},     {"^", "$"},   {"^(?=", ")"},
                                           {"^(?!", ")"}, {"^(", ")b"}, {"^.(", ")$"}};
  for (int round = 0; round < 240; ++round) {
    mGroups = 0;
    const auto [body, tree] = RandomAlternatives(1);
    if (CanBeEmpty(*tree)) continue;
    const auto [before, after] = kAround[Below(std::size(kAround))];
    const std::string pattern =
        std::string(before) + "(?:" + body + ")" + kMinimums[Below(std::size(kMinimums))] + after;
    if (std::string_view(before).ends_with("(")) ++mGroups;
    RGX_PatternBuffer buffer;
    ASSERT_STREQ(RGX_CompilePattern(pattern, buffer), nullptr) << pattern;
    const Pcre2 oracle(pattern);
    if (oracle.TooLarge()) {
      ++givenUp;
      continue;
    }
    ASSERT_TRUE(oracle.Compiled()) << pattern;
    std::string piece = RandomText(5);
    if (piece.empty()) piece = "a";
    std::string text;
    while (text.size() < 40'000) text += piece;
    text += RandomText(3);
    const std::optional<Captures> expected = oracle.Search(text, mGroups);
    if (!expected) {
      ++givenUp;
      continue;
    }
    RGX_Registers registers;
    const int32_t position = RGX_Search(buffer, text, 0, INT32_MAX, &registers);
    ASSERT_EQ(Flatten(position, registers), *expected) << pattern << " over " << piece;
    ASSERT_EQ(RGX_Search(buffer, text), position) << pattern << " over " << piece;
    RGX_Registers alone;
    const int32_t found = test::LinearSearch(buffer, text, &alone);
    ASSERT_EQ(Flatten(found, alone), *expected) << pattern << " over " << piece;
    ++compared;
    matched += position >= 0 && registers.end[0] - registers.start[0] > 32'767 ? 1 : 0;
  }
  std::cout << compared << " searches compared, " << matched << " of them matched over 32,767 "
            << "bytes, " << givenUp << " given up by PCRE2\n";
  // PCRE2 gives up long tries within its own limit of steps.
  EXPECT_GT(compared, 100);
  EXPECT_GT(matched, 10);
  EXPECT_LT(givenUp, compared / 2);
}

}  // namespace
}  // namespace korrindel

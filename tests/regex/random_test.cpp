/*
 * Checks the regex engine on random patterns and texts in two ways. In the first, each pattern is
 * built together with a model that lists the ends of its matches in order of preference, and the
 * search must find the model's first start and first end. In the second, patterns may hold pieces
 * without a model, and the search must agree with matching at one position after another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "regex/regex.h"
#include "tests/regex/regex_fixture.h"

namespace korrindel {
namespace {

// A set of positions, in the order in which a backtracking matcher would come to them.
using Positions = std::vector<size_t>;

// Keeps the first place of a position that comes again, since that is its rank: adding {1, 3} to
// {2, 1} gives {2, 1, 3}. It also keeps a set no larger than the number of positions in the text.
void Add(Positions& set, const Positions& more) {
  for (const size_t position : more) {
    if (std::find(set.begin(), set.end(), position) == set.end()) set.push_back(position);
  }
}

// A pattern, and its model: all the places where a match from a position can end.
struct Tree {
  std::string pattern;
  // The first element is the end that the matcher must choose; an empty result means no match from
  // there.
  std::function<Positions(const std::string& text, size_t position)> ends;
};

// The caller must give bytes that say the same as the pattern, for nothing here compares the two.
Tree OneOf(std::string pattern, const std::string& bytes) {
  return {std::move(pattern), [=](const std::string& text, size_t at) {
            const bool found = at < text.size() && bytes.find(text[at]) != std::string::npos;
            return found ? Positions{at + 1} : Positions{};
          }};
}

Tree Assertion(std::string pattern, const std::function<bool(const std::string&, size_t)>& holds) {
  return {std::move(pattern), [=](const std::string& text, size_t at) {
            return holds(text, at) ? Positions{at} : Positions{};
          }};
}

// Neither pattern may have a bar outside a group, as it would split the joined pattern where the
// model does not.
Tree Sequence(const Tree& first, const Tree& second) {
  return {first.pattern + second.pattern, [=](const std::string& text, size_t at) {
            Positions ends;
            for (const size_t middle : first.ends(text, at)) Add(ends, second.ends(text, middle));
            return ends;
          }};
}

// The order matters: a|ab at the start of "ab" gives {1, 2}, so the match ends at 1.
Tree Either(const Tree& first, const Tree& second) {
  return {first.pattern + "|" + second.pattern, [=](const std::string& text, size_t at) {
            Positions ends = first.ends(text, at);
            Add(ends, second.ends(text, at));
            return ends;
          }};
}

Tree LookAhead(const Tree& body, bool positive) {
  return Assertion(
      (positive ? "(?=" : "(?!") + body.pattern + ")",
      [=](const std::string& text, size_t at) { return body.ends(text, at).empty() != positive; });
}

struct Quantifier {
  const char* text;
  int min;
  // 99 stands for no limit. It is not reached, as the modelled texts have at most 6 bytes and an
  // optional empty iteration ends the loop.
  int max;
  bool lazy = false;
};

// Gives the ends after `count` iterations have been made. For a{1,3} in "aa" from 0, the first
// iteration is required and leads to 1, the second to 2, and a third fails; the ends come back as
// {2, 1}, or as {1, 2} when lazy.
Positions LoopEnds(const Tree& body, Quantifier quantifier, int count, const std::string& text,
                   size_t at) {
  if (count == quantifier.max) return {at};
  const bool optional = count >= quantifier.min;
  Positions ends;
  if (optional && quantifier.lazy) ends = {at};
  for (const size_t end : body.ends(text, at)) {
    // An empty iteration beyond the minimum ends the loop, while a required one still counts and
    // goes on.
    const bool last = optional && end == at;
    Add(ends, last ? Positions{at} : LoopEnds(body, quantifier, count + 1, text, end));
  }
  // A greedy loop stops here as its last choice. For a lazy one the position is already first, and
  // Add leaves it there.
  if (optional) Add(ends, {at});
  return ends;
}

// The body must be a single atom or a group, or the quantifier would bind to its last piece alone.
Tree Loop(const Tree& body, Quantifier quantifier) {
  return {
      body.pattern + quantifier.text + (quantifier.lazy ? "?" : ""),
      [=](const std::string& text, size_t at) { return LoopEnds(body, quantifier, 0, text, at); }};
}

class RegexRandom : public test::RegexFixture {
 protected:
  size_t Below(size_t limit) { return mRandom() % limit; }

  template <typename Choices>
  auto Pick(const Choices& choices) {
    return choices[Below(std::size(choices))];
  }

  std::string RandomText(std::string_view alphabet, size_t longest = 6) {
    std::string text(Below(longest + 1), ' ');
    for (char& byte : text) byte = Pick(alphabet);
    return text;
  }

  // May call itself at the same depth, but goes on with a chance of one in three, so it ends after
  // 1.5 alternatives on average.
  Tree RandomAlternatives(int depth) {
    const Tree first = RandomSequence(depth);
    return Below(3) == 0 ? Either(first, RandomAlternatives(depth)) : first;
  }

  // Adds pieces that the model does not know.
  void AddUnmodelled(std::initializer_list<const char*> atoms,
                     std::initializer_list<const char*> assertions) {
    // These have no model, and calling their empty `ends` would throw, so trees that may contain
    // them are good for their pattern only.
    for (const char* atom : atoms) mAtoms.push_back({atom, nullptr});
    for (const char* assertion : assertions) mAssertions.push_back({assertion, nullptr});
  }

 private:
  Tree RandomSequence(int depth) {
    Tree tree = Assertion("", [](const std::string&, size_t) { return true; });
    for (size_t pieces = Below(4); pieces > 0; --pieces) tree = Sequence(tree, RandomPiece(depth));
    return tree;
  }

  Tree RandomPiece(int depth) {
    static constexpr Quantifier kQuantifiers[] = {
        {"*", 0, 99},    {"*", 0, 99},    {"+", 1, 99},  {"?", 0, 1},      {"{0}", 0, 0},
        {"{1}", 1, 1},   {"{2}", 2, 2},   {"{3}", 3, 3}, {"{0,2}", 0, 2},  {"{1,3}", 1, 3},
        {"{2,}", 2, 99}, {"{2,5}", 2, 5}, {"{5}", 5, 5}, {"{0,40}", 0, 40}};
    // Assertions and look-aheads return before a quantifier is drawn, so the model needs no rule
    // for repeating them.
    if (Below(8) == 0) return Pick(mAssertions);
    if (depth > 0 && Below(8) == 0) {
      const bool positive = Below(2) == 0;
      return LookAhead(RandomAlternatives(depth - 1), positive);
    }
    Tree atom = RandomAtom(depth);
    if (Below(2) == 0) return atom;
    Quantifier quantifier = Pick(kQuantifiers);
    quantifier.lazy = Below(3) == 0;
    return Loop(atom, quantifier);
  }

  Tree RandomAtom(int depth) {
    if (depth == 0 || Below(2) == 0) return Pick(mAtoms);
    Tree group = RandomAlternatives(depth - 1);
    // The parentheses keep a bar inside the group. Whether they capture does not change the ends,
    // so the model stays as it is.
    group.pattern = (Below(3) == 0 ? "(?:" : "(") + group.pattern + ")";
    return group;
  }

  // The fixed seed gives the same patterns and texts on every run.
  std::mt19937 mRandom{4};
  // The bytes given for "." and [^a] are complete only for texts made of a, b, c and A. Another
  // byte in the modelled texts would need adding here; a newline would also upset the models of ^
  // and $.
  std::vector<Tree> mAtoms = {
      OneOf("a", "a"),      OneOf("a", "a"),          OneOf("b", "b"),
      OneOf("c", "c"),      OneOf(".", "abcA"),       OneOf("[ab]", "ab"),
      OneOf("[^a]", "bcA"), OneOf("(?:(?i)a)", "aA"), OneOf("(?:(?i)[ab]|c)", "abcA")};
  std::vector<Tree> mAssertions = {
      Assertion("^", [](const std::string&, size_t at) { return at == 0; }),
      Assertion("$", [](const std::string& text, size_t at) { return at == text.size(); })};
};

TEST_F(RegexRandom, SearchAgreesWithAModelOfThePatternTree) {
  for (int round = 0; round < 2500; ++round) {
    const Tree tree = RandomAlternatives(2);
    RGX_PatternBuffer buffer;
    ASSERT_STREQ(RGX_CompilePattern(tree.pattern, buffer), nullptr) << tree.pattern;
    for (int texts = 0; texts < 8; ++texts) {
      const std::string text = RandomText("aabcA");
      // Ends up past the size of the text when no position matches, the end of the text included.
      size_t start = 0;
      while (start <= text.size() && tree.ends(text, start).empty()) ++start;

      RGX_Registers registers;
      const int32_t found = RGX_Search(buffer, text, 0, INT32_MAX, &registers);
      ASSERT_EQ(found, start <= text.size() ? static_cast<int32_t>(start) : kRegexNoMatch)
          << tree.pattern << " in " << text;
      if (found == kRegexNoMatch) continue;
      ASSERT_EQ(registers.end[0], tree.ends(text, start).front()) << tree.pattern << " in " << text;
    }
  }
}

// The search without its shortcuts. A position at which the match runs out of work ends it.
int32_t TryEveryPosition(RGX_PatternBuffer& buffer, std::string_view text, int32_t start,
                         int32_t range) {
  // Tries one position more than the size of the range: start 3 and range -2 give 3, 2 and 1.
  for (int32_t step = 0; step <= std::abs(range); ++step) {
    const int32_t position = range < 0 ? start - step : start + step;
    const int32_t length = RGX_Match(buffer, text, position);
    if (length == kRegexOutOfMemory) return kRegexOutOfMemory;
    if (length >= 0) return position;
  }
  return kRegexNoMatch;
}

TEST_F(RegexRandom, SearchAgreesWithTryingEveryPosition) {
  AddUnmodelled(
      {"A", "B", R"(\n)", R"(\x61)", R"(\x41)", R"(\w)", R"(\s)", "[^B]", R"(\1)", R"(\2)"},
      {"(?i)", "(?i)", "(?-i)", "(?p)", "(?-p)", R"(\A)", R"(\z)", R"(\Z)", R"(\b)"});
  const std::string kLeads[] = {"", "", "", "", ".*", "(.*)", "([ab]*)", "a+", "ab"};
  // A search has one bound on its work for all the positions that it tries, and each match one of
  // the same size for its own, so one may give up where the other answers; when both answer, they
  // agree. Giving up stays rare.
  int givenUp = 0;
  constexpr int kRounds = 4000;
  constexpr int kTexts = 12;
  for (int round = 0; round < kRounds; ++round) {
    std::string pattern = Pick(kLeads);
    pattern += RandomAlternatives(round % 3).pattern;
    RGX_PatternBuffer buffer;
    buffer.options = Below(8);
    ASSERT_STREQ(RGX_CompilePattern(pattern, buffer), nullptr) << pattern;
    // True for a "." as the first or second byte, as in .* and (.*); without one, npos is far
    // above 1.
    const bool mayLeadWithAny = pattern.find('.') <= 1;

    for (int texts = 0; texts < kTexts; ++texts) {
      const std::string text = RandomText("aabAB\n", texts % 4 == 3 ? 300 : 6);
      const auto size = static_cast<int32_t>(text.size());
      const bool whole = texts % 2 == 0;
      const int32_t start = whole ? 0 : static_cast<int32_t>(Below(size + 1));
      // From -7 to 7, so a search may go backwards or reach outside the text.
      const int32_t range = whole ? size : static_cast<int32_t>(Below(15)) - 7;

      int32_t expected = TryEveryPosition(buffer, text, start, range);
      const int32_t found = RGX_Search(buffer, text, start, range);
      // A search that leads with .* may pass over the end of the text. Going forwards, no position
      // is left after it. Going backwards, the rest is tried: with size 5, start 5 and range -3,
      // that is 4 by -2, the positions 4, 3 and 2.
      if (mayLeadWithAny && size > 0 && expected == size && found != size) {
        expected = range < 0 ? TryEveryPosition(buffer, text, size - 1, range + 1) : kRegexNoMatch;
      }
      if (found == kRegexOutOfMemory || expected == kRegexOutOfMemory) {
        ++givenUp;
        continue;
      }
      ASSERT_EQ(found, expected) << pattern << " with options " << buffer.options << " in " << text
                                 << " from " << start << " by " << range;
    }
  }
  // Fewer than 48 of the 48000 searches may give up.
  EXPECT_LT(givenUp, kRounds * kTexts / 1000);
}

}  // namespace
}  // namespace korrindel

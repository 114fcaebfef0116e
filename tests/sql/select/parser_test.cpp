/*
 * Parses query texts against a small test database and compares each result, written out as a
 * short string by Describe and List, with the string the case expects. Texts that must be refused
 * are checked by the error code the parser throws. Two tests work on random text: one holds the
 * clause search against a simple word-by-word reader, the other damages valid queries and accepts
 * either success or a code from 600 to 618.
 */
#include "sql/select/parser.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "kernel/text/ascii.h"
#include "sql/formula/method_compiler.h"
#include "sql/identifier.h"
#include "tests/engine/engine_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

std::string Repeat(std::string_view text, size_t count) {
  std::string repeated;
  while (count-- > 0) repeated += text;
  return repeated;
}

std::string Describe(SQL_Token token) {
  using enum SQL_Token;
  // at() throws for a token without an entry, so an unexpected token fails the test instead of
  // printing as nothing.
  static const std::map<SQL_Token, std::string> kTexts = {
      {None, "?"},           {And, " AND "},   {Or, " OR "},          {Equal, "="},
      {Less, "<"},           {Greater, ">"},   {LessOrEqual, "<="},   {GreaterOrEqual, ">="},
      {NotEqual, "<>"},      {Like, " like "}, {RegEx, " regex "},    {Null, " null"},
      {NotNull, " notnull"}, {Left, " left "}, {LeftOuterJoin, "*="}, {RightOuterJoin, "=*"},
      {FullOuterJoin, "*=*"}};
  return kTexts.at(token);
}

// Parentheses around each inner node show how the parser grouped the terms. A leaf ends with its
// flag unless that is zero, so LEFT(s, 3) = abc reads "s left abc/3".
std::string Describe(const SQL_Condition& node) {
  if (!node.IsLeaf()) {
    return "(" + Describe(*node.left) + Describe(node.operation) + Describe(*node.right) + ")";
  }
  return (node.negated ? "!" : "") + node.field->GetName() + Describe(node.operation) + node.value +
         (node.flag != 0 ? "/" + std::to_string(node.flag) : "");
}

// The fields of a relation, or the name of any other link and the branch of its first entry.
std::string Describe(const SQL_LInfo& join) {
  std::string text =
      std::to_string(join.entryA) + Describe(join.kind) + std::to_string(join.entryB);
  // Such a link has no field pairs to list. The branch shows its direction: owner is a column of
  // u, so it reads owner/1 when u is entry A and owner/2 when t is.
  if (!join.relation) {
    return text + " " + join.link->GetName() + "/" + std::to_string(static_cast<int>(join.branchA));
  }
  for (const ENG_FieldPair& pair : join.relation->GetFieldPairs()) {
    text += " " + pair.first->GetName() + ":" + pair.second->GetName();
  }
  return text;
}

// Positions count from 1 in the select list, and 0 marks a key that is not in it. A key without a
// field, such as position 3 on count(*), reads "#3@0".
std::string Describe(const ENG_SortItem& key) {
  return "#" + std::to_string(key.column) + (key.field ? " " + key.field->GetName() : "") + "@" +
         std::to_string(key.tableSlot) + (key.ascending ? "" : " desc");
}

template <class Range, class Describer>
std::string List(const Range& range, Describer describe) {
  std::string text;
  // The separator is written even next to an empty description, so "; x=1" would say that entry 0
  // has no condition.
  for (size_t i = 0; i < range.size(); ++i) text += (i > 0 ? "; " : "") + describe(range[i]);
  return text;
}

class SelectParser : public testing::Test {
 protected:
  using Cases = std::vector<std::pair<std::string, std::string>>;

  // Names such as valid_from, from here, min and group contain or equal words of the query
  // language, to probe the clause search and the function names. The order matters: owner needs t
  // to exist, and next points back to w itself.
  SelectParser() {
    ENG_RegisterFormulaCompiler();
    ENG_BaseObject& t = mDb.AddTable("t", {{"a"},
                                           {"b"},
                                           {"twice", Long, {}, {.methodText = "a * 2"}},
                                           {"s", String},
                                           {"valid_from"},
                                           {"from here"},
                                           {"min"},
                                           {"group"}});
    mDb.AddTable("u", {{"a"}, {"x"}, {"v", VarChar}, {"owner", ObjectPtr, {}, {.target = &t}}});
    ENG_BaseObject& w = mDb.AddTable("w", {{"y"}, {"z"}, {"data", BLOB}, {"raw", VarBinary}});
    AddColumn(w, {"next", ObjectPtr, {}, {.target = &w}});
  }

  SQL_Query Parse(const std::string& text) {
    SQL_Query query;
    ENG_Parser::Parse(*mDb, text + " ", query);
    return query;
  }

  // Zero means the text was accepted. Other exception types pass through and fail the test, which
  // the test on mutated texts relies on.
  int CodeOf(const std::string& text) {
    try {
      Parse(text);
      return 0;
    } catch (const xKRN_Exception& error) {
      return static_cast<int>(error.GetCode());
    }
  }

  // Each text, behind the prefix, must give its description.
  template <class Describer>
  void ExpectAll(const std::string& prefix, const Cases& cases, Describer describe) {
    for (const auto& [text, expected] : cases) {
      SCOPED_TRACE(text);
      // This first parse turns a refusal into a failed assertion that shows the code, where the
      // second would throw. It also ends the loop, while a wrong description lets the remaining
      // cases run.
      ASSERT_EQ(CodeOf(prefix + text), 0);
      EXPECT_EQ(describe(Parse(prefix + text)), expected);
    }
  }

  TestEngine mDb;
};

TEST_F(SelectParser, ResolvesTheSelectListAgainstTheFromList) {
  // Each item reads as its column name and the index of its FROM entry. Commas may be missing or
  // doubled, * leaves out the computed column twice while ** includes it, and an unqualified a
  // goes to the first entry that has one. DISTINCT behind FROM sets a flag of its own.
  const Cases cases = {
      {"select A, B from T", "a@0; b@0"},
      {"SELECT ALL a b,, RecID FROM t;", "a@0; b@0; RecID@0"},
      {"SELECT u.*FROM\tt,u", "a@1; x@1; v@1; owner@1"},
      {"SELECT * FROM t", "a@0; b@0; s@0; valid_from@0; from here@0; min@0; group@0"},
      {"SELECT q.** FROM t q", "a@0; b@0; twice@0; s@0; valid_from@0; from here@0; min@0; group@0"},
      {"SELECT a, u.a, x FROM t, u", "a@0; a@1; x@1"},
      {"SELECT valid_from , [from here], t.min, group FROM [t]",
       "valid_from@0; from here@0; min@0; group@0"},
      {"SELECT count(*), COUNT(a), sum(DISTINCT x), Avg(b), min(t.min), max(s), a FROM t, u",
       "Count(*)@0; Count(a)@0; Sum(DISTINCT x)@1; Avg(b)@0; Min(min)@0; Max(s)@0; a@0"},
      {"SELECT DISTINCT a FROM t", "distinct a@0"},
      {"SELECT a FROM DISTINCT t, u", "join-distinct a@0"}};
  ExpectAll("", cases, [](const SQL_Query& query) {
    return std::string(query.distinct ? "distinct " : "") +
           (query.joinDistinct ? "join-distinct " : "") +
           List(query.items, [](const SQL_SelectExpr& item) {
             return item.GetColumnName() + "@" + std::to_string(item.entry);
           });
  });
}

TEST_F(SelectParser, BuildsConditionsWithNotPushedDownForEachEntry) {
  // NOT swaps AND with OR and reverses comparisons, while LIKE and NULL keep their operator and
  // get the negated mark. A value on the left mirrors the operator: NOT 5 <= b is NOT b >= 5,
  // hence b<5. An unclosed string runs to the end, so its value is "unclosed;" and the second ';'
  // comes from List.
  const Cases cases = {
      {"b = 1 AND s = 2 OR b = 3", "((b=1 AND s=2) OR b=3); "},
      {"b = 1 AND (s = 2 OR b = 3) ;", "(b=1 AND (s=2 OR b=3)); "},
      {"NOT (b = 1 OR b < 2)", "(b<>1 AND b>=2); "},
      {"NOT (b > 1 AND s LIKE 'x')", "(b<=1 OR !s like x/1); "},
      {"NOT NOT b == 1", "b=1; "},
      {"b!=-3.5 OR t.b!=+7 OR b<>1", "((b<>-3.5 OR b<>+7) OR b<>1); "},
      {"5 < b AND 6 >= b AND 'x' = s", "((b>5 AND b<=6) AND s=x); "},
      {"NOT 5 <= b", "b<5; "},
      {"NOT b IS NULL AND b IS NOT NULL", "(!b null AND b notnull); "},
      {"s REGEX '^a' NO_CASE AND LEFT(s, 3) = abc", "(s regex ^a AND s left abc/3); "},
      {R"(s = 'O\'Brien; \n' AND s = '')", R"((s=O'Brien; \n AND s=); )"},
      {"s = 'unclosed;", "s=unclosed;; "},
      {"b 5", "b?5; "},
      {"t.a = 1 AND x = 2 AND b = 3", "(a=1 AND b=3); x=2"},
      {"NOT (b = 1 OR x = 2)", "b<>1; x<>2"},
      {"(x = 1 OR x = 2) AND (b = x AND v = 3)", "; ((x=1 OR x=2) AND v=3)"}};
  // Top-level AND terms are shared out by entry, and an entry without any keeps its empty place.
  // In the last case b = x has become a link, so nothing is left for t and the result starts with
  // the separator.
  ExpectAll("SELECT * FROM t, u WHERE ", cases, [](const SQL_Query& query) {
    return List(query.from, [](const SQL_FromEntry& entry) {
      return entry.condition ? Describe(*entry.condition) : "";
    });
  });
}

TEST_F(SelectParser, TakesLinksFromTheConditionAndThenFromTheSchema) {
  // Column comparisons between the same two entries gather in one relation, turned to the
  // direction of the first: after a *= y, the term z = b is listed as b:z. A comparison with RecID
  // uses the pointer column's own link. Entries still unconnected are then joined through the
  // schema, which adds owner/2 after x = y.
  const Cases cases = {{"t, u", "0=1 owner/2"},
                       {"u, t", "0=1 owner/1"},
                       {"w p, w q", "0=1 next/1"},
                       {"w p, w q WHERE p.RecID = q.next", "0=1 next/2"},
                       {"t, u WHERE owner =* t.RecID", "1=*0 owner/1"},
                       {"t, u WHERE s *=* v", "0*=*1 s:v"},
                       {"t, w WHERE a *= y AND z = b AND t.min = z", "0*=1 a:y b:z min:z"},
                       {"t, u WHERE b = x AND owner = t.RecID", "0=1 b:x; 1=0 owner/1"},
                       {"t, u, w WHERE x = y", "1=2 x:y; 0=1 owner/2"}};
  ExpectAll("SELECT * FROM ", cases, [](const SQL_Query& query) {
    return List(query.links, [](const SQL_LInfo& join) { return Describe(join); });
  });
}

TEST_F(SelectParser, KeysKnowTheirColumnAndTheirEntry) {
  // The entry is part of the match, so q.y is #2 and not #1. ORDER BY a gives #1 in the last case
  // because sum(a) is the first item over that field.
  const Cases cases = {{"a, b FROM t ORDER BY 2 DESC, a ASC s;", "| #2 b@0 desc; #1 a@0; #0 s@0"},
                       {"p.y, q.y FROM w p, w q ORDER BY q.y, q.z", "| #2 y@1; #0 z@1"},
                       {"sum(a), a, count(*) FROM t, u group by x, b order by a, 3",
                        "#0 x@1; #0 b@0| #1 a@0; #3@0"}};
  ExpectAll("SELECT ", cases, [](const SQL_Query& query) {
    const auto describe = [](const ENG_SortItem& key) { return Describe(key); };
    return List(query.groupBy, describe) + "| " + List(query.orderBy, describe);
  });
}

// A query keeps its first few items and entries in itself, and the rest on the heap.
TEST_F(SelectParser, LongListsSurviveAMoveOfTheQuery) {
  // The star gives 7 columns for t, without twice, and 4 for each of the four u entries. With s.x
  // and s.a that makes 25.
  SQL_Query parsed = Parse(
      "SELECT *, s.x, s.a FROM t, u, u q, u r, u s WHERE s.x = 1 AND b = 2 AND q.a = a AND "
      "r.a = a AND s.a = a");
  const SQL_Query query = std::move(parsed);
  // Must end the test on failure, since subspan(22) below needs at least 22 items.
  ASSERT_EQ(query.items.size(), 25);
  EXPECT_EQ(List(std::span(query.items).subspan(22),
                 [](const SQL_SelectExpr& item) {
                   return item.GetColumnName() + "@" + std::to_string(item.entry);
                 }),
            "owner@4; x@4; a@4");
  EXPECT_EQ(List(query.from,
                 [](const SQL_FromEntry& entry) {
                   return std::string(entry.GetObject().GetName()) +
                          (entry.condition ? " " + Describe(*entry.condition) : "");
                 }),
            "t b=2; u; q; r; s x=1");
}

TEST_F(SelectParser, BadQueriesGiveTheirCodes) {
  using namespace std::string_literals;
  const std::string where = "SELECT * FROM t WHERE ";
  // Two entries allow conditions that cannot be split into one for each. b = 1 OR x = 2 is such a
  // case, and NOT (b = 1 AND x = 2) turns into one.
  const std::string join = "SELECT * FROM t, u WHERE ";
  // Several texts sit just past a limit. Position 65537 would become 1 if cut to 16 bits, 65535
  // repeats of ", a" make 65536 items, and 10000 stars over 7 columns make 70000. The s suffix
  // keeps the zero byte and the text behind it; without it the literal would end at a = 1, which
  // is accepted. In the last 615 case four links join five entries, as many as a tree needs, but
  // a, b and c form a ring and d and e stay apart.
  const std::map<int, std::vector<std::string>> cases = {
      {600, {"", "SELECT*FROM t", "SELECT\ta FROM t"}},
      {601, {"SELECT a", "SELECT valid_from t", "SELECT [from here] t", "FROM t SELECT a"}},
      {602,
       {"SELECT a FROM", "SELECT a FROM nosuch", "SELECT a FROM t AS q", "SELECT t.* FROM t q",
        "SELECT a FROM t q r", "SELECT a FROM t %", "SELECT a FROM t;;", where + "q.a = 1",
        "SELECT a FROM t ORDER BY q.a", "SELECT a FROM t GROUP BY q.a"}},
      {603,
       {"SELECT a nosuch FROM t", "SELECT t.nosuch FROM t", "SELECT [and] FROM t",
        "SELECT a, [from] FROM t", "SELECT a; FROM t", "SELECT a AS q FROM t",
        "SELECT SUM(*) FROM t", "SELECT count(DISTINCT *) FROM t",
        "SELECT DISTINCT DISTINCT a FROM t", "SELECT a FROM t ORDER BY (",
        "SELECT a FROM t ORDER BY a GROUP BY a", where + "LEFT(1, 1) = 'x'"}},
      {604,
       {where + "a = 1 ADN b = 2",
        where + "a > 1e5",
        where + "s = 'O''Brien'",
        where + "a = 1)",
        where + "a = 1;;",
        where + "a = 1; b",
        where + "a = 1\0 AND b = 2"s,
        where + "a = t.nosuch",
        where + "a = 1 LIMIT 1",
        "SELECT a FROM t GROUP BY nosuch",
        "SELECT a FROM t GROUP BY a HAVING a > 1",
        "SELECT a FROM t GROUP BY a WHERE a = 1",
        "SELECT a FROM t ORDER BY nosuch",
        "SELECT a FROM t ORDER BY ''",
        "SELECT a FROM t ORDER BY %",
        "SELECT a FROM t ORDER BY 0",
        "SELECT a FROM t ORDER BY 2",
        "SELECT a FROM t ORDER BY 65537",
        "SELECT a FROM t ORDER BY 1.0",
        "SELECT a FROM t ORDER BY 1+",
        "SELECT sum(a) FROM t GROUP BY b ORDER BY b",
        "SELECT " + Repeat("*,", 10000) + " FROM t",
        "SELECT a" + Repeat(", a", 65535) + " FROM t"}},
      {606, {where + "a IS 1", where + "a IS NOT"}},
      {607, {"SELECT count a FROM t", "SELECT [min] FROM t", where + "LEFT s"}},
      {608, {"SELECT count(a FROM t", where + "(a = 1", where + "LEFT(s, 1 = 'x'"}},
      {609, {where + "NOT", where + "s NOT LIKE 'x'", where + "NOT (a = 1"}},
      {612, {where + "LEFT(s, ) = 'x'", where + "LEFT(s, 1) ="}},
      {613,
       {where + "a = b", where + "a = 1 AND a = b", join + "b < x", join + "s = x", join + "b x",
        join + "b = x OR b = 1", join + "b = 1 OR (x = 1 AND b = x)", join + "NOT b = x",
        join + "b = 1 AND NOT NOT b = x", join + "t.RecID = u.RecID", join + "t.RecID = x",
        "SELECT * FROM u, w WHERE owner = w.RecID", "SELECT * FROM w p, w q WHERE p.data = q.data",
        "SELECT * FROM w p, w q WHERE p.raw = q.raw"}},
      {615,
       {"SELECT * FROM t, w", "SELECT * FROM w, w", "SELECT * FROM t, u, w WHERE b = x",
        "SELECT * FROM t a, t b, t c, w d, w e WHERE a.a = b.a AND b.a = c.a AND a.a = c.a AND "
        "d.y = e.y"}},
      {616,
       {where,
        where + "a =",
        where + "a = ;",
        where + "a = :1",
        where + "s LIKE %",
        where + "a = NULL",
        where + "a = 1 OR",
        where + "a = 1 AND (b = 2",
        where + "a IN (1, 2)",
        where + "a BETWEEN 1 AND 2",
        where + "nosuch = 1",
        where + "t.nosuch = 1",
        where + "a => 1",
        where + "1 = 2 a",
        where + "a = (b = 1)",
        where + "a = NOT b = 1",
        where + "a = LEFT(s, 1) = 'x'",
        where + "LEFT(s, 1) > 'x'",
        join + "b = 1 OR x = 2",
        join + "NOT (b = 1 AND x = 2)",
        join + "b = 1 AND (b = 2 OR b = 3 AND x = 2)"}},
      {618, {where + "LEFT(s 1) = 'x'"}}};
  for (const auto& [code, texts] : cases) {
    for (const std::string& text : texts) EXPECT_EQ(CodeOf(text), code) << text.substr(0, 100);
  }
}

TEST_F(SelectParser, NestingIsLimitedButLengthIsNot) {
  const std::string where = "SELECT a FROM t WHERE ";
  // Each repeat opens one more level, and 1000 is the deepest accepted. The depth of 100000 shows
  // that the limit stops the descent long before the text ends.
  for (const size_t depth : {1000, 1001, 100000}) {
    const int code = depth <= 1000 ? 0 : 616;
    EXPECT_EQ(CodeOf(where + Repeat("NOT ", depth) + "a = 1"), code);
    EXPECT_EQ(CodeOf(where + Repeat("(", depth) + "a = 1" + Repeat(")", depth)), code);
    EXPECT_EQ(CodeOf(where + Repeat("a = 1 OR a = 2 AND (", depth) + "a = 1" + Repeat(")", depth)),
              code);
  }
  // These terms stay on one level, so the depth limit must not count them.
  EXPECT_EQ(CodeOf(where + "NOT (" + Repeat("a = 1 OR ", 50000) + "a = 1)"), 0);
  // One a and 65534 more make 65535 items, the longest list accepted.
  EXPECT_EQ(CodeOf("SELECT a" + Repeat(", a", 65534) + " FROM t"), 0);
  EXPECT_EQ(CodeOf("SELECT b FROM t, u WHERE " + Repeat("b = 1 AND x = 2 AND ", 25000) + "b = x"),
            0);

  // The literal's length and its offset in the text both exceed 65535, so neither fits in 16 bits.
  const std::string literal(70000, 'x');
  const SQL_Query query = Parse(Repeat(" ", 70000) + where + "s = '" + literal + "'");
  EXPECT_EQ(query.from[0].condition->value, literal);
}

// The clauses as a plain reading finds them: SELECT and a blank, then word by word, each cut as a
// name is, the first FROM that is neither in brackets nor behind a '.'.
std::string LocateWordByWord(std::string_view text) {
  const auto failure = [](KRN_Error error) { return std::to_string(static_cast<int>(error)); };
  size_t select = 0;
  // The 7 covers the blank as well. The loop also ends when fewer characters remain, which the
  // check after it tells apart from a match. A match may start inside a word, so "xSELECT " is
  // found at 1.
  while (select + 7 <= text.size() && !KRN_EqualsNoCase(text.substr(select, 7), "SELECT ")) {
    ++select;
  }
  if (select + 7 > text.size()) return failure(KRN_Error::ExpectedSelect);
  for (std::string_view rest = text.substr(select + 7);;) {
    rest = KRN_SkipSpace(rest);
    if (rest.empty()) return failure(KRN_Error::ExpectedFrom);
    // rest is a tail of text, so the difference in size is its position. In "SELECT a FROM t" the
    // word FROM is at 9, which gives "0 9".
    const size_t offset = text.size() - rest.size();
    const bool bracketed = rest.front() == '[';
    const std::string_view word = ENG_ReadIdentifier(rest);
    // Nothing was read as a name, so one character is dropped; otherwise the loop would stay at a
    // comma or star forever.
    if (rest.size() == text.size() - offset) rest.remove_prefix(1);
    // offset is at least 7, so the index is valid. Only a '.' directly in front counts: in "t.
    // FROM" the blank makes FROM the clause word.
    if (!bracketed && text[offset - 1] != '.' && KRN_EqualsNoCase(word, "FROM")) {
      return std::to_string(select) + " " + std::to_string(offset);
    }
  }
}

TEST(SelectClauses, AreFoundAsAPlainReadingOfTheWordsFindsThem) {
  using namespace std::string_literals;
  // Pieces are joined without separators, so FRO and M can form FROM and a following x can spoil
  // it. Their number must match the modulus of 25 below.
  const std::string pieces[] = {"SELECT ", "sElEcT ", "SELECT", "FROM", "from", "FROM]", "fRoM",
                                "FRO",     "M",       "[",      "]",    ".",    "\v",    "\f",
                                " ",       "\t",      ",",      "x",    "'",    "1",     "\0"s,
                                "(",       "*",       "!",      "\xc6"};
  std::mt19937 random(35);
  for (int round = 0; round < 20000; ++round) {
    std::string text = random() % 2 == 0 ? "SELECT " : "";
    for (uint32_t count = random() % 12; count > 0; --count) text += pieces[random() % 25];
    std::string found;
    try {
      // Called without the blank that Parse adds, so texts ending right after FROM are tried too.
      const SQL_Clauses clauses = SQL_LocateClauses(text);
      found = std::to_string(clauses.select) + " " + std::to_string(clauses.from);
    } catch (const xKRN_Exception& error) {
      found = std::to_string(static_cast<int>(error.GetCode()));
    }
    ASSERT_EQ(found, LocateWordByWord(text)) << testing::PrintToString(text);
  }
}

TEST_F(SelectParser, MutatedTextsGiveAQueryOrAQueryError) {
  const std::string seeds[] = {
      "SELECT DISTINCT t.*, [from here] FROM t WHERE NOT (a >= 1 OR s LIKE 'x\\'' NO_CASE) ORDER "
      "BY 1",
      "SELECT count(*), sum(DISTINCT q.x) FROM t, u q WHERE b *= x AND LEFT(v, 2) = ab GROUP BY "
      "s;"};
  std::mt19937 random(9);
  // Without this count the test would also pass if each text were refused.
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[round % 2];
    for (uint32_t edits = 1 + random() % 3; edits > 0; --edits) {
      const std::string& donor = seeds[random() % 2];
      // About one piece in four is a random byte, zero included. The others are up to 8 characters
      // of a seed, which can repeat words or carry them into the other query.
      const std::string piece = random() % 4 == 0
                                    ? std::string(1, static_cast<char>(random()))
                                    : donor.substr(random() % donor.size(), random() % 9);
      // The + 1 allows an insertion at the end and keeps the divisor above zero when the text is
      // empty. replace stops at the end of the text if fewer characters remain than it is told to
      // remove.
      const size_t offset = random() % (text.size() + 1);
      text.replace(offset, random() % 6, piece);
    }
    const int code = CodeOf(text);
    accepted += code == 0;
    ASSERT_TRUE(code == 0 || (code >= 600 && code <= 618)) << text;
  }
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace korrindel

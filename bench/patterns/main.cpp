// Searches by pattern that a matcher without a bound on its work would never finish, and patterns
// over long texts, through SQL. Each case has the time that it may take as its goal.

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/api.h"
#include "api/cursor.h"
#include "api/data_base.h"
#include "bench/common/markdown.h"
#include "bench/common/measuring.h"
#include "bench/common/options.h"
#include "kernel/base/error.h"
#include "kernel/cache/cache.h"

namespace korrindel::bench {
namespace {

constexpr uint32_t kCacheSize = 64 << 20;
constexpr uint32_t kSegmentSize = 32768;
constexpr int32_t kWordRows = 200;
// The long texts have these sizes at the full number of records, and shrink and grow with it.
constexpr double kFullRecords = 1'000'000;
constexpr double kLongText = 8 << 20;
constexpr double kLongerText = 32 << 20;
// The texts of one piece repeated.
constexpr double kRepeatedSizes[] = {1 << 20, 8 << 20};

// What a case searches.
enum class Subject { Words, LongWord, Letters, LongText, LongerText, Repeated };

struct Case {
  std::string pattern;  // as Markdown
  Subject subject = Subject::Words;
  std::string query;
  // The rows that it finds, or the code with which it fails.
  uint32_t rows = 0;
  KRN_Error error = KRN_Error::None;
  double goalMs = 50;
};

// The words are 30 letters a and the row's number; the long word, 300 letters a; the letters,
// 5,000 letters a; the texts, "abab...c".
const Case kCases[] = {
    {"`(a+)+b`", Subject::Words, "SELECT n FROM words WHERE v REGEX '(a+)+b'", 0},
    {"`(a*)*$b`", Subject::Words, "SELECT n FROM words WHERE v REGEX '(a*)*$b'", 0},
    {"`((a*)*)*b`", Subject::Words, "SELECT n FROM words WHERE v REGEX '((a*)*)*b'", 0},
    {"`^(a\\|aa)+c`", Subject::Words, "SELECT n FROM words WHERE v REGEX '^(a|aa)+c'", 0},
    {"`^(a\\|aa)+1$`", Subject::Words, "SELECT n FROM words WHERE v REGEX '^(a|aa)+1$'", 1},
    {"`(?=(a\\|aa)+b)`", Subject::Words, "SELECT n FROM words WHERE v REGEX '(?=(a|aa)+b)'", 0},
    {"`(?=(a\\|aa)+b)`", Subject::LongWord, "SELECT n FROM long_word WHERE v REGEX '(?=(a|aa)+b)'",
     0},
    {"`a.*A`", Subject::Letters, "SELECT n FROM letters WHERE v REGEX 'a.*A'", 0},
    {"`a.*ab`", Subject::Letters, "SELECT n FROM letters WHERE v REGEX 'a.*ab'", 0},
    {"`(a\\|b)*c`", Subject::LongText, "SELECT n FROM long_text WHERE v REGEX '(a|b)*c'", 1,
     KRN_Error::None, 250},
    {"`LIKE (a\\|b)*c`", Subject::LongerText, "SELECT n FROM longer_text WHERE v LIKE '(a|b)*c'", 1,
     KRN_Error::None, 1000},
};

// A piece repeated into texts of each of kRepeatedSizes, and the patterns searched in them, which
// match nowhere there but `a+b` over "abab...".
struct RepeatedText {
  const char* piece;
  std::vector<std::string> patterns;
};

std::string Branches() {
  std::string pattern;
  for (const char letter : std::string("abcdefghijklmnopqrstuvwxyzABCDEF")) {
    pattern += std::string(pattern.empty() ? "" : "|") + "(.*" + letter + "){30}z";
  }
  return pattern;
}

const RepeatedText kRepeatedTexts[] = {
    {"a",
     {"a+b", "(a+)+b", "(a*)*b", "((a*)*)*b", "(?:a+)+b", "(.*a){20}b", "(a{2,}){2,}b",
      Branches()}},
    {"x", {"a+b", "(x+x+)+y"}},
    {"ab", {"a+b", "(?:ab){2000}c"}},
    {"a", {"(?=(a|aa)+b)"}},
};

std::string TableOf(const RepeatedText& text, size_t size) {
  return "repeated_" + std::to_string(&text - kRepeatedTexts) + "_" + std::to_string(size);
}

size_t SizeOf(double size, const Options& options) {
  return static_cast<size_t>(std::max(2.0, size * options.records / kFullRecords));
}

// Shortens the long pattern to its first two branches.
std::string AsMarkdown(const std::string& pattern) {
  const bool shortened = pattern.size() > 40;
  std::string escaped;
  for (const char byte : pattern.substr(0, shortened ? 22 : pattern.size())) {
    escaped += byte == '|' ? std::string("\\|") : std::string(1, byte);
  }
  return shortened ? "`" + escaped + "…` (32 letters)" : "`" + escaped + "`";
}

// Each case, and what it searches where that is a repeated text.
std::vector<std::pair<Case, std::string>> Cases(const Options& options) {
  std::vector<std::pair<Case, std::string>> cases;
  for (const Case& search : kCases) cases.emplace_back(search, "");
  for (const RepeatedText& text : kRepeatedTexts) {
    for (const std::string& pattern : text.patterns) {
      for (size_t index = 0; index < std::size(kRepeatedSizes); ++index) {
        const size_t size = SizeOf(kRepeatedSizes[index], options);
        const Case search{
            AsMarkdown(pattern),
            Subject::Repeated,
            "SELECT n FROM " + TableOf(text, index) + " WHERE v REGEX '" + pattern + "'",
            pattern == "a+b" && std::string(text.piece) == "ab" ? 1U : 0U,
            KRN_Error::None,
            index == 0 ? 150.0 : 1000.0};
        cases.emplace_back(search, "a text of " +
                                       FormatFigure(static_cast<double>(size) / (1 << 20)) +
                                       " MiB of " + text.piece);
      }
    }
  }
  return cases;
}

std::string Repeated(size_t count, std::string_view piece) {
  std::string text;
  text.reserve(count * piece.size());
  while (count-- > 0) text += piece;
  return text;
}

void Execute(APX_DataBase& db, const std::string& statement) {
  uint32_t count = 0;
  db.SqlExecute(statement, count);
}

// The size of a long text.
size_t PairsOf(Subject subject, const Options& options) {
  const double size = subject == Subject::LongText ? kLongText : kLongerText;
  return static_cast<size_t>(std::max(1.0, size * options.records / kFullRecords / 2));
}

std::string Describe(Subject subject, const Options& options) {
  switch (subject) {
    case Subject::Words:
      return std::to_string(kWordRows) + " words";
    case Subject::LongWord:
      return "a word of 300 letters";
    case Subject::Letters:
      return "a text of 5,000 letters";
    case Subject::Repeated:
      return "";
    default:
      return "a text of " +
             FormatFigure(2.0 * static_cast<double>(PairsOf(subject, options)) / (1 << 20)) +
             " MiB";
  }
}

void Fill(APX_DataBase& db, const Options& options) {
  Execute(db, "CREATE TABLE words (n Long, v VarChar(40))");
  Execute(db, "CREATE TABLE long_word (n Long, v VarChar(400))");
  Execute(db, "CREATE TABLE long_text (n Long, v Text)");
  Execute(db, "CREATE TABLE longer_text (n Long, v Text)");
  for (int32_t row = 1; row <= kWordRows; ++row) {
    Execute(db, "INSERT INTO words VALUES (" + std::to_string(row) + ", '" + Repeated(30, "a") +
                    std::to_string(row) + "')");
  }
  Execute(db, "INSERT INTO long_word VALUES (1, '" + Repeated(300, "a") + "')");
  Execute(db, "CREATE TABLE letters (n Long, v Text)");
  Execute(db, "INSERT INTO letters VALUES (1, '" + Repeated(5000, "a") + "')");
  for (const auto& [table, subject] :
       {std::pair{"long_text", Subject::LongText}, {"longer_text", Subject::LongerText}}) {
    Execute(db, std::string("INSERT INTO ") + table + " VALUES (1, '" +
                    Repeated(PairsOf(subject, options), "ab") + "c')");
  }
  for (const RepeatedText& text : kRepeatedTexts) {
    for (size_t index = 0; index < std::size(kRepeatedSizes); ++index) {
      const std::string table = TableOf(text, index);
      const size_t size = SizeOf(kRepeatedSizes[index], options);
      const std::string piece = text.piece;
      Execute(db, "CREATE TABLE " + table + " (n Long, v Text)");
      Execute(db, "INSERT INTO " + table + " VALUES (1, '" + Repeated(size / piece.size(), piece) +
                      "')");
    }
  }
}

// Runs the query and returns its time, in seconds. Throws when its answer is not the case's.
double Time(APX_DataBase& db, const Case& search, const Options& options) {
  const Stopwatch watch(options.processorTime);
  uint32_t rows = 0;
  KRN_Error error = KRN_Error::None;
  try {
    rows = db.SqlSelect(search.query)->GetRecordCount();
  } catch (const xKRN_Exception& failure) {
    error = failure.GetCode();
  }
  const double seconds = watch.GetSeconds();
  if (error != search.error || (error == KRN_Error::None && rows != search.rows)) {
    throw std::runtime_error(std::string("a wrong answer to ") + search.query);
  }
  return seconds;
}

// A search over a text that grows with the records may take as much longer as its text is longer.
// Below the full number of records the goal stays: a short text still has the search's fixed costs.
double GoalOf(const Case& search, const Options& options) {
  const bool grows = search.subject == Subject::LongText || search.subject == Subject::LongerText ||
                     search.subject == Subject::Repeated;
  return grows ? search.goalMs * std::max(1.0, options.records / kFullRecords) : search.goalMs;
}

void Measure(const Options& options) {
  if (!options.Chooses("patterns")) return;
  const ScratchFolder folder;
  KRN_CreateCaches(kCacheSize);
  APX_Initialize();
  APX_Handle db(APX_DataBase::New());
  db->Create(folder.PathOf("patterns"), kSegmentSize, KRN_StorageMode::DataBLOBIndex);
  Fill(*db, options);

  std::cout << '\n';
  PrintTableHead({"Pattern", "Over", "Korrindel, ms", "Goal, ms"});
  for (const auto& [search, over] : Cases(options)) {
    std::vector<double> times;
    times.reserve(options.runs);
    for (int32_t run = 0; run < options.runs; ++run) times.push_back(Time(*db, search, options));
    const double ms = Median(times) * 1000;
    const double goal = GoalOf(search, options);
    PrintTableRow({search.pattern, over.empty() ? Describe(search.subject, options) : over,
                   FormatAgainst(ms, goal), FormatFigure(goal, 2)});
  }
  db->Close();
  APX_Shutdown();
}

}  // namespace
}  // namespace korrindel::bench

int main(int argc, char** argv) {
  return korrindel::bench::RunWithOptions(argc, argv, korrindel::bench::Measure);
}

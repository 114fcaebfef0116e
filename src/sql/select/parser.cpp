/*
 * Reads the text with one lexer in three passes: the FROM list with name resolution off, then the
 * select list in front of it, then the clauses behind it. The lexer shares the query's FROM list,
 * so a word can become a field only once its table's entry is there. The parts append straight to
 * the query, and errors leave through the lexer's Fail. Sort keys look up the finished select
 * list, so ORDER BY must come after it.
 */
#include "sql/select/parser.h"

#include <span>
#include <utility>

#include "engine/data_base.h"
#include "kernel/text/ascii.h"
#include "kernel/text/number_text.h"
#include "sql/select/links.h"
#include "sql/select/where_parser.h"

namespace korrindel {
namespace {

using enum SQL_Token;

constexpr size_t kSelectLength = std::string_view("SELECT").size();
constexpr size_t kFromLength = std::string_view("FROM").size();

bool EndsFromList(SQL_Token token) {
  return token == End || token == Where || token == GroupBy || token == OrderBy;
}

}  // namespace

void ENG_Parser::Parse(const ENG_DataBase& database, std::string_view text, SQL_Query& query) {
  ENG_Parser(database, text, query).ParseClauses(SQL_LocateClauses(text));
}

void ENG_Parser::ParseClauses(SQL_Clauses clauses) {
  mLexer.ScanFrom(clauses.from + kFromLength, /*resolveNames=*/false);
  ParseFromList();
  // The list ends at a keyword or the End.
  const SQL_Lexer::Position behindFromList = mLexer.GetPosition();
  // The FROM keyword that ends the select list is known already.
  mLexer.ScanFrom(clauses.select + kSelectLength, /*resolveNames=*/true, clauses.from);
  ParseSelectList(clauses.from);

  mLexer.ResumeAt(behindFromList, /*resolveNames=*/true);
  if (mLexer.Skip(Where)) SQL_ParseWhere(mLexer, mQuery);
  // Comes after WHERE, whose tests of two fields add links, and runs without a WHERE too.
  SQL_ResolveLinks(mQuery);
  if (mLexer.Skip(GroupBy)) ParseGroupBy();
  if (mLexer.Skip(OrderBy)) ParseOrderBy();
  // Catches what no clause took: in "GROUP BY a 5" the 5 is no field, ends that loop and is
  // refused here.
  if (!mLexer.Is(End)) mLexer.Fail(KRN_Error::SyntaxError);
}

// ---- FROM

void ENG_Parser::ParseFromList() {
  constexpr KRN_Error kError = KRN_Error::SqlTableNotFound;
  mQuery.joinDistinct = mLexer.Skip(Distinct);
  // A comma at the end stands for a table that is missing.
  bool afterComma = false;
  // Commas between tables are optional, and a second name is an alias: "t x, u" gives t as x, then
  // u. For "t," the flag is still set when the loop ends, and the list is refused.
  while (!EndsFromList(mLexer.GetToken())) {
    afterComma = mLexer.Skip(Comma);
    if (afterComma) continue;
    SQL_FromEntry entry{mDataBase.FindBaseObject(mLexer.GetName())};
    mLexer.Expect(Name, kError);
    if (!entry.table) mLexer.Fail(kError);
    if (mLexer.Is(Name)) {
      // The alias lies on the heap, so its address holds when the list moves its entries; WHERE
      // later finds a condition's entry by that address.
      entry.alias = std::make_unique<ENG_Psevdonim>(*entry.table, mLexer.TakeName(kError));
    }
    mQuery.from.push_back(std::move(entry));
  }
  if (mQuery.from.empty() || afterComma) mLexer.Fail(kError);
}

// ---- The select list

void ENG_Parser::ParseSelectList(size_t end) {
  mQuery.distinct = mLexer.Skip(Distinct);
  if (!mQuery.distinct) mLexer.Skip(All);
  // Only the exact offset of FROM ends the list. Commas are skipped wherever they stand, so the
  // fields "a b" and "a,,b" both give two items.
  while (mLexer.GetOffset() != end) {
    if (!mLexer.Skip(Comma)) ParseSelectItem();
  }
  if (mQuery.items.empty()) mLexer.Fail(KRN_Error::SyntaxError);
}

void ENG_Parser::ParseSelectItem() {
  const SQL_Token token = mLexer.GetToken();
  // One star takes the stored fields, two stars take all kinds.
  const ENG_FieldKind kind =
      token == Star || token == TableStar ? ENG_FieldKind::Stored : ENG_FieldKind::All;
  switch (token) {
    case Star:
    case DoubleStar:
      for (uint32_t entry = 0; entry < mQuery.from.size(); ++entry) AddTableFields(entry, kind);
      return mLexer.ScanToken();
    case TableStar:
    case TableDoubleStar:
      AddTableFields(mLexer.GetEntry(), kind);
      return mLexer.ScanToken();
    case Count:
    case Sum:
    case Avg:
    case Min:
    case Max:
      return ParseAggregate();
    default:
      const auto [field, entry] = mLexer.TakeField();
      return AddItem({Field, field, entry});
  }
}

void ENG_Parser::ParseAggregate() {
  const SQL_Token kind = mLexer.GetToken();
  mLexer.ScanToken();
  mLexer.Expect(LeftParenthesis, KRN_Error::ExpectedLeftParenthesis);
  // Only Count takes a star. Its item has a null field, so a sort key made from it has nothing but
  // its column.
  if (kind == Count && mLexer.Skip(Star)) {
    AddItem({CountStar});
  } else {
    const bool distinct = mLexer.Skip(Distinct);
    const auto [field, entry] = mLexer.TakeField();
    AddItem({kind, field, entry, distinct});
  }
  mLexer.Expect(RightParenthesis, KRN_Error::ExpectedRightParenthesis);
}

void ENG_Parser::AddTableFields(uint32_t entry, ENG_FieldKind kind) {
  const std::span<KRN_BaseField* const> fields = mQuery.from[entry].GetObject().GetFieldList();
  // A list that starts with a table's fields has room for them at once; later it grows as usual.
  if (mQuery.items.empty()) mQuery.items.reserve(fields.size());
  for (KRN_BaseField* field : fields) {
    if (ENG_IsOfKind(*field, kind)) mQuery.items.push_back({Field, field, entry});
  }
  CheckItemCount();
}

void ENG_Parser::AddItem(const SQL_SelectExpr& item) {
  mQuery.items.push_back(item);
  CheckItemCount();
}

// Columns are numbered by 16 bits.
void ENG_Parser::CheckItemCount() const {
  // Columns count from 1 and 0 means none, so 65,535 items still fit and 65,536 are refused. The
  // casts to 16 bits in the ORDER BY code rely on this.
  if (mQuery.items.size() > UINT16_MAX) mLexer.Fail(KRN_Error::SyntaxError);
}

// ---- GROUP BY and ORDER BY

// Both clauses need a key.
void ENG_Parser::ParseGroupBy() {
  while (mLexer.Is(Comma) || mLexer.Is(Field)) {
    if (mLexer.Skip(Comma)) continue;
    const auto [field, entry] = mLexer.TakeField();
    mQuery.groupBy.push_back({.field = field, .tableSlot = entry});
  }
  if (mQuery.groupBy.empty()) mLexer.Fail(KRN_Error::SyntaxError);
}

void ENG_Parser::ParseOrderBy() {
  while (!mLexer.Is(End)) {
    if (mLexer.Skip(Comma)) continue;
    ENG_SortItem key = ParseSortKey();
    // With aggregates a key must be a selected column: SELECT Count(*) FROM t ORDER BY a is
    // refused here.
    if (key.column == 0 && mQuery.HasAggregates()) mLexer.Fail(KRN_Error::SyntaxError);
    key.ascending = !mLexer.Skip(Desc);
    if (key.ascending) mLexer.Skip(Asc);
    mQuery.orderBy.push_back(key);
  }
  if (mQuery.orderBy.empty()) mLexer.Fail(KRN_Error::SyntaxError);
}

ENG_SortItem ENG_Parser::ParseSortKey() {
  if (!mLexer.Is(Name) && !mLexer.Is(None)) {
    const SQL_FieldRef key = mLexer.TakeField();
    return {.column = FindSelectColumn(key), .field = key.field, .tableSlot = key.entry};
  }
  const std::string number = mLexer.TakeName(KRN_Error::SyntaxError);
  const KRN_Scanned<uint32_t> scanned = KRN_ScanULong(number);
  // The text must be a number to its end: for "2x" the scan stops after 1 of 2 characters, and a
  // sign fails the digit test. Both become 0, which is refused like a column past the last item.
  const bool isWhole = KRN_IsDigit(number[0]) && scanned.length == number.size();
  const uint32_t column = isWhole ? scanned.value : 0;
  if (column == 0 || column > mQuery.items.size()) mLexer.Fail(KRN_Error::SyntaxError);
  const SQL_SelectExpr& item = mQuery.items[column - 1];
  return {.column = static_cast<uint16_t>(column), .field = item.field, .tableSlot = item.entry};
}

uint16_t ENG_Parser::FindSelectColumn(SQL_FieldRef key) const {
  for (size_t i = 0; i < mQuery.items.size(); ++i) {
    const SQL_SelectExpr& item = mQuery.items[i];
    // The kind is not compared, so for SELECT Sum(a) the key a finds column 1. The entry is, since
    // two aliases of one table share its fields.
    if (item.field == key.field && item.entry == key.entry) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

}  // namespace korrindel

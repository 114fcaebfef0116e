/*
 * Parses query text, builds one of two kinds of result table from it, and forwards row moves and
 * edits to that table. Parsing and building are separate steps that share one error code: a code
 * left by parsing, or by a refused edit, keeps the next build from starting. One pointer, null
 * while there is no result, stands for whichever table was built, so the forwarding methods test
 * it first.
 */
#include "query/cursor/cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/data_base.h"
#include "kernel/base/scope_exit.h"
#include "query/aggregate/aggregate_table.h"
#include "query/cursor/indirect_table.h"
#include "sql/select/parser.h"

namespace korrindel {
namespace {

// Only an xKRN_Exception becomes a code; anything else, such as std::bad_alloc, passes on to the
// caller.
template <class Step>
KRN_Error CatchError(Step step) {
  try {
    step();
    return KRN_Error::None;
  } catch (const xKRN_Exception& error) {
    return error.GetCode();
  }
}

// The walk starts at the table itself, so a table counts as its own ancestor, and a null table
// gives false.
bool IsOrInheritsFrom(const ENG_BaseObject* table, const ENG_BaseObject& ancestor) {
  while (table && table != &ancestor) table = table->GetParent();
  return table != nullptr;
}

}  // namespace

ENG_Cursor::ENG_Cursor(ENG_DataBase& database) : ENG_RegisteredCursor(database) {}

// Defaulted here because destroying the unique_ptr needs the complete ENG_CursorTable_Tmp, which
// the header only declares.
ENG_Cursor::~ENG_Cursor() = default;

void ENG_Cursor::Discard() noexcept {
  DropTable();
  mQuery.reset();
}

// mTable owns nothing and points into one of the two members below it, so it must be cleared
// whenever they are.
void ENG_Cursor::DropTable() noexcept {
  mTable = nullptr;
  mIndirectTable.reset();
  mAggregates.reset();
}

// ---- The query

KRN_Error ENG_Cursor::SetSQL(std::string_view text) {
  Discard();
  CopyText(text);
  mErrorCode = CatchError([this] {
    if (!GetDataBase()) throw xKRN_DatabaseIsNotOpened();
    // Parsed where it stays; what a failure leaves halfway is no query.
    KRN_ScopeExit discard([this] { mQuery.reset(); });
    ENG_Parser::Parse(*GetDataBase(), mText, mQuery.emplace());
    discard.Disarm();
  });
  return mErrorCode;
}

void ENG_Cursor::CopyText(std::string_view text) {
  // The extra byte is for the blank: a text of 255 characters just fills the short array, and one
  // of 256 goes to the string.
  const size_t size = text.size() + 1;
  char* room = mShortText.data();
  if (size > mShortText.size()) {
    mLongText.assign(text);
    mLongText.push_back(' ');
    room = mLongText.data();
  } else {
    mLongText = std::string();
    std::copy(text.begin(), text.end(), room);
    room[text.size()] = ' ';
  }
  // Line breaks read as blanks. A search finds the rare ones quicker than a look at every byte.
  char* const end = room + size;
  for (const char lineBreak : {'\r', '\n'}) {
    // The last byte is the blank, so a match always has a byte behind it and the length passed to
    // memchr never drops to zero.
    for (char* at = room; (at = static_cast<char*>(std::memchr(at, lineBreak, end - at))); ++at) {
      *at = ' ';
    }
  }
  mText = {room, size};
}

KRN_Error ENG_Cursor::Execute() {
  DropTable();
  if (mErrorCode == KRN_Error::None) mErrorCode = CatchError([this] { BuildTable(); });
  return mErrorCode;
}

void ENG_Cursor::BuildTable() {
  if (!GetDataBase()) throw xKRN_DatabaseIsNotOpened();
  if (!mQuery) throw xKRN_Exception(KRN_Error::ExpectedSelect);
  if (mQuery->HasAggregates()) {
    mAggregates = std::make_unique<ENG_CursorTable_Tmp>(*GetDataBase());
    mTable = mAggregates.get();
  } else {
    mTable = &mIndirectTable.emplace(*GetDataBase());
  }
  // mTable is already set, so rows made before Build throws stay reachable, though with no current
  // row, as FirstRecord is then skipped.
  mTable->Build(*mQuery);
  mTable->FirstRecord();
}

// Cuts off the added blank. Before the first SetSQL the view is empty, and size() - 1 would wrap
// around.
std::string ENG_Cursor::GetSQLString() const {
  return std::string(mText.substr(0, mText.empty() ? 0 : mText.size() - 1));
}

// The first column's table is compared because aggregates lie in a table that FROM does not list.
// The FROM test needs only a parsed query, so it can hold before Execute.
bool ENG_Cursor::UsesTable(const ENG_BaseObject& table) const {
  const KRN_BaseField* column = GetField(1);
  if (column && &ENG_GetBaseObjectOf(*column) == &table) return true;
  return mQuery && std::ranges::any_of(mQuery->from, [&](const SQL_FromEntry& entry) {
           return IsOrInheritsFrom(entry.table, table);
         });
}

// ---- Rows and columns

uint16_t ENG_Cursor::GetFieldCount() const { return mTable ? mTable->GetFieldCount() : 0; }

KRN_BaseField* ENG_Cursor::GetField(uint16_t column) const {
  return mTable ? mTable->GetField(column) : nullptr;
}

uint32_t ENG_Cursor::GetRecordCount() const { return mTable ? mTable->GetRecordCount() : 0; }

bool ENG_Cursor::FirstRecord() { return mTable && mTable->FirstRecord(); }

bool ENG_Cursor::LastRecord() { return mTable && mTable->LastRecord(); }

bool ENG_Cursor::NextRecord() { return mTable && mTable->NextRecord(); }

bool ENG_Cursor::PrevRecord() { return mTable && mTable->PrevRecord(); }

bool ENG_Cursor::GoToRecord(uint32_t row) { return mTable && mTable->GoToRecord(row); }

uint32_t ENG_Cursor::GetCurrentPosition() const {
  return mTable ? mTable->GetCurrentPosition() : 0;
}

// ---- Editing

bool ENG_Cursor::IsReadOnly() const { return !mTable || mTable->IsReadOnly(); }

// IsReadOnly comes first because it is also true without a result, which keeps HasSingleTable from
// being called through a null mTable.
bool ENG_Cursor::AdmitEdit(bool needsSingleTable) {
  if (!IsReadOnly() && (!needsSingleTable || mTable->HasSingleTable())) return true;
  mErrorCode = KRN_Error::CannotBeUpdated;
  return false;
}

void ENG_Cursor::SetBlank() {
  if (mTable) mTable->SetBlank();
}

void ENG_Cursor::DropRecord() {
  if (mTable) mTable->DropRecord();
}

void ENG_Cursor::ExportText(const ENG_TextFile& file) {
  if (mTable) mTable->ExportText(file);
}

bool ENG_Cursor::AddRecord() { return AdmitEdit() && mTable->AddRecord(); }

bool ENG_Cursor::UpdateRecord() { return AdmitEdit() && mTable->UpdateRecord(); }

bool ENG_Cursor::DeleteRecord() { return AdmitEdit() && mTable->DeleteRecord(); }

bool ENG_Cursor::DeleteAllRecords() { return AdmitEdit() && mTable->DeleteAllRecords(); }

void ENG_Cursor::ImportText(const ENG_TextFile& file) {
  if (AdmitEdit(/*needsSingleTable=*/true)) mTable->ImportText(file);
}

bool ENG_Cursor::UpdateAllRecords() {
  if (!AdmitEdit(/*needsSingleTable=*/true) || !mTable->UpdateAllRecords()) return false;
  GetDataBase()->Flush();
  return true;
}

}  // namespace korrindel

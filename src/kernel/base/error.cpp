/*
 * Maps error codes to message texts and gives the engine's exception its text. One constant table
 * pairs each listed code with its message, and a linear search finds a code's position in it,
 * counted from 1. The message lookup builds on that position, and the exception falls back on the
 * message lookup when it carries no text of its own. Apart from the constructor that copies a
 * text, nothing here allocates or changes state, so the lookups can run while another error is
 * being handled.
 */
#include "kernel/base/error.h"

#include <iterator>

namespace korrindel {
namespace {

// The place of an entry in the table is significant as well as its content: KRN_FindErrorCode
// gives that place to its callers, so an entry inserted in the middle shifts the number of every
// code after it.
struct ErrorEntry {
  KRN_Error code;
  // Points to a string literal, which lives as long as the program and ends in a null character.
  // Both matter: views of it are handed out without a copy, and what() passes it on as a C string.
  const char* message;
};

// Host programs compare these texts, so even their spelling is fixed.
constexpr ErrorEntry KRN_ErrorTable[] = {
    {KRN_Error::None, "No error"},
    {KRN_Error::Internal, "Internal error"},
    {KRN_Error::DataFileError, "DataFile error"},
    {KRN_Error::TableError, "Table error"},
    {KRN_Error::FieldError, "Field error"},
    {KRN_Error::IndexError, "Index error"},
    {KRN_Error::ParserError, "Parser error"},
    {KRN_Error::CacheNotExists, "Cache not exists"},
    {KRN_Error::AssertionFail, "Assertion fail"},
    {KRN_Error::AssertionNull, "Assertion NULL"},
    {KRN_Error::CacheIsSmall, "Cache is small for this database"},
    {KRN_Error::WrongParameterType, "Wrong parameter type"},
    {KRN_Error::NotEnoughRAM, "Not enough RAM"},
    {KRN_Error::CantOpenNewVersion, "Can not open a new version"},
    {KRN_Error::CantReadDomain, "Can not read domain"},
    {KRN_Error::FileNotFound, "File not found"},
    {KRN_Error::BaseObjectNotFound, "BaseObject not found"},
    {KRN_Error::FieldNotFound, "Field not found"},
    {KRN_Error::WrongPassword, "Wrong password"},
    {KRN_Error::WrongEncryptionKey, "Wrong encryption key"},
    {KRN_Error::DatabaseIsNotOpened, "Database is not opened"},
    {KRN_Error::WrongStructureEncryptionKey, "Wrong structure encryption key"},
    {KRN_Error::FieldNotIndexed, "Field not indexed"},
    {KRN_Error::FieldIsConstant, "Field is constant"},
    {KRN_Error::FieldIsMethod, "Field is method"},
    {KRN_Error::FieldIsComposed, "Field is composed"},
    {KRN_Error::FieldIsUnique, "Field is unique"},
    {KRN_Error::IndexNotSorted, "Index not sorted"},
    {KRN_Error::FieldNameNotUnique, "Field name not unique"},
    {KRN_Error::FieldIsNotMethod, "Field is not method"},
    {KRN_Error::InvPageVarChar, "Error of inventory page of VarChar field"},
    {KRN_Error::CannotCreateField, "Cannot create a field"},
    {KRN_Error::LanguageNotFound, "Language not found"},
    {KRN_Error::CorruptedVarChar, "VarChar field corrupted"},
    {KRN_Error::TableIsEmpty, "Table is empty"},
    {KRN_Error::TableIsCorrupted, "Table is corrupted"},
    {KRN_Error::RecordNotFound, "Record not found"},
    {KRN_Error::IndexCorrupted, "Index corrupted"},
    {KRN_Error::FailToBuildIndex, "Cannot to build index"},
    {KRN_Error::InvPageIndex, "Error of inventory page of Index"},
    {KRN_Error::NeedValue, "Need a value"},
    {KRN_Error::NeedLeftBound, "Need left bound"},
    {KRN_Error::NeedRightBound, "Need right bound"},
    {KRN_Error::WrongDatabaseRef, "Wrong dbRef"},
    {KRN_Error::WrongBaseObjectRef, "Wrong boRef"},
    {KRN_Error::WrongFieldRef, "Wrong fldRef"},
    {KRN_Error::WrongCursorRef, "Wrong CursorRef"},
    {KRN_Error::EngineInternal, "ENG internal error"},
    {KRN_Error::BaseObjectError, "BaseObject error"},
    {KRN_Error::RelationError, "Relation error"},
    {KRN_Error::DatabaseError, "Database error"},
    {KRN_Error::WrongDatabaseName, "Wrong database name"},
    {KRN_Error::WrongBaseNumber, "Wrong base number"},
    {KRN_Error::WrongChildType, "Wrong child type"},
    {KRN_Error::ObjectIsNotEmpty, "Object is not empty"},
    {KRN_Error::CorruptedChain, "Corrupted chain"},
    {KRN_Error::ExpectedBaseObjectNotFound, "Expected BaseObject not found"},
    {KRN_Error::ExpectedFieldNotFound, "Expected field fot found"},
    {KRN_Error::CannotRelate, "Can not relate"},
    {KRN_Error::RelationIsNotEmpty, "Relation is not empty"},
    {KRN_Error::ExpectedSelect, "Expected key word SELECT"},
    {KRN_Error::ExpectedFrom, "Expected key word FROM"},
    {KRN_Error::SqlTableNotFound, "Table Not Found"},
    {KRN_Error::SqlFieldNotFound, "Field Not Found"},
    {KRN_Error::SyntaxError, "Syntax error"},
    {KRN_Error::CannotBeUpdated, "Can't be updated"},
    {KRN_Error::ExpectedNull, "Expected key word NULL"},
    {KRN_Error::ExpectedLeftParenthesis, "Expected '('"},
    {KRN_Error::ExpectedRightParenthesis, "Expected ')'"},
    {KRN_Error::ExpectedExpression, "Expected expression"},
    {KRN_Error::WrongFieldType, "Wrong field type"},
    {KRN_Error::NotStringField, "Not string field"},
    {KRN_Error::ExpectedValue, "Expected value"},
    {KRN_Error::WrongLink, "Wrong link"},
    {KRN_Error::AmbiguousLink, "Ambiguous link"},
    {KRN_Error::MissingLink, "Missing link"},
    {KRN_Error::WrongExpression, "Wrong expression"},
    {KRN_Error::MixedAggregateAndNormal, "Mixed agregate and normal functions"},
    {KRN_Error::ExpectedComma, "Expected ','"},
    {KRN_Error::NotEnoughParameters, "Not enough parameters"},
    {KRN_Error::ExpectedTable, "Expected key word TABLE"},
    {KRN_Error::ExpectedWhere, "Expected key word WHERE"},
    {KRN_Error::ExpectedInto, "Expected key word INTO"},
    {KRN_Error::ExpectedValues, "Expected key word VALUES"},
    {KRN_Error::ExpectedSet, "Expected key word SET"},
    {KRN_Error::ExpectedEquals, "Expected '='"},
    {KRN_Error::ExpectedDot, "Expected '.'"},
    {KRN_Error::InvalidFieldLength, "Invalid field length"},
    {KRN_Error::InvalidFieldValue, "Invalid field value"},
    {KRN_Error::MissingFieldValues, "Missing field values"},
    {KRN_Error::ExpectedStringConstant, "Expected string constant"},
    {KRN_Error::OrderByFieldNotSelected,
     "ORDER BY field must be from table that has at least one SELECTed field."},
};

}  // namespace

// Gives the position of the code in the table, counted from 1, not the numeric value of the
// enumerator. KRN_Error::None stands first and so gives 1, KRN_Error::Internal gives 2.
uint32_t KRN_FindErrorCode(KRN_Error code) noexcept {
  for (uint32_t i = 0; i < std::size(KRN_ErrorTable); ++i) {
    // The first match wins, so a second entry for the same code would never be reached.
    if (KRN_ErrorTable[i].code == code) return i + 1;
  }
  // Free to mean "not listed", since positions start at 1. Even KRN_Error::None has an entry and
  // does not end here.
  return 0;
}

// A code without an entry gives an empty text, unlike KRN_Error::None, which gives "No error".
std::string_view KRN_ErrorMessage(KRN_Error code) noexcept {
  const uint32_t position = KRN_FindErrorCode(code);
  // Steps back from the position to the array index: KRN_Error::Internal has position 2 and is
  // read from element 1. Without the test for 0 the subtraction would wrap around and read far
  // outside the table.
  return position == 0 ? "" : KRN_ErrorTable[position - 1].message;
}

// Copies the text, so the caller's buffer may go once the constructor is done. Copies of the
// shared pointer refer to the same string and cannot throw, which suits an object that is copied
// while it is thrown. The allocation here can itself fail with std::bad_alloc.
xKRN_Exception::xKRN_Exception(KRN_Error code, std::string_view text)
    : mErrorCode(code), mErrorText(std::make_shared<const std::string>(text)) {}

std::string_view xKRN_Exception::ErrorString() const noexcept {
  // Tests whether there is a text, not whether it is empty: an exception built with an empty text
  // shows that, not the table's message. A view of an own text is valid only while some owner of
  // the shared string remains.
  return mErrorText ? *mErrorText : KRN_ErrorMessage(mErrorCode);
}

// A view need not end in a null character, but each one from ErrorString does: it covers a whole
// std::string or a whole literal. Returning part of a text there would break this. A null
// character inside an own text ends it early for readers of the C string.
const char* xKRN_Exception::what() const noexcept { return ErrorString().data(); }

}  // namespace korrindel

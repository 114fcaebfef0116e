// Error codes and the exceptions that carry them.
//
// Every failure is an exception of the family rooted in xKRN_Exception. The host sees only the
// code and its message, so both are part of the public interface and never change.

#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace korrindel {

// The status codes of zlib and of the XML parser also travel in this type, unnamed.
enum class KRN_Error : int32_t {
  None = 0,

  // Kernel.
  Internal = 300,
  DataFileError = 301,
  TableError = 302,
  FieldError = 303,
  IndexError = 304,
  ParserError = 305,
  CacheNotExists = 306,
  AssertionFail = 307,
  AssertionNull = 308,
  CacheIsSmall = 309,
  WrongParameterType = 310,
  NotEnoughRAM = 311,

  // Databases and their volumes.
  CantOpenNewVersion = 320,
  CantReadDomain = 321,
  FileNotFound = 322,
  BaseObjectNotFound = 323,
  FieldNotFound = 324,
  WrongPassword = 325,
  WrongEncryptionKey = 326,
  DatabaseIsNotOpened = 327,
  WrongStructureEncryptionKey = 328,

  // Fields.
  FieldNotIndexed = 340,
  FieldIsConstant = 341,
  FieldIsMethod = 342,
  FieldIsComposed = 343,
  FieldIsUnique = 344,
  IndexNotSorted = 345,
  FieldNameNotUnique = 346,
  FieldIsNotMethod = 347,
  InvPageVarChar = 348,
  CannotCreateField = 349,
  LanguageNotFound = 350,
  CorruptedVarChar = 351,

  // Tables and indexes.
  TableIsEmpty = 360,
  TableIsCorrupted = 361,
  RecordNotFound = 362,
  IndexCorrupted = 370,
  FailToBuildIndex = 371,
  InvPageIndex = 372,

  // Field search texts.
  NeedValue = 380,
  NeedLeftBound = 381,
  NeedRightBound = 382,

  // References held by the host.
  WrongDatabaseRef = 390,
  WrongBaseObjectRef = 391,
  WrongFieldRef = 392,
  WrongCursorRef = 393,

  // Base objects and relations.
  EngineInternal = 500,
  BaseObjectError = 501,
  RelationError = 502,
  DatabaseError = 503,
  WrongDatabaseName = 510,
  WrongBaseNumber = 520,
  WrongChildType = 521,
  ObjectIsNotEmpty = 522,
  CorruptedChain = 523,
  ExpectedBaseObjectNotFound = 524,
  ExpectedFieldNotFound = 525,
  CannotRelate = 550,
  RelationIsNotEmpty = 551,

  // SQL, commands and formulas.
  ExpectedSelect = 600,
  ExpectedFrom = 601,
  SqlTableNotFound = 602,
  SqlFieldNotFound = 603,
  SyntaxError = 604,
  CannotBeUpdated = 605,
  ExpectedNull = 606,
  ExpectedLeftParenthesis = 607,
  ExpectedRightParenthesis = 608,
  ExpectedExpression = 609,
  WrongFieldType = 610,
  NotStringField = 611,
  ExpectedValue = 612,
  WrongLink = 613,
  AmbiguousLink = 614,
  MissingLink = 615,
  WrongExpression = 616,
  MixedAggregateAndNormal = 617,
  ExpectedComma = 618,
  NotEnoughParameters = 619,
  ExpectedTable = 620,
  ExpectedWhere = 621,
  ExpectedInto = 622,
  ExpectedValues = 623,
  ExpectedSet = 624,
  ExpectedEquals = 625,
  ExpectedDot = 626,
  InvalidFieldLength = 627,
  InvalidFieldValue = 628,
  MissingFieldValues = 629,
  ExpectedStringConstant = 630,
  OrderByFieldNotSelected = 640,

  // The codes from here on have no message.
  EndOfFile = -39,
  ZlibDataError = -3,
  OffsetPastEnd = 38,  // of a BLOB value

  // Failures of the operating system.
  SystemFileNotFound = 2,
  SystemPathNotFound = 3,
  SystemAccessDenied = 5,
  SystemFailure = 31,
  SystemFileInUse = 32,
  SystemDiskFull = 112,
};

// The position of a code in the message table, from 1; 0 when it has no message.
uint32_t KRN_FindErrorCode(KRN_Error code) noexcept;

// The message of a code, empty when it has none. It is constant and zero-terminated.
std::string_view KRN_ErrorMessage(KRN_Error code) noexcept;

class xKRN_Exception : public std::exception {
 public:
  explicit xKRN_Exception(KRN_Error code) noexcept : mErrorCode(code) {}
  // `text` takes the place of the code's message.
  xKRN_Exception(KRN_Error code, std::string_view text);

  KRN_Error GetCode() const noexcept { return mErrorCode; }

  // The thrower's own text, else the code's message. Valid as long as the exception.
  std::string_view ErrorString() const noexcept;
  const char* what() const noexcept override;

 private:
  KRN_Error mErrorCode;
  std::shared_ptr<const std::string> mErrorText;  // shared, so that copying cannot throw
};

// A class of the family: derived from Base, and carrying kCode unless it is given another code.
template <class Base, KRN_Error kCode>
class xKRN_Kind : public Base {
 public:
  explicit xKRN_Kind(KRN_Error code = kCode) noexcept : Base(code) {}
};

using xKRN_DataFileError = xKRN_Kind<xKRN_Exception, KRN_Error::DataFileError>;
using xKRN_CantOpenNewVersion = xKRN_Kind<xKRN_DataFileError, KRN_Error::CantOpenNewVersion>;
using xKRN_CantReadDomain = xKRN_Kind<xKRN_DataFileError, KRN_Error::CantReadDomain>;
using xKRN_WrongEncryptionKey = xKRN_Kind<xKRN_DataFileError, KRN_Error::WrongEncryptionKey>;
using xKRN_DatabaseIsNotOpened = xKRN_Kind<xKRN_DataFileError, KRN_Error::DatabaseIsNotOpened>;
using xKRN_WrongStructureEncryptionKey =
    xKRN_Kind<xKRN_DataFileError, KRN_Error::WrongStructureEncryptionKey>;

using xKRN_FieldError = xKRN_Kind<xKRN_Exception, KRN_Error::FieldError>;
using xKRN_FieldIsConstant = xKRN_Kind<xKRN_FieldError, KRN_Error::FieldIsConstant>;
using xKRN_FieldIsUnique = xKRN_Kind<xKRN_FieldError, KRN_Error::FieldIsUnique>;
using xKRN_InvPageVarChar = xKRN_Kind<xKRN_FieldError, KRN_Error::InvPageVarChar>;
using xKRN_CorruptedVarChar = xKRN_Kind<xKRN_FieldError, KRN_Error::CorruptedVarChar>;

using xKRN_IndexError = xKRN_Kind<xKRN_Exception, KRN_Error::IndexError>;
using xKRN_SXCorrupted = xKRN_Kind<xKRN_IndexError, KRN_Error::IndexCorrupted>;
using xKRN_InvPage = xKRN_Kind<xKRN_SXCorrupted, KRN_Error::InvPageIndex>;
using xKRN_FailToBuild = xKRN_Kind<xKRN_IndexError, KRN_Error::FailToBuildIndex>;

using xKRN_ParserError = xKRN_Kind<xKRN_Exception, KRN_Error::ParserError>;
using xKRN_NeedValue = xKRN_Kind<xKRN_ParserError, KRN_Error::NeedValue>;
using xKRN_NeedLeftBound = xKRN_Kind<xKRN_ParserError, KRN_Error::NeedLeftBound>;
using xKRN_NeedRightBound = xKRN_Kind<xKRN_ParserError, KRN_Error::NeedRightBound>;

using xENG_Exception = xKRN_Kind<xKRN_Exception, KRN_Error::EngineInternal>;
using xENG_BaseObjectError = xKRN_Kind<xENG_Exception, KRN_Error::BaseObjectError>;
using xENG_WrongChildType = xKRN_Kind<xENG_BaseObjectError, KRN_Error::WrongChildType>;
using xENG_CorruptedChain = xKRN_Kind<xENG_BaseObjectError, KRN_Error::CorruptedChain>;
using xENG_ExpectedBONotFound =
    xKRN_Kind<xENG_BaseObjectError, KRN_Error::ExpectedBaseObjectNotFound>;
using xENG_ExpectedFieldNotFound =
    xKRN_Kind<xENG_BaseObjectError, KRN_Error::ExpectedFieldNotFound>;
using xENG_RelationError = xKRN_Kind<xENG_Exception, KRN_Error::RelationError>;
using xENG_RelationIsNotEmpty = xKRN_Kind<xENG_RelationError, KRN_Error::RelationIsNotEmpty>;

// A syntax error in a formula.
class xENG_ParserError : public xENG_Exception {
 public:
  xENG_ParserError(KRN_Error code, int32_t position) noexcept
      : xENG_Exception(code), mPosition(position) {}

  // How far into the text the parser had read.
  int32_t GetPosition() const noexcept { return mPosition; }

 private:
  int32_t mPosition;
};

}  // namespace korrindel

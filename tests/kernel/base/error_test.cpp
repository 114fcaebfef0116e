/*
 * Checks that an error code leads to its position and message, and that exceptions keep their code
 * and text when they are copied or caught through a base class.
 */
#include "kernel/base/error.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

TEST(Error, CodesGiveTheirMessages) {
  const struct {
    int32_t code;
    // Positions count from 1, so 0 says that a code has no entry, as for 38 or 999.
    uint32_t position;
    const char* message;
  } cases[] = {
      {0, 1, "No error"},
      {344, 27, "Field is unique"},
      {525, 58, "Expected field fot found"},
      {640, 92, "ORDER BY field must be from table that has at least one SELECTed field."},
      {-39, 0, ""},
      {38, 0, ""},
      {112, 0, ""},
      {999, 0, ""},
  };
  for (const auto& c : cases) {
    const KRN_Error code{c.code};
    EXPECT_EQ(KRN_FindErrorCode(code), c.position) << c.code;
    EXPECT_STREQ(xKRN_Exception(code).what(), c.message);
  }
}

TEST(Error, OwnTextReplacesTheMessageAndOutlivesTheFirstCopy) {
  std::optional<xKRN_Exception> first(std::in_place, KRN_Error::SyntaxError, "line 3");
  const xKRN_Exception copy = *first;
  // Destroying the source before reading the copy shows that the copy does not borrow its text.
  first.reset();
  EXPECT_EQ(copy.ErrorString(), "line 3");
  EXPECT_EQ(copy.GetCode(), KRN_Error::SyntaxError);
}

TEST(Error, ClassesAreCaughtByTheirBasesAndKeepTheirCode) {
  // EXPECT_THROW also accepts derived classes, so one exception type can pass for both bases.
  EXPECT_THROW(throw xKRN_InvPage(), xKRN_SXCorrupted);
  EXPECT_THROW(throw xKRN_InvPage(), xKRN_IndexError);
  EXPECT_THROW(throw xENG_ParserError(KRN_Error::ExpectedComma, 7), xENG_Exception);
  EXPECT_ERROR(KRN_Error::InvPageIndex, throw xKRN_InvPage());
  EXPECT_ERROR(KRN_Error::FieldIsUnique, throw xKRN_FieldError(KRN_Error::FieldIsUnique));
}

}  // namespace
}  // namespace korrindel

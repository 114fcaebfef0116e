// Checks for the error code that a statement throws.

#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "kernel/base/error.h"

namespace korrindel {

// Lets GoogleTest show a code with its message.
inline void PrintTo(KRN_Error code, std::ostream* out) {
  *out << static_cast<int32_t>(code) << " \"" << KRN_ErrorMessage(code) << '"';
}

namespace test {

// The code that `action` throws; KRN_Error::None when it returns.
template <class Action>
KRN_Error ErrorOf(Action&& action) {
  try {
    action();
  } catch (const xKRN_Exception& error) {
    return error.GetCode();
  }
  return KRN_Error::None;
}

}  // namespace test
}  // namespace korrindel

// EXPECT_ERROR(KRN_Error::EndOfFile, file.Read(100, buffer)) << "optional context";
#define EXPECT_ERROR(code, ...) EXPECT_EQ(::korrindel::test::ErrorOf([&] { __VA_ARGS__; }), code)

#pragma once

#include "kernel/base/error.h"
#include "platform/file.h"

namespace korrindel {

// Calls into the platform layer, and raises its failure as an xKRN_Exception with the same number.
template <class Call>
auto KRN_CallSystem(Call call) {
  try {
    return call();
  } catch (const platform::FileError& error) {
    throw xKRN_Exception(static_cast<KRN_Error>(error.GetNumber()));
  }
}

}  // namespace korrindel

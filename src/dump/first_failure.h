#pragma once

#include <exception>

#include "kernel/base/error.h"

namespace korrindel {

// For work that goes on past its failures, and reports the first of them at the end.
class ENG_FirstFailure {
 public:
  // Runs the step, and tells whether it succeeded.
  template <class Step>
  bool Try(Step step) {
    try {
      step();
      return true;
    } catch (const xKRN_Exception&) {
      if (!mFailure) mFailure = std::current_exception();
      return false;
    }
  }

  // Does nothing when every step has succeeded.
  void Raise() const {
    if (mFailure) std::rethrow_exception(mFailure);
  }

 private:
  std::exception_ptr mFailure;
};

}  // namespace korrindel

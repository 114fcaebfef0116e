// The frame around everything that the host calls. It
//
//   1. writes the member's name to the trace,
//   2. clears the last error, if the member is one that does,
//   3. finds the API object, and without one skips the work,
//   4. converts the arguments, does the work and converts its result (see conversions.h),
//   5. turns any exception into the last error, and
//   6. writes the outcome to the trace.
//
// Work that is skipped or fails gives the neutral result: 0, false or nil.
//
// A member is therefore no more than its name, its policy and a lambda without captures:
//
//   Zelp_Glue<"DataBase_Flush", Clear>([](APX_DataBase& db) { db.Flush(); })
//
// The lambda's first parameter says what it needs: an API object, the wrapper itself (Zelp_Self),
// or, for a module method, neither (Zelp_Module).
//
// Dropping a host reference can run a destructor, which clears the last error. So work reports a
// failure by throwing: the code is stored when everything has been let go.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "binding/glue/conversions.h"
#include "kernel/base/error.h"

namespace korrindel {

// One of each for the whole process.
inline KRN_Error Zelp_LastError = KRN_Error::None;
inline uint16_t Zelp_DebugLevel = 0;

inline constexpr uint16_t kTraceFailures = 1;
inline constexpr uint16_t kTraceCalls = 2;

// What a member does with the code of an earlier call.
enum class Zelp_OldError { Keep, Clear };

[[gnu::cold]] void Zelp_TraceEntry(const char* name);
[[gnu::cold]] void Zelp_TraceOutcome();

// The code of the exception that is being handled.
[[gnu::cold]] KRN_Error Zelp_GetExceptionCode() noexcept;

inline void Zelp_Enter(const char* name, Zelp_OldError oldError) {
  if (Zelp_DebugLevel >= kTraceCalls) Zelp_TraceEntry(name);
  if (oldError == Zelp_OldError::Clear) Zelp_LastError = KRN_Error::None;
}

inline void Zelp_Leave() {
  if (Zelp_DebugLevel >= kTraceFailures) Zelp_TraceOutcome();
}

// Runs a step and stores the code of its failure. Besides the frame, this serves the few members
// that have a result even when they fail.
template <class Step>
[[gnu::always_inline]] inline void Zelp_Attempt(Step step) noexcept {
  try {
    step();
  } catch (...) {
    Zelp_LastError = Zelp_GetExceptionCode();
  }
}

// A text that can be a template argument, and be joined with others while compiling.
template <size_t kSize>
struct Zelp_Literal {
  constexpr Zelp_Literal() = default;
  constexpr Zelp_Literal(const char (&text)[kSize]) { std::copy_n(text, kSize, characters); }

  char characters[kSize] = {};
};

template <size_t... kSizes>
constexpr auto Zelp_JoinLiterals(const Zelp_Literal<kSizes>&... pieces) {
  Zelp_Literal<(kSizes + ...) - sizeof...(kSizes) + 1> joined;
  char* end = joined.characters;
  ((end = std::copy_n(pieces.characters, kSizes - 1, end)), ...);
  return joined;
}

template <Zelp_Literal... kPieces>
inline constexpr auto kJoined = Zelp_JoinLiterals(kPieces...);

struct Zelp_Self {
  HostObject* wrapper;
};
struct Zelp_Module {};

template <Zelp_Literal kName, Zelp_OldError kOldError, class Work,
          class Operator = decltype(&Work::operator())>
class Zelp_Frame;

template <Zelp_Literal kName, Zelp_OldError kOldError, class Work, class Result, class Subject,
          class... Parameters>
class Zelp_Frame<kName, kOldError, Work, Result (Work::*)(Subject, Parameters...) const> {
 public:
  using HostResult = Zelp_HostResult<Result>;

  static HostResult Method(HostObject* self, Zelp_HostParameter<Parameters>... arguments) {
    Zelp_Enter(kName.characters, kOldError);
    if constexpr (std::is_void_v<Result>) {
      Zelp_Attempt([&] { WorkOn(self, arguments...); });
      Zelp_Leave();
    } else {
      HostResult result{};
      Zelp_Attempt([&] { result = WorkOn(self, arguments...); });
      Zelp_Leave();
      return result;
    }
  }

  static HostResult Accessor(HostObject* self, intptr_t /*ignored*/,
                             Zelp_HostParameter<Parameters>... arguments) {
    return Method(self, arguments...);
  }

  static HostResult ModuleMethod(Zelp_HostParameter<Parameters>... arguments) {
    return Method(nullptr, arguments...);
  }

 private:
  static HostResult WorkOn([[maybe_unused]] HostObject* self,
                           Zelp_HostParameter<Parameters>... arguments) {
    if constexpr (std::is_same_v<Subject, Zelp_Module>) {
      return Convert({}, arguments...);
    } else if constexpr (std::is_same_v<Subject, Zelp_Self>) {
      return self ? Convert({self}, arguments...) : HostResult();
    } else {
      auto* api = Zelp_ApiOf<std::remove_reference_t<Subject>>(self);
      return api ? Convert(*api, arguments...) : HostResult();
    }
  }

  static HostResult Convert(Subject subject, Zelp_HostParameter<Parameters>... arguments) {
    const auto work = [&]() -> Result {
      return Work()(subject,
                    Zelp_FromHost(Zelp_To<std::remove_cvref_t<Parameters>>(), arguments)...);
    };
    if constexpr (std::is_void_v<Result>) {
      work();
    } else {
      return Zelp_ToHost(work());
    }
  }
};

// The function that the host calls for a method, a class constructor or a destructor.
template <Zelp_Literal kName, Zelp_OldError kOldError, class Work>
constexpr auto Zelp_Glue(Work) {
  return &Zelp_Frame<kName, kOldError, Work>::Method;
}

// The same for a getter or a setter.
template <Zelp_Literal kName, Zelp_OldError kOldError, class Work>
constexpr auto Zelp_Accessor(Work) {
  return &Zelp_Frame<kName, kOldError, Work>::Accessor;
}

}  // namespace korrindel

// Guards that put things right when a block is left, by whichever way.

#pragma once

#include <type_traits>
#include <utility>

namespace korrindel {

// Runs an action at the end of its scope, unless it was disarmed:
//
//   KRN_ScopeExit undo([&] { file.SetLength(oldLength); });
//   ...
//   undo.Disarm();
//
// An exception from the action is dropped, since the guard may be running because of another one.
// A step whose failure must be reported is therefore not left to the guard on the normal path.
template <class Action>
class [[nodiscard]] KRN_ScopeExit {
 public:
  explicit KRN_ScopeExit(Action action) : mAction(std::move(action)) {}
  KRN_ScopeExit(const KRN_ScopeExit&) = delete;
  KRN_ScopeExit& operator=(const KRN_ScopeExit&) = delete;

  ~KRN_ScopeExit() {
    try {
      if (mArmed) mAction();
    } catch (...) {
    }
  }

  void Disarm() { mArmed = false; }

  // Runs the action now instead of later, and lets its exception pass.
  void RunNow() {
    if (std::exchange(mArmed, false)) mAction();
  }

 private:
  Action mAction;
  bool mArmed = true;
};

// Gives a variable its present value back at the end of the scope.
template <class T>
class [[nodiscard]] KRN_ValueRestorer {
 public:
  explicit KRN_ValueRestorer(T& variable) : mVariable(variable), mSaved(variable) {}
  // Also sets the variable to `value` until then.
  KRN_ValueRestorer(T& variable, std::type_identity_t<T> value)
      : mVariable(variable), mSaved(std::exchange(variable, std::move(value))) {}
  KRN_ValueRestorer(const KRN_ValueRestorer&) = delete;
  KRN_ValueRestorer& operator=(const KRN_ValueRestorer&) = delete;

  ~KRN_ValueRestorer() { mVariable = std::move(mSaved); }

 private:
  T& mVariable;
  T mSaved;
};

}  // namespace korrindel

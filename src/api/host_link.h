// An API object can be destroyed behind the back of whoever holds it: a cursor when its database
// closes, a field with its table. Its host link is how the holder finds out.

#pragma once

#include <utility>

namespace korrindel {

// All null while no host object stands for the API object.
template <class Object>
struct APX_HostLink {
  // What the object's destructor begins with.
  void TearDown(Object& object) {
    if (dataSlot) *std::exchange(dataSlot, nullptr) = nullptr;
    if (release) std::exchange(release, nullptr)(object);
    hostObject = nullptr;
  }

  Object** dataSlot = nullptr;  // where the host keeps its pointer to the object
  void* hostObject = nullptr;   // never looked into
  // Runs once, when the slot has been cleared. Of the object, it may use only this link.
  void (*release)(Object&) = nullptr;
};

// How a C++ program holds a database or a cursor. The handle destroys its object, and becomes empty
// if something else does so first. It occupies the object's host link.
template <class Object>
class [[nodiscard]] APX_Handle {
 public:
  APX_Handle() = default;
  explicit APX_Handle(Object& object) { Hold(&object); }
  APX_Handle(APX_Handle&& other) noexcept { Hold(std::exchange(other.mObject, nullptr)); }
  APX_Handle& operator=(APX_Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      Hold(std::exchange(other.mObject, nullptr));
    }
    return *this;
  }
  ~APX_Handle() { Reset(); }
  APX_Handle(const APX_Handle&) = delete;
  APX_Handle& operator=(const APX_Handle&) = delete;

  explicit operator bool() const { return mObject != nullptr; }
  Object& operator*() const { return *mObject; }
  Object* operator->() const { return mObject; }

  void Reset() {
    if (mObject) mObject->Destroy();
  }

 private:
  void Hold(Object* object) {
    mObject = object;
    if (object) object->GetHostLink().dataSlot = &mObject;
  }

  Object* mObject = nullptr;
};

}  // namespace korrindel

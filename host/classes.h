// What the host knows of the classes and methods that a plugin has registered.

#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "korrindel/host_abi.h"

namespace korrindel::host {

// A fault of the host program, such as a member that does not exist. Failures of the plugin are no
// exceptions: they are read from KDataBase.ErrNumber.
class Error : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The ways in which a value crosses. Word is the ignored second argument of getters and setters.
enum class Kind { Nothing, Integer, Boolean, Single, Double, String, Object, Array, Word };

struct Type {
  Kind kind = Kind::Nothing;
  std::string className;  // of an Object
};

enum class Role { ModuleMethod, Method, Getter, Setter };

// A method, or one direction of a property.
struct Member {
  Role role = Role::Method;
  std::string name;
  std::vector<Type> parameters;  // the declared ones; a setter has one
  Type result;
  HostFunction function = nullptr;
};

struct Class {
  std::string name;
  const Class* super = nullptr;
  const Zelp_ClassDefinition* definition = nullptr;  // null for the host's own classes
  size_t objectSize = 0;
  std::vector<Member> members;  // its own, in the order of the records

  // Whether this class or one above it has that name.
  bool IsA(std::string_view className) const;
};

// Names of classes, members and types are compared without regard to case.
bool IsSameName(std::string_view a, std::string_view b);

Member ParseMethod(const Zelp_MethodDefinition& definition, Role role);
std::vector<Member> ParseMembers(const Zelp_ClassDefinition& definition);

}  // namespace korrindel::host

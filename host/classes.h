// What the host knows of the classes and methods that a plugin has registered.

#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/name_table.h"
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

// Members in the order of the records, and for each name those that a lookup considers in turn:
// the list's own, then those that it inherits. The index points into the lists, so a list is moved
// but never copied.
class MemberList {
 public:
  MemberList() = default;
  // The inherited list, if any, must outlive this one.
  MemberList(std::vector<Member> members, const MemberList* inherited);
  MemberList(const MemberList&) = delete;
  MemberList& operator=(const MemberList&) = delete;
  MemberList(MemberList&&) = default;
  MemberList& operator=(MemberList&&) = default;
  ~MemberList() = default;

  // Adds a member of its own, after all others of its name.
  void Add(Member member);

  // The list's own members.
  auto begin() const { return mMembers.begin(); }
  auto end() const { return mMembers.end(); }
  size_t size() const { return mMembers.size(); }
  const Member& operator[](size_t index) const { return mMembers[index]; }

  // The members of that name, own and inherited.
  std::span<const Member* const> Named(std::string_view name) const;

 private:
  std::deque<Member> mMembers;  // which does not move them as it grows, and holds the names
  NameTable<std::vector<const Member*>> mByName;
};

using ObjectHook = void (*)(HostObject*);

struct Class {
  std::string name;
  const Class* super = nullptr;
  const Zelp_ClassDefinition* definition = nullptr;  // null for the host's own classes
  size_t objectSize = 0;
  MemberList members;  // its own, with those of the classes above it by name
  // Those of the records of its chain: the constructors from the top class down, the destructors
  // from this class up.
  std::vector<ObjectHook> constructors = {};
  std::vector<ObjectHook> destructors = {};

  // Whether this class or one above it has that name.
  bool IsA(std::string_view className) const;
};

Member ParseMethod(const Zelp_MethodDefinition& definition, Role role);
std::vector<Member> ParseMembers(const Zelp_ClassDefinition& definition);

}  // namespace korrindel::host

/*
 * Picks the overload with the wanted signature among members of one name, and raises the error for
 * a binding without one.
 */
#include "host/bound.h"

#include <algorithm>
#include <string>

namespace korrindel::host {

HostFunction FindFunction(std::span<const Member* const> named, Role role, Kind result,
                          std::initializer_list<Kind> parameters) {
  const auto isOfKind = [](const Type& type, Kind kind) { return type.kind == kind; };
  for (const Member* member : named) {
    // Callers cast the function to a type made from these kinds, so all must match; std::equal
    // also refuses lists of different lengths.
    if (member->role == role && member->result.kind == result &&
        std::equal(member->parameters.begin(), member->parameters.end(), parameters.begin(),
                   parameters.end(), isOfKind)) {
      return member->function;
    }
  }
  return nullptr;
}

void ThrowNotBindable(const Class& objectClass, std::string_view name) {
  throw Error("no member " + objectClass.name + '.' + std::string(name) + " of that type");
}

}  // namespace korrindel::host

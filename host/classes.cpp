/*
 * Turns a plugin's class definition into members and finds them by name. ParseMembers reads the
 * properties and hands each method's declaration to ParseMethod, which works on the words from
 * SplitDeclaration. MemberList then owns the members and maps each name to its overloads.
 */
#include "host/classes.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

namespace korrindel::host {
namespace {

Type ParseType(std::string_view name) {
  static constexpr std::pair<std::string_view, Kind> kPlainTypes[] = {{"Integer", Kind::Integer},
                                                                      {"Boolean", Kind::Boolean},
                                                                      {"Single", Kind::Single},
                                                                      {"Double", Kind::Double},
                                                                      {"String", Kind::String}};
  for (const auto& [plainName, kind] : kPlainTypes) {
    if (IsSameName(name, plainName)) return {kind, {}};
  }
  // Any other name is taken for a class, and kept for the type.
  return {Kind::Object, std::string(name)};
}

// The words of a declaration, with its parentheses as words of their own and without its commas.
std::vector<std::string_view> SplitDeclaration(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    // A separator at the front gives length 0, raised to 1 so that the loop moves on; with none
    // left, substr stops at the end.
    const size_t length = std::max<size_t>(text.find_first_of(" ,()"), 1);
    const std::string_view word = text.substr(0, length);
    if (word != " " && word != ",") words.push_back(word);
    text.remove_prefix(word.size());
  }
  return words;
}

}  // namespace

bool Class::IsA(std::string_view className) const {
  return IsSameName(name, className) || (super && super->IsA(className));
}

MemberList::MemberList(std::vector<Member> members, const MemberList* inherited) {
  for (Member& member : members) Add(std::move(member));
  if (!inherited) return;
  // The parent's map already holds its own ancestors' members. They go behind the class's own, so
  // FindFunction meets an override first. Only pointers are copied, so the parent's list must
  // outlive this one.
  inherited->mByName.ForEach([this](std::string_view name, const auto& overloads) {
    std::vector<const Member*>& named = mByName[name];
    named.insert(named.end(), overloads.begin(), overloads.end());
  });
}

void MemberList::Add(Member member) {
  const Member& added = mMembers.emplace_back(std::move(member));
  // The map points into mMembers, whose elements must therefore stay where they are.
  mByName[added.name].push_back(&added);
}

std::span<const Member* const> MemberList::Named(std::string_view name) const {
  const std::vector<const Member*>* named = mByName.Find(name);
  if (!named) return {};
  return *named;
}

// A type follows each "as": inside the parentheses that of a parameter, behind them the result's.
Member ParseMethod(const Zelp_MethodDefinition& definition, Role role) {
  const std::vector<std::string_view> words = SplitDeclaration(definition.declaration);
  Member method{role, std::string(words.at(0)), {}, {}, definition.function};
  int depth = 0;
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    // In "Field(index As Integer) As String" the first "As" is at depth 1 and adds an Integer
    // parameter; the second, at depth 0, sets the result. In "names() As String" the word before
    // "As" is ")", which marks an array.
    depth += (words[i] == "(") - (words[i] == ")");
    if (!IsSameName(words[i], "as")) continue;
    if (depth == 0) {
      method.result = ParseType(words[i + 1]);
    } else {
      const bool isArray = words[i - 1] == ")";
      method.parameters.push_back(isArray ? Type{Kind::Array, {}} : ParseType(words[i + 1]));
    }
  }
  return method;
}

std::vector<Member> ParseMembers(const Zelp_ClassDefinition& definition) {
  std::vector<Member> members;
  for (const auto& property : std::span(definition.properties, definition.propertyCount)) {
    const Type type = ParseType(property.type);
    members.push_back({Role::Getter, property.name, {}, type, property.getter});
    // Without a setter there is no Setter member, and ClassProperty then refuses Set as read-only.
    if (property.setter)
      members.push_back({Role::Setter, property.name, {type}, {}, property.setter});
  }
  for (const auto& method : std::span(definition.methods, definition.methodCount)) {
    members.push_back(ParseMethod(method, Role::Method));
  }
  return members;
}

}  // namespace korrindel::host

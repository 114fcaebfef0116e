#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace korrindel {

class KRN_BaseField;

// A value of INSERT or UPDATE: NULL, or a text for a field to read as its own type.
class APX_Value {
 public:
  // Borrows a bare or bound text. It is NULL when it is exactly that word, in any case.
  static APX_Value Bare(std::string_view text);
  // Never NULL. The escapes have been removed.
  static APX_Value Quoted(std::string text) { return APX_Value(std::move(text)); }

  // Makes it the field's current value. NULL blanks the field, and the binary and BLOB kinds take
  // the bytes as they are.
  void WriteTo(KRN_BaseField& field) const;

 private:
  using Content = std::variant<std::monostate, std::string_view, std::string>;

  explicit APX_Value(Content content) : mContent(std::move(content)) {}

  Content mContent;
};

}  // namespace korrindel

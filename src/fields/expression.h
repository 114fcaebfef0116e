// What a method field needs of the formula language, which lies in a higher layer.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kernel/base/types.h"

namespace korrindel {

class KRN_BaseField;

// A compiled formula. For record 0, and for the record on which a field stands, it reads that
// field's current value, stored or not; for any other record the stored value.
class KRN_Expression {
 public:
  virtual ~KRN_Expression() = default;

  // The value for a record. NULL gives 0, the empty text or no string.
  virtual int32_t GetLong(RecID record) = 0;
  virtual int64_t GetLLong(RecID record) = 0;
  virtual double GetDouble(RecID record) = 0;
  // Writes what fits of the text and a terminator, and returns the position of the terminator.
  virtual char* GetStringToBuffer(RecID record, std::span<char> buffer) = 0;
  virtual std::optional<std::string> GetString(RecID record, uint32_t maxLength) = 0;
  // Whether the value that was last asked for is NULL.
  virtual bool IsNull() const = 0;

  // The text for the record is no longer than this.
  virtual uint32_t GetLengthBound(RecID record) = 0;
  // Whether a field that the formula reads has its changed flag set.
  virtual bool IsChanged() = 0;
  // Whether it reads the field, directly or through another method field.
  virtual bool DependsOnField(const KRN_BaseField& field) const = 0;
};

// Compiles the formula of `method`, whose names are those of method.GetScope(). Raises
// xENG_ParserError.
using KRN_ExpressionCompiler = std::unique_ptr<KRN_Expression> (*)(KRN_BaseField& method,
                                                                   std::string_view text);

// Until there is a compiler, every formula yields NULL.
void KRN_RegisterExpressionCompiler(KRN_ExpressionCompiler compiler);

}  // namespace korrindel

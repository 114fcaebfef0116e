#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sql/formula/item.h"

namespace korrindel {

// One evaluation of a built-in function: its arguments, counted from 0, for one record. Each
// reading computes the argument anew.
class ENG_Call {
 public:
  // How the function was asked for its value. It reads its integer arguments the same way.
  enum class Width : uint8_t { Long, LLong };

  ENG_Call(const ENG_Item_Func& function, const ENG_FormulaScope& scope,
           const ENG_TextRequest& request, std::string& scratch, Width width = Width::Long)
      : mFunction(function), mScope(scope), mRequest(request), mScratch(scratch), mWidth(width) {}

  const ENG_Item_Func& GetFunction() const { return mFunction; }
  size_t GetArgumentCount() const { return mFunction.GetArgumentCount(); }
  ENG_Item& GetArgument(size_t index) const { return mFunction.GetArgument(index); }
  const KRN_DateTimeFormat& GetDateTimeFormat() const { return mScope.GetDateTimeFormat(); }

  const ENG_TextRequest& GetRequest() const { return mRequest; }
  RecID GetRecord() const { return mRequest.record; }
  uint32_t GetLimit() const { return mRequest.limit; }
  bool IsBufferForm() const { return mRequest.form == ENG_TextForm::Buffer; }

  std::optional<int32_t> Long(size_t index) const {
    return GetArgument(index).GetLong(GetRecord());
  }
  std::optional<int64_t> LLong(size_t index) const {
    return GetArgument(index).GetLLong(GetRecord());
  }
  std::optional<double> Double(size_t index) const {
    return GetArgument(index).GetDouble(GetRecord());
  }

  // The low 32 bits of the argument, read in the width of the call.
  std::optional<int32_t> Integer(size_t index) const {
    return mWidth == Width::Long ? Long(index) : std::optional<int32_t>(LLong(index));
  }

  // The argument's text: whole, as it would fit the result, or its first `count` bytes. These
  // return false for NULL.
  bool WholeText(size_t index, std::string& text) const {
    return GetArgument(index).GetText(mRequest.WithLimit(kNoTextLimit), text);
  }
  bool LimitedText(size_t index, std::string& text) const {
    return GetArgument(index).GetText(mRequest.WithLimit(GetLimit()), text);
  }
  bool TextPrefix(size_t index, uint32_t count, std::string& text) const {
    return GetArgument(index).GetTextPrefix(mRequest.WithLimit(count), text);
  }

  // A string of the function's own that keeps its room from one record to the next, so that reading
  // a text for a number allocates nothing. It is free again once that number is known.
  std::string& Scratch() const { return mScratch; }

  uint64_t Bound(size_t index) const { return GetArgument(index).GetLengthBound(GetRecord()); }
  bool IsConstant(size_t index) const { return GetArgument(index).IsConstant(); }

 private:
  const ENG_Item_Func& mFunction;
  const ENG_FormulaScope& mScope;
  ENG_TextRequest mRequest;
  std::string& mScratch;
  Width mWidth;
};

}  // namespace korrindel

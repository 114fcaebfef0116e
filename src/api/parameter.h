#pragma once

#include <cstdint>
#include <span>

namespace korrindel {

// A value that is bound to a statement.
class APX_IParameter {
 public:
  virtual ~APX_IParameter() = default;

  // Its text is exactly so many bytes, and needs no terminator.
  virtual uint32_t GetLength() const = 0;
  virtual const char* GetString() const = 0;
};

// The first one is :1.
using APX_BindList = std::span<const APX_IParameter* const>;

}  // namespace korrindel

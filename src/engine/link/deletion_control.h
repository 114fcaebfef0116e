#pragma once

#include <cstdint>

namespace korrindel {

// What becomes of the linked records when a record is deleted. The codes are stored, and cross the
// public interface.
enum class ENG_DeletionControl : uint8_t {
  SetNull = 0,   // they lose the link
  Cascade = 1,   // they are deleted too
  Restrict = 2,  // the deletion is refused
};

}  // namespace korrindel

#include "binding/glue/frame.h"

#include <array>
#include <cstdio>
#include <new>

#include "platform/system.h"

namespace korrindel {
namespace {

// Needs no memory, so it also works when that has run out.
template <class Argument>
void Zelp_DebugPrint(const char* format, Argument argument) {
  std::array<char, 512> text{};
  std::snprintf(text.data(), text.size(), format, argument);
  platform::WriteDebugOutput(text.data());
}

}  // namespace

void Zelp_TraceEntry(const char* name) { Zelp_DebugPrint("%s...", name); }

void Zelp_TraceOutcome() {
  if (Zelp_LastError != KRN_Error::None) {
    Zelp_DebugPrint("error  %d\n", static_cast<int>(Zelp_LastError));
  } else if (Zelp_DebugLevel >= kTraceCalls) {
    platform::WriteDebugOutput("done\n");
  }
}

KRN_Error Zelp_GetExceptionCode() noexcept {
  try {
    throw;
  } catch (const xKRN_Exception& exception) {
    return exception.GetCode();
  } catch (const std::bad_alloc&) {
    return KRN_Error::NotEnoughRAM;
  } catch (...) {
    return KRN_Error::Internal;
  }
}

}  // namespace korrindel

#include "binding/glue/host_string.h"

#include <cstdint>

#include "binding/glue/services.h"
#include "kernel/base/error.h"

namespace korrindel {
namespace {

Zelp_String Build(const char* bytes, size_t length) {
  if (length > INT32_MAX) throw xKRN_Exception(KRN_Error::NotEnoughRAM);
  return Zelp_String(Zelp_CallHost<service::kBuildString>(bytes, static_cast<int32_t>(length)));
}

}  // namespace

void Zelp_StringUnlocker::operator()(HostString* string) const {
  Zelp_CallHost<service::kUnlockString>(string);
}

Zelp_String Zelp_BuildString(std::string_view bytes) { return Build(bytes.data(), bytes.size()); }

Zelp_String Zelp_BuildBlankString(size_t length) { return Build(nullptr, length); }

Zelp_Path::Zelp_Path(HostObject* folderItem) {
  if (folderItem) mString.reset(Zelp_CallHost<service::kPathFromFolderItem>(folderItem));
  if (mString) mText = Zelp_CallHost<service::kGetCString>(mString.get());
}

}  // namespace korrindel

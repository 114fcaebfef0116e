// The services of host_abi.h for C++17 and later: each is one constant that carries its name and
// its type, so that a service is asked for, offered and called through the one type it has.

#pragma once

#include "korrindel/host_abi.h"

namespace korrindel {

inline constexpr int32_t kHostInterfaceVersion = KORRINDEL_HOST_INTERFACE_VERSION;

// The name and the type of a service.
template <class Signature>
struct HostService {
  using Function = Signature*;
  const char* name;
};

namespace service {

inline constexpr HostService<HostRegisterPluginVersion> kRegisterPluginVersion{
    KORRINDEL_SERVICE_REGISTER_PLUGIN_VERSION};
inline constexpr HostService<HostRegisterClass> kRegisterClass{KORRINDEL_SERVICE_REGISTER_CLASS};
inline constexpr HostService<HostRegisterMethod> kRegisterMethod{KORRINDEL_SERVICE_REGISTER_METHOD};
inline constexpr HostService<HostGetHostVersion> kGetHostVersion{
    KORRINDEL_SERVICE_GET_HOST_VERSION};
inline constexpr HostService<HostInRuntime> kInRuntime{KORRINDEL_SERVICE_IN_RUNTIME};

inline constexpr HostService<HostNewInstance> kNewInstance{KORRINDEL_SERVICE_NEW_INSTANCE};
inline constexpr HostService<HostLockObject> kLockObject{KORRINDEL_SERVICE_LOCK_OBJECT};
inline constexpr HostService<HostUnlockObject> kUnlockObject{KORRINDEL_SERVICE_UNLOCK_OBJECT};

inline constexpr HostService<HostBuildString> kBuildString{KORRINDEL_SERVICE_BUILD_STRING};
inline constexpr HostService<HostGetCString> kGetCString{KORRINDEL_SERVICE_GET_C_STRING};
inline constexpr HostService<HostUnlockString> kUnlockString{KORRINDEL_SERVICE_UNLOCK_STRING};

inline constexpr HostService<HostPathFromFolderItem> kPathFromFolderItem{
    KORRINDEL_SERVICE_PATH_FROM_FOLDER_ITEM};

inline constexpr HostService<HostUpperBound> kUpperBound{KORRINDEL_SERVICE_UPPER_BOUND};
inline constexpr HostService<HostReadStringArray> kReadStringArray{
    KORRINDEL_SERVICE_READ_STRING_ARRAY};

inline constexpr HostService<HostLockPicture> kLockPicture{KORRINDEL_SERVICE_LOCK_PICTURE};
inline constexpr HostService<HostUnlockPicture> kUnlockPicture{KORRINDEL_SERVICE_UNLOCK_PICTURE};
inline constexpr HostService<HostBuildPicture> kBuildPicture{KORRINDEL_SERVICE_BUILD_PICTURE};

inline constexpr HostService<HostNewMemoryBlock> kNewMemoryBlock{
    KORRINDEL_SERVICE_NEW_MEMORY_BLOCK};
inline constexpr HostService<HostGetMemoryBlockBytes> kGetMemoryBlockBytes{
    KORRINDEL_SERVICE_GET_MEMORY_BLOCK_BYTES};
inline constexpr HostService<HostGetMemoryBlockSize> kGetMemoryBlockSize{
    KORRINDEL_SERVICE_GET_MEMORY_BLOCK_SIZE};

}  // namespace service
}  // namespace korrindel

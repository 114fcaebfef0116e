// The module methods, which switch the engine as a whole.

#include <string>

#include "api/api.h"
#include "binding/classes/classes.h"
#include "binding/glue/records.h"
#include "kernel/cache/cache.h"
#include "kernel/database/storage_mode.h"

namespace korrindel {
namespace {

// The project's version, which the installed packages carry too.
constexpr std::string_view kVersion = KORRINDEL_VERSION;
constexpr size_t kMaxExtensionLength = 30;

bool IsStarted() { return KRN_MainCache != nullptr; }

void Start(uint32_t cacheSize) {
  if (IsStarted()) return;
  KRN_CreateCaches(cacheSize);
  APX_Initialize();
}

void ShutDown() {
  if (!IsStarted()) return;
  APX_Shutdown();
  KRN_DeleteCaches();
}

HostString* KorrindelVersion() { return Zelp_ToHost(kVersion); }

std::string MakeExtension(std::string_view text) {
  if (text.size() > kMaxExtensionLength) throw xKRN_Exception(KRN_Error::WrongParameterType);
  return std::string(".").append(text);
}

constexpr auto kSetExtensions = [](Zelp_Module, std::string_view description, std::string_view data,
                                   std::string_view blobs, std::string_view indexes) {
  std::string extensions[] = {MakeExtension(description), MakeExtension(data), MakeExtension(blobs),
                              MakeExtension(indexes)};
  KRN_DescExtension.swap(extensions[0]);
  KRN_DataExtension.swap(extensions[1]);
  KRN_BlobExtension.swap(extensions[2]);
  KRN_IndexExtension.swap(extensions[3]);
};

template <Zelp_Literal kName, class Work>
Zelp_MethodDefinition ModuleMethod(const char* declaration, Work) {
  return Zelp_Method(declaration, &Zelp_Frame<kName, kKeep, Work>::ModuleMethod);
}

}  // namespace

std::span<const Zelp_MethodDefinition> Zelp_GetModuleMethods() {
  static const Zelp_MethodDefinition kMethods[] = {
      ModuleMethod<"Zelp_Init">("KorrindelInit(CacheSize as integer) as integer",
                                [](Zelp_Module, uint32_t cacheSize) {
                                  Zelp_Attempt([cacheSize] { Start(cacheSize); });
                                  return Zelp_LastError;
                                }),
      ModuleMethod<"Zelp_ShutDown">("KorrindelShutDown", [](Zelp_Module) { ShutDown(); }),
      Zelp_Method("KorrindelVersion as string", KorrindelVersion),
      ModuleMethod<"KorrindelDebugON">("KorrindelDebugON(inLevel as integer) as Integer",
                                       [](Zelp_Module, uint16_t level) {
                                         Zelp_DebugLevel = level;
                                         return Zelp_LastError;
                                       }),
      ModuleMethod<"KorrindelDebugOFF">("KorrindelDebugOFF",
                                        [](Zelp_Module) { Zelp_DebugLevel = 0; }),
      ModuleMethod<"KorrindelSetExtensions">(
          "KorrindelSetExtensions(Desc as string, Dat as string, Blb as string, Ind as string)",
          kSetExtensions),
  };
  return kMethods;
}

}  // namespace korrindel

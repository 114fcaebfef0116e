// The entry point. It only registers: the engine starts with KorrindelInit.

#include <algorithm>

#include "binding/classes/classes.h"
#include "binding/glue/services.h"
#include "binding/glue/wrappers.h"
#include "korrindel/host_services.h"

namespace korrindel {
namespace {

// A host at 3.5 counts as old. So does one without the version service, since the call then gives
// 0.
constexpr double kFirstVersionWithArrays = 4.0;

// Fills Zelp_Classes in place. The first four records must keep their order, because
// Zelp_RootClass finds them by the indexes 0 to 3. The copying does not check the end, so a new
// class also needs a larger array.
void DescribeClasses() {
  // A version that is not a number counts as a new one.
  const bool isOldHost = Zelp_CallHost<service::kGetHostVersion>() < kFirstVersionWithArrays;

  auto next = Zelp_Classes.begin();
  const auto add = [&next](const auto& group) {
    next = std::copy(group.begin(), group.end(), next);
  };
  add(std::array{Zelp_DescribeDataBase(!isOldHost), Zelp_DescribeBaseObject(),
                 Zelp_DescribeCursor(), Zelp_DescribeField()});
  add(Zelp_DescribeNumberFields());
  add(Zelp_DescribeStringFields());
  add(Zelp_DescribeDateTimeFields());
  add(Zelp_DescribeBlobFields());
  *next = Zelp_DescribeObjectPtr();
}

void Zelp_RegisterPlugin() {
  DescribeClasses();
  // By reference, as the host must get the address of the lasting record: it writes there the
  // offset that Zelp_GetInstanceData reads.
  for (Zelp_ClassDefinition& definition : Zelp_Classes) {
    Zelp_CallHost<service::kRegisterClass>(&definition);
  }
  for (const Zelp_MethodDefinition& method : Zelp_GetModuleMethods()) {
    Zelp_CallHost<service::kRegisterMethod>(&method);
  }
}

}  // namespace
}  // namespace korrindel

void REALPluginMain(korrindel::HostResolver resolver) {
  using namespace korrindel;
  // Must precede every call to the host; without a resolver no service is found.
  Zelp_HostResolver = resolver;
  if (auto* registerVersion = Zelp_FindService(service::kRegisterPluginVersion)) {
    registerVersion(kHostInterfaceVersion);
  }
  Zelp_RegisterPlugin();
}

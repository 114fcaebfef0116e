// The one way to the host's services.

#pragma once

#include <type_traits>

#include "korrindel/host_services.h"

namespace korrindel {

// Set by the entry point.
inline HostResolver Zelp_HostResolver = nullptr;

// Null when the host does not offer the service.
template <class Signature>
Signature* Zelp_FindService(HostService<Signature> service) {
  return reinterpret_cast<Signature*>(Zelp_HostResolver ? Zelp_HostResolver(service.name)
                                                        : nullptr);
}

// Once found, a service is kept until the library is unloaded.
template <const auto& kService>
inline decltype(Zelp_FindService(kService)) Zelp_FoundService = nullptr;

// Asks the host for a service that has not been found yet.
template <const auto& kService>
[[gnu::noinline, gnu::cold]] auto Zelp_AskForService() {
  return Zelp_FoundService<kService> = Zelp_FindService(kService);
}

// Calls a service. One that the host lacks gives 0 or nil, and is asked for again the next time.
template <const auto& kService, class... Arguments>
auto Zelp_CallHost(Arguments... arguments) {
  auto function = Zelp_FoundService<kService>;
  if (!function) [[unlikely]] {
    function = Zelp_AskForService<kService>();
    if (!function) return decltype(function(arguments...))();
  }
  return function(arguments...);
}

}  // namespace korrindel

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korrindel {

// The first `count` 32-bit words of pi's binary fraction: 243F6A88, 85A308D3, ...
std::vector<uint32_t> KRN_FractionOfPi(size_t count);

}  // namespace korrindel

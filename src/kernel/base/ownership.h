// The kernel's names for the two kinds of ownership.

#pragma once

#include <memory>

namespace korrindel {

// Deletes one object when its block is left; release() hands the object over instead.
template <class T>
using KRN_Deleter = std::unique_ptr<T>;

// A counted reference; the last one deletes the object. Keys and ciphers travel this way.
template <class T>
using KRN_SharedPtr = std::shared_ptr<T>;

}  // namespace korrindel

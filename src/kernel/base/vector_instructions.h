// The processor's vector instructions, for the loops that choose them when they first run
// (instructions.h): the intrinsics' header, where the build's processor kind may have them.

#pragma once

#include "kernel/base/instructions.h"

#if KRN_MAY_HAVE_AVX2
// GCC's AVX-512 intrinsics start many results from an undefined register, and it then warns, in
// its own headers, that the register may be used uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

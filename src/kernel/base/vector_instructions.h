// The processor's vector instructions, for the loops that choose them when they first run
// (instructions.h): the intrinsics' header, where the build's processor kind may have them.

#pragma once

#include "kernel/base/instructions.h"

#if KRN_MAY_HAVE_AVX2
// GCC's AVX-512 intrinsics start many results from an undefined register, and it then warns, in
// its own headers, that the register may be used uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

// A function that uses them names them, and the loader keeps it for the processors that have
// them; KRN_ChooseInstructions tells whether it may be called.
#define KRN_AVX2 __attribute__((target("avx2,popcnt")))
#define KRN_AVX512 __attribute__((target("avx512f,avx2,popcnt")))
#endif

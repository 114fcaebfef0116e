// Loops that gain from instructions which not every processor of the build's kind has. A function
// marked so is compiled once with them and once without, and the loader picks the version for the
// processor that it finds: the library runs everywhere, and at full speed where it can.

#pragma once

// clang takes the versions only where a function is first declared, which for a member is in its
// class: under clang the plain version alone is built.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
// For std::popcount, which is otherwise a call to a loop of shifts and masks.
#define KRN_COUNTS_BITS __attribute__((target_clones("popcnt", "default")))
#else
#define KRN_COUNTS_BITS
#endif

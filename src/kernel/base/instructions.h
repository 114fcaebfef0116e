// Loops that gain from instructions which not every processor of the build's kind has. A function
// marked so is compiled once with them and once without, and the loader picks the version for the
// processor that it finds: the library runs everywhere, and at full speed where it can.

#pragma once

#include <cstdint>

// clang takes the versions only where a function is first declared, which for a member is in its
// class: under clang the plain version alone is built.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
// For std::popcount, which is otherwise a call to a loop of shifts and masks.
#define KRN_COUNTS_BITS __attribute__((target_clones("popcnt", "default")))
#else
#define KRN_COUNTS_BITS
#endif

// Whether the processor has AVX2, and POPCNT beside it, for the loops that choose their
// instructions when they first run; asked once.
#if defined(__x86_64__) && defined(__GNUC__)
#define KRN_MAY_HAVE_AVX2 1
inline bool KRN_ProcessorHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  }();
  return has;
}
// Whether it has AVX-512's foundation beside them, and the system keeps its registers.
inline bool KRN_ProcessorHasAvx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return KRN_ProcessorHasAvx2() && __builtin_cpu_supports("avx512f");
  }();
  return has;
}
#else
#define KRN_MAY_HAVE_AVX2 0
inline bool KRN_ProcessorHasAvx2() { return false; }
inline bool KRN_ProcessorHasAvx512() { return false; }
#endif

namespace korrindel {

// The instructions that a loop may use: the best that the processor has, one kind of vector
// instructions, or only the plain ones.
enum class KRN_Instructions : uint8_t { Best, Avx512, Avx2, Plain };

// The instructions that a loop asked to use `instructions` takes: the kind named where the
// processor has it, for Best the widest vector instructions that it has, else Plain.
inline KRN_Instructions KRN_ChooseInstructions(KRN_Instructions instructions) {
  const bool has = instructions == KRN_Instructions::Avx512 ? KRN_ProcessorHasAvx512()
                   : instructions == KRN_Instructions::Avx2 ? KRN_ProcessorHasAvx2()
                                                            : false;
  if (has) return instructions;
  if (instructions != KRN_Instructions::Best) return KRN_Instructions::Plain;
  if (KRN_ProcessorHasAvx512()) return KRN_Instructions::Avx512;
  return KRN_ProcessorHasAvx2() ? KRN_Instructions::Avx2 : KRN_Instructions::Plain;
}

}  // namespace korrindel

#include "fields/numeric/integer_sums.h"

#include <bit>
#include <cstring>

#include "kernel/base/vector_instructions.h"

namespace korrindel {

#if KRN_MAY_HAVE_AVX2

namespace integer_sums_detail {
namespace {

KRN_AVX2 inline __m256i LoadEight(const uint8_t* values) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
}

// The sum of four 64-bit lanes, wrapping as the total of 32-bit values does.
KRN_AVX2 inline uint64_t AddLanes(__m256i lanes) {
  alignas(32) uint64_t each[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(each), lanes);
  return each[0] + each[1] + each[2] + each[3];
}

// The lane masks of eight values for each byte of their kept bits, low bit first: all ones where
// the value is kept, zero where it is skipped. A load of the mask takes the place of testing each
// lane's bit, which AVX2 has no mask registers for.
struct alignas(32) KeptLanes {
  int32_t masks[256][8];
};
constexpr KeptLanes kKeptLanes = [] {
  KeptLanes table{};
  for (uint32_t bits = 0; bits < 256; ++bits) {
    for (uint32_t lane = 0; lane < 8; ++lane) {
      table.masks[bits][lane] = (bits >> lane & 1) != 0 ? -1 : 0;
    }
  }
  return table;
}();

// Eight 32-bit values added a step into 32-bit lanes, without widening each. One sum keeps the
// values, wrapping at 32 bits; the other their high halves, bits 16 to 31, with the value's sign
// where it has one. For kSteps steps neither half's total leaves its lane's range, and the low
// halves' total, below 2^31, is what the first sum leaves once the high halves are taken away.
// Take() widens the lanes once and empties them.
template <bool kSigned>
class HalvesSum {
 public:
  static constexpr uint32_t kSteps = 1 << 15;
  static constexpr uint32_t kLanes = 8;

  KRN_AVX2 HalvesSum() : mAll(_mm256_setzero_si256()), mHigh(_mm256_setzero_si256()) {}

  // The eight values at `values`.
  KRN_AVX2 void AddAt(const uint8_t* values) { Add(LoadEight(values)); }
  // Those of them whose bits, the byte at `kept`, are set; the others add nothing.
  KRN_AVX2 void AddKeptAt(const uint8_t* kept, const uint8_t* values) {
    const auto* const mask = reinterpret_cast<const __m256i*>(kKeptLanes.masks[*kept]);
    Add(_mm256_and_si256(LoadEight(values), _mm256_load_si256(mask)));
  }

  // kept[j] = ~(words[j] >> shift | words[j + 1] << (64 - shift)) for the first of `count` words,
  // four at a time, and the number of their set bits added to `keptCount`; returns how many words
  // it took. `kept` is aligned to a register. The bits of each half byte are counted by a table.
  KRN_AVX2 static uint32_t ShiftKept(const uint64_t* words, uint32_t shift, uint32_t count,
                                     uint64_t* kept, uint64_t& keptCount) {
    // A shift by 64 or more leaves zeros, as one by 64 - 0 must.
    const __m128i right = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m128i left = _mm_cvtsi32_si128(static_cast<int>(64 - shift));
    const __m256i ones = _mm256_set1_epi64x(-1);
    const __m256i halfBytes = _mm256_set1_epi8(0x0F);
    const __m256i bitsOf = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                            0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    __m256i counts = _mm256_setzero_si256();
    uint32_t j = 0;
    for (; j + 4 <= count; j += 4) {
      const __m256i low =
          _mm256_srl_epi64(LoadEight(reinterpret_cast<const uint8_t*>(words + j)), right);
      const __m256i high =
          _mm256_sll_epi64(LoadEight(reinterpret_cast<const uint8_t*>(words + j + 1)), left);
      const __m256i bits = _mm256_xor_si256(_mm256_or_si256(low, high), ones);
      _mm256_store_si256(reinterpret_cast<__m256i*>(kept + j), bits);
      const __m256i perByte = _mm256_add_epi8(
          _mm256_shuffle_epi8(bitsOf, _mm256_and_si256(bits, halfBytes)),
          _mm256_shuffle_epi8(bitsOf, _mm256_and_si256(_mm256_srli_epi64(bits, 4), halfBytes)));
      counts = _mm256_add_epi64(counts, _mm256_sad_epu8(perByte, _mm256_setzero_si256()));
    }
    keptCount += AddLanes(counts);
    return j;
  }

  KRN_AVX2 void Add(__m256i eight) {
    mAll = _mm256_add_epi32(mAll, eight);
    const __m256i high = kSigned ? _mm256_srai_epi32(eight, 16) : _mm256_srli_epi32(eight, 16);
    mHigh = _mm256_add_epi32(mHigh, high);
  }

  KRN_AVX2 uint64_t Take() {
    const __m256i low = _mm256_sub_epi32(mAll, _mm256_slli_epi32(mHigh, 16));
    const __m256i lows = _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(low)),
                                          _mm256_cvtepu32_epi64(_mm256_extracti128_si256(low, 1)));
    const __m256i highs = _mm256_add_epi64(Widen(_mm256_castsi256_si128(mHigh)),
                                           Widen(_mm256_extracti128_si256(mHigh, 1)));
    mAll = mHigh = _mm256_setzero_si256();
    return (AddLanes(highs) << 16) + AddLanes(lows);
  }

 private:
  KRN_AVX2 static __m256i Widen(__m128i four) {
    return kSigned ? _mm256_cvtepi32_epi64(four) : _mm256_cvtepu32_epi64(four);
  }

  __m256i mAll;
  __m256i mHigh;
};

template <bool kSigned>
using Int32 = KRN_Number<std::conditional_t<kSigned, int32_t, uint32_t>>;

// A long piece of values is read as four parts side by side, each into a sum of its own. Values
// that the processor's caches do not hold come from memory as fast as one core can take them only
// with many lines in flight, and the processor's prefetcher keeps a few ahead of each stream that
// it follows: read from memory, one stream alone took a fifth to a half longer than four. But
// each stream must first be found: parts of 1 KiB took longer than one stream, and parts of 4 KiB
// less. So parts are at least a page long, and a shorter piece, and what is left after the parts'
// whole steps, is read as one stream. The steps are written out, so that the sums stay in
// registers.
constexpr uint32_t kStreams = 4;
constexpr uint32_t kShortestPart = 4096;  // bytes

// Two registers of values a step into `sum`.
template <class Sum>
[[gnu::always_inline]] inline void AddStep(Sum& sum, const uint8_t* values) {
  sum.AddAt(values);
  sum.AddAt(values + Sum::kLanes * 4);
}

// The whole steps of a total of every value, in sums of either width, added to `sum`; returns how
// many values they took. It is always inlined into a function that names its instructions, and
// takes theirs.
template <class Sum>
[[gnu::always_inline]] inline uint32_t AddSteps(const uint8_t* values, uint32_t count,
                                                uint64_t& sum) {
  constexpr uint32_t kStep = 2 * Sum::kLanes;
  Sum a;
  Sum b;
  Sum c;
  Sum d;
  // Each part's sum takes two registers a step.
  const uint32_t partSteps = count / (kStreams * kStep);
  const size_t part = size_t{partSteps} * kStep * 4;
  const uint32_t parted = part >= kShortestPart ? kStreams * partSteps * kStep : 0;
  for (uint32_t step = 0; step < parted / (kStreams * kStep);) {
    const uint32_t end = step + std::min(partSteps - step, Sum::kSteps / 2);
    for (; step < end; ++step) {
      const uint8_t* const at = values + size_t{step} * kStep * 4;
      AddStep(a, at);
      AddStep(b, at + part);
      AddStep(c, at + 2 * part);
      AddStep(d, at + 3 * part);
    }
    sum += a.Take() + b.Take() + c.Take() + d.Take();
  }
  // One stream, a register a step into each of two sums.
  uint32_t i = parted;
  while (i + kStep <= count) {
    const uint32_t end = i + std::min((count - i) / kStep * kStep, kStep * Sum::kSteps);
    for (; i < end; i += kStep) {
      a.AddAt(values + size_t{i} * 4);
      b.AddAt(values + size_t{i} * 4 + Sum::kLanes * 4);
    }
    sum += a.Take() + b.Take();
  }
  return i;
}

template <bool kSigned>
KRN_AVX2 uint64_t AddAll(const uint8_t* values, uint32_t count) {
  uint64_t sum = 0;
  const uint32_t i = AddSteps<HalvesSum<kSigned>>(values, count, sum);
  return KRN_AddIntegers<Int32<kSigned>>(sum, values + size_t{i} * 4, count - i,
                                         KRN_Instructions::Plain);
}

// A total that leaves values out takes them in chunks of kChunkWords words of bits, 65,536 values,
// and first shifts the chunk's bits into place and counts them (ReadKeptWords), a register of
// words at a time (Sum::ShiftKept): the bits of a word of values mostly straddle two words of
// `skipped`, and shifting, inverting and counting each word beside its additions, one by one, cost
// a sixth of the total over values in the last-level cache, where now each addition just loads its
// mask. The chunk's bits lie on the stack, 8 KiB.
constexpr uint32_t kChunkWords = 1024;

// The kept bits of `wordCount` words of 64 values from i on into `kept`, shifted down so that value
// i is the low bit of the first, the complement of what KRN_NullBits::ReadWord reads; returns how
// many of them are kept.
template <class Sum>
[[gnu::always_inline]] inline uint32_t ReadKeptWords(KRN_NullBits skipped, uint32_t i,
                                                     uint32_t wordCount, uint64_t* kept) {
  const size_t bit = size_t{skipped.first} + i;
  const size_t from = bit / 64;
  // The words whose next word lies within the bits as well, which need no test.
  const size_t size = skipped.words.size();
  const uint32_t inside =
      from + 1 < size ? static_cast<uint32_t>(std::min<size_t>(wordCount, size - from - 1)) : 0;
  uint64_t count = 0;
  uint32_t j = Sum::ShiftKept(skipped.words.data() + from, bit % 64, inside, kept, count);
  for (; j < wordCount; ++j) {
    kept[j] = ~skipped.ReadWord(i + j * 64);
    count += static_cast<uint64_t>(std::popcount(kept[j]));
  }
  return static_cast<uint32_t>(count);
}

// The 64 values at `values` that are kept, given their bits, into the sums a and b by turns, each
// sum's lanes taking their bits. No lambda serves here: one is a function of the default
// instructions, into which the sums' own are not inlined.
template <class Sum>
[[gnu::always_inline]] inline void AddKeptWord(Sum& a, Sum& b, const uint8_t* values,
                                               const uint8_t* keptBits) {
  constexpr uint32_t kBytes = Sum::kLanes / 8;  // of bits, for a register of values
#pragma GCC unroll 4
  for (uint32_t lane = 0; lane < 64; lane += 2 * Sum::kLanes) {
    a.AddKeptAt(keptBits + lane / 8, values + lane * 4);
    b.AddKeptAt(keptBits + lane / 8 + kBytes, values + (lane + Sum::kLanes) * 4);
  }
}

// The whole words of a total that leaves values out, in sums of either width, added to `total`;
// returns how many values they took. Each chunk is read as one stream, a word of bits a step: split
// into the parts of AddSteps, as long as a block of the cache, its total took a tenth to a fifth
// longer from memory, and no less from the last-level cache. Always inlined, as AddSteps is.
template <class Sum>
[[gnu::always_inline]] inline uint32_t AddKeptSteps(const uint8_t* values, uint32_t count,
                                                    KRN_NullBits skipped, KRN_IntegerTotal& total) {
  constexpr uint32_t kWord = 64;
  constexpr size_t kWordBytes = kWord * 4;
  // A chunk adds kChunkWords * kWord / Sum::kLanes registers into the two sums.
  static_assert(kChunkWords * kWord / Sum::kLanes <= 2 * Sum::kSteps);
  alignas(64) uint64_t kept[kChunkWords];
  const auto* const bits = reinterpret_cast<const uint8_t*>(kept);
  Sum a;
  Sum b;
  uint32_t done = 0;
  while (count - done >= kWord) {
    const uint32_t words = std::min((count - done) / kWord, kChunkWords);
    total.count += ReadKeptWords<Sum>(skipped, done, words, kept);
    const uint8_t* const at = values + size_t{done} * 4;
    for (uint32_t w = 0; w < words; ++w) {
      AddKeptWord(a, b, at + w * kWordBytes, bits + size_t{w} * 8);
    }
    total.sum += a.Take() + b.Take();
    done += words * kWord;
  }
  return done;
}

// The values from `from` to `to` one by one.
template <bool kSigned>
void AddKeptPlainly(KRN_IntegerTotal& total, const uint8_t* values, uint32_t from, uint32_t to,
                    KRN_NullBits skipped) {
  KRN_AddKeptIntegers<Int32<kSigned>>(total, values + size_t{from} * 4, to - from,
                                      {skipped.words, skipped.first + from},
                                      KRN_Instructions::Plain);
}

// How many values lie before the first line of the processor's cache that starts among them, at
// most `count`: none where they are not aligned to their size. A load that straddles two lines
// costs two, and the masked additions took a third longer from the caches when each did.
inline uint32_t CountBeforeLine(const uint8_t* values, uint32_t count) {
  constexpr uintptr_t kLine = 64;
  const uintptr_t into = reinterpret_cast<uintptr_t>(values) % kLine;
  return into % 4 != 0 ? 0 : std::min<uint32_t>(count, (kLine - into) % kLine / 4);
}

// The values before the first line, then the whole words of bits in sums of the kind Sum, then
// the rest, fewer than a word, which kAddFew adds as AddKeptPlainly does. Always inlined, as
// AddSteps is.
template <class Sum, auto kAddFew>
[[gnu::always_inline]] inline KRN_IntegerTotal AddKeptInLines(const uint8_t* values, uint32_t count,
                                                              KRN_NullBits skipped) {
  KRN_IntegerTotal total;
  const uint32_t head = CountBeforeLine(values, count);
  kAddFew(total, values, 0, head, skipped);
  const uint32_t done = head + AddKeptSteps<Sum>(values + size_t{head} * 4, count - head,
                                                 {skipped.words, skipped.first + head}, total);
  kAddFew(total, values, done, count, skipped);
  return total;
}

template <bool kSigned>
KRN_AVX2 KRN_IntegerTotal AddKept(const uint8_t* values, uint32_t count, KRN_NullBits skipped) {
  return AddKeptInLines<HalvesSum<kSigned>, AddKeptPlainly<kSigned>>(values, count, skipped);
}

// The totals with AVX-512: sixteen values to a register, the parts and the steps as above, each
// step twice as wide, and for a total that leaves values out, a mask register from each sixteen
// bits that the additions take.
template <bool kSigned>
class WideHalvesSum {
 public:
  static constexpr uint32_t kSteps = HalvesSum<kSigned>::kSteps;
  static constexpr uint32_t kLanes = 16;

  KRN_AVX512 WideHalvesSum() : mAll(_mm512_setzero_si512()), mHigh(_mm512_setzero_si512()) {}

  KRN_AVX512 void AddAt(const uint8_t* values) { Add(_mm512_loadu_si512(values)); }
  // Those of the sixteen whose bits, the two bytes at `kept`, low first, are set; the others add
  // nothing. The values are loaded whole, and only the additions masked: a load under a mask took
  // two thirds longer from memory and a third longer from the last-level cache.
  KRN_AVX512 void AddKeptAt(const uint8_t* kept, const uint8_t* values) {
    __mmask16 mask;
    std::memcpy(&mask, kept, sizeof mask);
    __m512i sixteen = _mm512_loadu_si512(values);
    asm("" : "+v"(sixteen));  // one load, which the shift would otherwise make again
    AddMasked(mAll, mask, sixteen);
    AddMasked(mHigh, mask,
              kSigned ? _mm512_srai_epi32(sixteen, 16) : _mm512_srli_epi32(sixteen, 16));
  }

  // As HalvesSum::ShiftKept, eight words at a time. Without the instructions of AVX-512 for bytes
  // or for counting bits, the bits are counted by halving: each byte's count, then 31 steps'
  // counts added in each byte, which stay below 256, then the bytes of each word added.
  KRN_AVX512 static uint32_t ShiftKept(const uint64_t* words, uint32_t shift, uint32_t count,
                                       uint64_t* kept, uint64_t& keptCount) {
    const __m128i right = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m128i left = _mm_cvtsi32_si128(static_cast<int>(64 - shift));
    const __m512i ones = _mm512_set1_epi64(-1);
    __m512i counts = _mm512_setzero_si512();
    uint32_t j = 0;
    while (j + 8 <= count) {
      constexpr uint32_t kSteps = 31;
      const uint32_t end = j + std::min((count - j) / 8, kSteps) * 8;
      __m512i perByte = _mm512_setzero_si512();
      for (; j < end; j += 8) {
        const __m512i low = _mm512_srl_epi64(_mm512_loadu_si512(words + j), right);
        const __m512i high = _mm512_sll_epi64(_mm512_loadu_si512(words + j + 1), left);
        const __m512i bits = _mm512_xor_si512(_mm512_or_si512(low, high), ones);
        _mm512_store_si512(kept + j, bits);
        perByte = _mm512_add_epi64(perByte, CountInBytes(bits));
      }
      counts = _mm512_add_epi64(counts, AddFields<32>(AddFields<16>(AddFields<8>(perByte))));
    }
    keptCount += static_cast<uint64_t>(_mm512_reduce_add_epi64(counts));
    return j;
  }

  KRN_AVX512 void Add(__m512i sixteen) {
    mAll = _mm512_add_epi32(mAll, sixteen);
    const __m512i high = kSigned ? _mm512_srai_epi32(sixteen, 16) : _mm512_srli_epi32(sixteen, 16);
    mHigh = _mm512_add_epi32(mHigh, high);
  }

  KRN_AVX512 uint64_t Take() {
    const __m512i low = _mm512_sub_epi32(mAll, _mm512_slli_epi32(mHigh, 16));
    const __m512i lows = _mm512_add_epi64(_mm512_cvtepu32_epi64(_mm512_castsi512_si256(low)),
                                          _mm512_cvtepu32_epi64(UpperEight(low)));
    const __m512i highs =
        _mm512_add_epi64(Widen(_mm512_castsi512_si256(mHigh)), Widen(UpperEight(mHigh)));
    mAll = mHigh = _mm512_setzero_si512();
    return (static_cast<uint64_t>(_mm512_reduce_add_epi64(highs)) << 16) +
           static_cast<uint64_t>(_mm512_reduce_add_epi64(lows));
  }

 private:
  // sum += sixteen in the lanes that `mask` names, in place. Written out, since for the masked
  // addition of the intrinsics the compiler kept each sum in a new register and copied it back,
  // a copy for every addition or two, and the total took a quarter longer over values in the
  // second-level cache. It takes the values in a register, so that no load comes under the mask.
  KRN_AVX512 static void AddMasked(__m512i& sum, __mmask16 mask, __m512i sixteen) {
    asm("vpaddd %[add], %[sum], %[sum]%{%[mask]%}"
        : [sum] "+v"(sum)
        : [add] "v"(sixteen), [mask] "Yk"(mask));
  }

  // The number of set bits of each byte of `bits`.
  KRN_AVX512 static __m512i CountInBytes(__m512i bits) {
    const __m512i pairs = _mm512_sub_epi64(
        bits, _mm512_and_si512(_mm512_srli_epi64(bits, 1), _mm512_set1_epi64(0x5555555555555555)));
    const __m512i twos = _mm512_set1_epi64(0x3333333333333333);
    const __m512i fours = _mm512_add_epi64(_mm512_and_si512(pairs, twos),
                                           _mm512_and_si512(_mm512_srli_epi64(pairs, 2), twos));
    return _mm512_and_si512(_mm512_add_epi64(fours, _mm512_srli_epi64(fours, 4)),
                            _mm512_set1_epi64(0x0F0F0F0F0F0F0F0F));
  }

  // Each pair of fields of kWidth bits in `fields` added into one field twice as wide.
  template <uint32_t kWidth>
  KRN_AVX512 static __m512i AddFields(__m512i fields) {
    constexpr uint64_t kLow = ~uint64_t{0} / ((uint64_t{1} << kWidth) + 1);  // the low of each pair
    const __m512i low = _mm512_set1_epi64(static_cast<int64_t>(kLow));
    return _mm512_add_epi64(_mm512_and_si512(fields, low),
                            _mm512_and_si512(_mm512_srli_epi64(fields, kWidth), low));
  }

  KRN_AVX512 static __m256i UpperEight(__m512i sixteen) {
    return _mm512_extracti64x4_epi64(sixteen, 1);
  }

  KRN_AVX512 static __m512i Widen(__m256i eight) {
    return kSigned ? _mm512_cvtepi32_epi64(eight) : _mm512_cvtepu32_epi64(eight);
  }

  __m512i mAll;
  __m512i mHigh;
};

template <bool kSigned>
KRN_AVX512 uint64_t AddAllWide(const uint8_t* values, uint32_t count) {
  uint64_t sum = 0;
  uint32_t i = AddSteps<WideHalvesSum<kSigned>>(values, count, sum);
  WideHalvesSum<kSigned> a;
  // The last values, fewer than a step, by masked loads, which read nothing past them.
  for (; i < count; i += 16) {
    const uint32_t left = std::min(count - i, 16U);
    a.Add(_mm512_maskz_loadu_epi32(static_cast<__mmask16>((uint32_t{1} << left) - 1),
                                   values + size_t{i} * 4));
  }
  return sum + a.Take();
}

// The values from `from` to `to`, fewer than a word, by masked loads, sixteen at a time: they read
// nothing of the values left out, so nothing past the last. Few as they are, their slowness from
// memory does not tell.
template <bool kSigned>
KRN_AVX512 void AddFewKeptWide(KRN_IntegerTotal& total, const uint8_t* values, uint32_t from,
                               uint32_t to, KRN_NullBits skipped) {
  if (from == to) return;
  const uint64_t kept = ~skipped.ReadWord(from) & ~(~uint64_t{0} << (to - from));
  WideHalvesSum<kSigned> sum;
  for (uint32_t i = 0; i < to - from; i += 16) {
    sum.Add(_mm512_maskz_loadu_epi32(static_cast<__mmask16>(kept >> i),
                                     values + (size_t{from} + i) * 4));
  }
  total.sum += sum.Take();
  total.count += static_cast<uint32_t>(std::popcount(kept));
}

template <bool kSigned>
KRN_AVX512 KRN_IntegerTotal AddKeptWide(const uint8_t* values, uint32_t count,
                                        KRN_NullBits skipped) {
  return AddKeptInLines<WideHalvesSum<kSigned>, AddFewKeptWide<kSigned>>(values, count, skipped);
}

}  // namespace

uint64_t AddInt32Vector(const uint8_t* values, uint32_t count, KRN_Instructions chosen) {
  return chosen == KRN_Instructions::Avx512 ? AddAllWide<true>(values, count)
                                            : AddAll<true>(values, count);
}
uint64_t AddUInt32Vector(const uint8_t* values, uint32_t count, KRN_Instructions chosen) {
  return chosen == KRN_Instructions::Avx512 ? AddAllWide<false>(values, count)
                                            : AddAll<false>(values, count);
}
KRN_IntegerTotal AddKeptInt32Vector(const uint8_t* values, uint32_t count, KRN_NullBits skipped,
                                    KRN_Instructions chosen) {
  return chosen == KRN_Instructions::Avx512 ? AddKeptWide<true>(values, count, skipped)
                                            : AddKept<true>(values, count, skipped);
}
KRN_IntegerTotal AddKeptUInt32Vector(const uint8_t* values, uint32_t count, KRN_NullBits skipped,
                                     KRN_Instructions chosen) {
  return chosen == KRN_Instructions::Avx512 ? AddKeptWide<false>(values, count, skipped)
                                            : AddKept<false>(values, count, skipped);
}

}  // namespace integer_sums_detail

#else  // no vector path on this platform: the plain loops serve alone.

namespace integer_sums_detail {

uint64_t AddInt32Vector(const uint8_t* values, uint32_t count, KRN_Instructions) {
  return KRN_AddIntegers<KRN_Number<int32_t>>(uint64_t{0}, values, count, KRN_Instructions::Plain);
}
uint64_t AddUInt32Vector(const uint8_t* values, uint32_t count, KRN_Instructions) {
  return KRN_AddIntegers<KRN_Number<uint32_t>>(uint64_t{0}, values, count, KRN_Instructions::Plain);
}
KRN_IntegerTotal AddKeptInt32Vector(const uint8_t* values, uint32_t count, KRN_NullBits skipped,
                                    KRN_Instructions) {
  KRN_IntegerTotal total;
  KRN_AddKeptIntegers<KRN_Number<int32_t>>(total, values, count, skipped, KRN_Instructions::Plain);
  return total;
}
KRN_IntegerTotal AddKeptUInt32Vector(const uint8_t* values, uint32_t count, KRN_NullBits skipped,
                                     KRN_Instructions) {
  KRN_IntegerTotal total;
  KRN_AddKeptIntegers<KRN_Number<uint32_t>>(total, values, count, skipped, KRN_Instructions::Plain);
  return total;
}

}  // namespace integer_sums_detail

#endif

}  // namespace korrindel

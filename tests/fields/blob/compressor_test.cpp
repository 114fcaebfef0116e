/*
 * Compresses and expands byte strings through a KRN_ZipCompressor that is used again from value to
 * value, and holds the results against zlib. Compress and Expand make the calls in the order the
 * tests rely on: begin, one pass for each bufferful, a buffer reset between passes, end. Expand
 * takes a stream from Compress or from zlib's own compress2, whole or damaged.
 */
#include "fields/blob/compressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>

#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(KRN_Compressor& compressor, ByteSpan value) {
  Bytes stream;
  compressor.BeginCompress(value);
  // The reset is the loop's last step, so each chunk is copied out before the buffer is used
  // again.
  for (bool more = true; more; compressor.ResetBuffer(true)) {
    more = compressor.Deflate();
    const ByteSpan chunk = compressor.GetChunk();
    stream.insert(stream.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(compressor.GetTotalOut(), stream.size());
  compressor.EndCompress();
  return stream;
}

// True when the stream ended.
bool Expand(KRN_Compressor& compressor, ByteSpan stream, MutableByteSpan value) {
  compressor.BeginDecompress(value);
  // Runs on every way out, also when Inflate throws.
  const KRN_ScopeExit end([&] { compressor.EndDecompress(); });
  while (!stream.empty()) {
    const size_t count = std::min(stream.size(), compressor.GetBuffer().size());
    std::copy_n(stream.begin(), count, compressor.GetBuffer().begin());
    if (compressor.Inflate(count)) return true;
    compressor.ResetBuffer(false);
    stream = stream.subspan(count);
  }
  return false;
}

// Random bytes do not shrink, so the streams take every length around the buffer's multiples.
TEST(Compressor, StreamsOfEveryLengthAgreeWithZlib) {
  KRN_ZipCompressor compressor(9, 32);
  std::mt19937 random(1);
  for (Bytes value; value.size() < 200; value.push_back(random())) {
    // The size goes in as the capacity and comes back as the stream's length. The first value is
    // empty, but its stream is not, so Expand still sees an end.
    uLongf size = compressor.GetMaxCompressedSize(value.size());
    Bytes expected(size);
    ASSERT_EQ(compress2(expected.data(), &size, value.data(), value.size(), 9), Z_OK);
    expected.resize(size);
    ASSERT_EQ(Compress(compressor, value), expected);

    Bytes expanded(value.size());
    ASSERT_TRUE(Expand(compressor, expected, expanded));
    ASSERT_EQ(expanded, value);
  }
}

TEST(Compressor, DamageGivesTheCodeOfZlib) {
  KRN_ZipCompressor compressor(9);
  Bytes value(100, 'a');
  Bytes stream = Compress(compressor, value);
  EXPECT_FALSE(Expand(compressor, ByteSpan(stream).first(stream.size() - 1), value));

  // A zlib stream ends with the Adler-32 checksum of the data, so this leaves the compressed data
  // whole and only the checksum wrong.
  stream.back() ^= 1;
  try {
    Expand(compressor, stream, value);
    ADD_FAILURE() << "a wrong checksum passed";
  } catch (const xKRN_Exception& error) {
    EXPECT_EQ(error.GetCode(), KRN_Error::ZlibDataError);
  }
}

}  // namespace
}  // namespace korrindel

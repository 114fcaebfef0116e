/*
 * Passes one value through a zlib stream and a fixed work buffer. When compressing, zlib reads the
 * caller's bytes and writes to the work buffer; when expanding, it reads the work buffer and
 * writes to the caller's room. Begin sets both ends of the stream and so must precede the calls
 * that move data, and the matching End frees zlib's state.
 */
#include "fields/blob/compressor.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "kernel/base/error.h"

namespace korrindel {
namespace {

void KRN_CheckZipResult(int result) {
  if (result != Z_OK) throw xKRN_Exception(static_cast<KRN_Error>(result));
}

}  // namespace

KRN_ZipCompressor::KRN_ZipCompressor(int32_t level, uint32_t bufferSize)
    : mLevel(level), mBuffer(bufferSize), mStream(std::make_unique<z_stream>()) {}

KRN_ZipCompressor::~KRN_ZipCompressor() = default;

void KRN_ZipCompressor::BeginCompress(ByteSpan input) {
  *mStream = {};
  mStream->next_in = input.data();
  mStream->avail_in = static_cast<uInt>(input.size());
  ResetBuffer(true);
  KRN_CheckZipResult(deflateInit(mStream.get(), mLevel));
}

void KRN_ZipCompressor::EndCompress() { KRN_CheckZipResult(deflateEnd(mStream.get())); }

void KRN_ZipCompressor::BeginDecompress(MutableByteSpan output) {
  *mStream = {};
  // zlib refuses a null output even when there is no room in it.
  mStream->next_out = output.empty() ? mBuffer.data() : output.data();
  mStream->avail_out = static_cast<uInt>(output.size());
  ResetBuffer(false);
  KRN_CheckZipResult(inflateInit(mStream.get()));
}

void KRN_ZipCompressor::EndDecompress() noexcept { inflateEnd(mStream.get()); }

bool KRN_ZipCompressor::Deflate() {
  // Z_OK with a full buffer means that output is still waiting. Other failures also return false
  // here and surface in EndCompress, because deflateEnd reports an error for a stream freed before
  // its end.
  return deflate(mStream.get(), Z_FINISH) == Z_OK && mStream->avail_out == 0;
}

bool KRN_ZipCompressor::Inflate(uint32_t count) {
  mStream->avail_in = count;
  return InflateInput();
}

bool KRN_ZipCompressor::Inflate(MutableByteSpan output) {
  mStream->next_out = output.data();
  mStream->avail_out = static_cast<uInt>(output.size());
  return InflateInput();
}

uint32_t KRN_ZipCompressor::GetInputLeft() const { return mStream->avail_in; }

bool KRN_ZipCompressor::InflateInput() {
  // With Z_FINISH, zlib answers Z_BUF_ERROR when input or room runs out before the stream ends, so
  // that status only asks for more of either.
  const int result = inflate(mStream.get(), Z_FINISH);
  if (result == Z_STREAM_END) return true;
  // We never use a preset dictionary, so a stream that asks for one is damaged.
  if (result != Z_BUF_ERROR) KRN_CheckZipResult(result == Z_NEED_DICT ? Z_DATA_ERROR : result);
  return false;
}

void KRN_ZipCompressor::ResetBuffer(bool compressing) {
  if (compressing) {
    mStream->next_out = mBuffer.data();
    mStream->avail_out = static_cast<uInt>(mBuffer.size());
  } else {
    mStream->next_in = mBuffer.data();
  }
}

ByteSpan KRN_ZipCompressor::GetChunk() const {
  return ByteSpan(mBuffer).first(mBuffer.size() - mStream->avail_out);
}

uint32_t KRN_ZipCompressor::GetTotalOut() const {
  return static_cast<uint32_t>(mStream->total_out);
}

uint32_t KRN_ZipCompressor::GetMaxCompressedSize(uint32_t size) const {
  // The sum is taken in double because it can pass 32 bits, and is then capped; 1000 bytes give
  // 1000 + 1001 + 12 = 2013.
  return static_cast<uint32_t>(
      std::min<double>(size + size * 1.001 + 12.0, std::numeric_limits<uint32_t>::max()));
}

}  // namespace korrindel

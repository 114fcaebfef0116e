// Compression of the values of BLOB, Text and Picture fields.
//
// A compressed value is one zlib stream. It passes through a fixed work buffer, so that it never
// has to be in memory whole:
//
//   BeginCompress(value);                      BeginDecompress(value);
//   do {                                       do {
//     more = Deflate();                          fill GetBuffer() with n stored bytes
//     store GetChunk()                           ended = Inflate(n);
//                                                while (!ended && GetInputLeft() > 0)
//                                                  ended = Inflate(more room);
//     ResetBuffer(true);                         ResetBuffer(false);
//   } while (more);                            } while (!ended && stored bytes remain);
//   EndCompress();                             EndDecompress();
//
// Failures are an xKRN_Exception whose code is zlib's own (negative) status.

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/base/types.h"

struct z_stream_s;

namespace korrindel {

class KRN_Compressor {
 public:
  virtual ~KRN_Compressor() = default;

  // The caller's bytes must stay in place until the matching End, which is due even after a
  // failure.
  virtual void BeginCompress(ByteSpan input) = 0;
  // Raises when the stream was not completed.
  virtual void EndCompress() = 0;
  virtual void BeginDecompress(MutableByteSpan output) = 0;
  virtual void EndDecompress() noexcept = 0;

  // Compresses into the work buffer. True when that is full and more output follows.
  virtual bool Deflate() = 0;
  // Expands the first `count` bytes of the work buffer, until they are used up or the output is
  // full. True when the stream has ended and its checksum is right.
  virtual bool Inflate(uint32_t count) = 0;
  // Goes on expanding what the work buffer has left, into new room for the output.
  virtual bool Inflate(MutableByteSpan output) = 0;
  // The bytes of the work buffer that Inflate has not used, for want of room.
  virtual uint32_t GetInputLeft() const = 0;
  // Starts again at the beginning of the work buffer.
  virtual void ResetBuffer(bool compressing) = 0;

  virtual MutableByteSpan GetBuffer() = 0;
  // What Deflate has put into the work buffer since it was reset.
  virtual ByteSpan GetChunk() const = 0;
  // The bytes produced since the stream began.
  virtual uint32_t GetTotalOut() const = 0;
  // A generous bound on the compressed size of `size` bytes.
  virtual uint32_t GetMaxCompressedSize(uint32_t size) const = 0;
  virtual int32_t GetLevel() const = 0;
};

class KRN_ZipCompressor final : public KRN_Compressor {
 public:
  static constexpr int32_t kBestLevel = 9;
  static constexpr uint32_t kBufferSize = 51200;
  // No zlib stream expands to more than this many times its own length.
  static constexpr uint32_t kMaxRatio = 1032;

  explicit KRN_ZipCompressor(int32_t level, uint32_t bufferSize = kBufferSize);
  ~KRN_ZipCompressor() override;
  KRN_ZipCompressor(const KRN_ZipCompressor&) = delete;
  KRN_ZipCompressor& operator=(const KRN_ZipCompressor&) = delete;

  void BeginCompress(ByteSpan input) override;
  void EndCompress() override;
  void BeginDecompress(MutableByteSpan output) override;
  void EndDecompress() noexcept override;

  bool Deflate() override;
  bool Inflate(uint32_t count) override;
  bool Inflate(MutableByteSpan output) override;
  uint32_t GetInputLeft() const override;
  void ResetBuffer(bool compressing) override;

  MutableByteSpan GetBuffer() override { return mBuffer; }
  ByteSpan GetChunk() const override;
  uint32_t GetTotalOut() const override;
  uint32_t GetMaxCompressedSize(uint32_t size) const override;
  int32_t GetLevel() const override { return mLevel; }

 private:
  bool InflateInput();

  int32_t mLevel;
  std::vector<uint8_t> mBuffer;
  std::unique_ptr<z_stream_s> mStream;
};

}  // namespace korrindel

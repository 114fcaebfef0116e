// libjpeg reports an error by calling a function that must not return, and C++ exceptions may not
// pass through its frames, so errors come back by longjmp. A longjmp runs no destructors: whatever
// needs one is a member of Encoder or Decoder, and their Run functions hold only plain values.

#include "fields/picture/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

// After <cstdio>, which it needs and does not include.
#include <jpeglib.h>

namespace korrindel {
namespace {

// An error manager that jumps back instead of exiting, and prints nothing.
struct ErrorTrap : jpeg_error_mgr {
  ErrorTrap() : jpeg_error_mgr{} {
    jpeg_std_error(this);
    error_exit = [](j_common_ptr codec) { static_cast<ErrorTrap*>(codec->err)->Fail(); };
    output_message = [](j_common_ptr) {};
  }

  [[noreturn]] void Fail() { std::longjmp(landing, 1); }

  std::jmp_buf landing{};
};

// A destination that grows with the JPEG.
struct MemoryDestination : jpeg_destination_mgr {
  static constexpr size_t kFirstSize = 4096;

  MemoryDestination() : jpeg_destination_mgr{}, bytes(kFirstSize) {
    next_output_byte = bytes.data();
    free_in_buffer = bytes.size();
    init_destination = term_destination = [](j_compress_ptr) {};
    empty_output_buffer = [](j_compress_ptr codec) -> boolean {
      if (!static_cast<MemoryDestination*>(codec->dest)->Grow()) {
        static_cast<ErrorTrap*>(codec->err)->Fail();
      }
      return TRUE;
    };
  }

  bool Grow() noexcept {
    const size_t used = bytes.size();
    try {
      bytes.resize(used * 2);
    } catch (const std::bad_alloc&) {
      return false;
    }
    next_output_byte = bytes.data() + used;
    free_in_buffer = used;
    return true;
  }

  std::vector<uint8_t> bytes;
};

class Encoder {
 public:
  Encoder() { mCodec.err = &mTrap; }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder() { jpeg_destroy_compress(&mCodec); }

  bool Run(const uint8_t* bitmap, const KRN_DIBGeometry& geometry, int quality) {
    if (setjmp(mTrap.landing) != 0) return false;
    jpeg_create_compress(&mCodec);
    mCodec.dest = &mDestination;
    mCodec.image_width = geometry.width;
    mCodec.image_height = geometry.height;
    mCodec.input_components = kComponents;
    mCodec.in_color_space = JCS_RGB;
    jpeg_set_defaults(&mCodec);
    jpeg_set_quality(&mCodec, quality, TRUE);
    jpeg_start_compress(&mCodec, TRUE);

    mRow.resize(size_t{geometry.width} * kComponents);  // libjpeg has accepted the width by now
    while (mCodec.next_scanline < mCodec.image_height) {
      JSAMPROW row = mRow.data();
      KRN_DIBRowToRGB(bitmap, geometry, mCodec.next_scanline, row);
      jpeg_write_scanlines(&mCodec, &row, 1);
    }
    jpeg_finish_compress(&mCodec);
    return true;
  }

  std::vector<uint8_t> TakeJPEG() {
    mDestination.bytes.resize(mDestination.bytes.size() - mDestination.free_in_buffer);
    return std::move(mDestination.bytes);
  }

 private:
  static constexpr int kComponents = 3;

  ErrorTrap mTrap;
  MemoryDestination mDestination;
  jpeg_compress_struct mCodec{};
  std::vector<uint8_t> mRow;
};

// A forged header must not make a few bytes cost gigabytes. Huffman coding spends at least one bit
// on each block of 8 x 8 pixels; small pictures are let through whatever their coding.
bool IsPlausibleSize(uint64_t pixels, size_t jpegSize) {
  constexpr uint64_t kMostPixelsPerByte = uint64_t{8} * 8 * 8;
  constexpr uint64_t kSmallPicture = uint64_t{2048} * 2048;
  return pixels <= std::max(kSmallPicture, jpegSize * kMostPixelsPerByte);
}

class Decoder {
 public:
  Decoder() { mCodec.err = &mTrap; }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() { jpeg_destroy_decompress(&mCodec); }

  bool Run(ByteSpan jpeg) {
    if (setjmp(mTrap.landing) != 0) return false;
    jpeg_create_decompress(&mCodec);
    jpeg_mem_src(&mCodec, jpeg.data(), jpeg.size());
    jpeg_read_header(&mCodec, TRUE);
    if (!MakeBitmap(jpeg.size())) return false;

    mCodec.out_color_space = JCS_EXT_BGR;  // grey converts to it; CMYK is an error
    jpeg_start_decompress(&mCodec);
    while (mCodec.output_scanline < mCodec.output_height) {
      JSAMPROW row = &mBitmap[mGeometry.RowOffset(mCodec.output_scanline)];
      jpeg_read_scanlines(&mCodec, &row, 1);
    }
    jpeg_finish_decompress(&mCodec);
    return true;
  }

  KRN_DIB TakeBitmap() { return std::move(mBitmap); }

 private:
  bool MakeBitmap(size_t jpegSize) {
    if (!IsPlausibleSize(uint64_t{mCodec.image_width} * mCodec.image_height, jpegSize))
      return false;
    mBitmap = KRN_NewDIB(mCodec.image_width, mCodec.image_height);
    if (!mBitmap) return false;
    mGeometry = KRN_ReadDIBGeometry(mBitmap.get()).value();
    return true;
  }

  ErrorTrap mTrap;
  jpeg_decompress_struct mCodec{};
  KRN_DIB mBitmap;
  KRN_DIBGeometry mGeometry;
};

}  // namespace

std::optional<std::vector<uint8_t>> KRN_DIBToJPEG(const uint8_t* bitmap,
                                                  const KRN_DIBGeometry& geometry, int quality) {
  Encoder encoder;
  if (!encoder.Run(bitmap, geometry, quality)) return std::nullopt;
  return encoder.TakeJPEG();
}

KRN_DIB KRN_JPEGToDIB(ByteSpan jpeg) {
  Decoder decoder;
  return decoder.Run(jpeg) ? decoder.TakeBitmap() : nullptr;
}

}  // namespace korrindel

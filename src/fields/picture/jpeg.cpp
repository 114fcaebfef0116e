// libjpeg reports an error by calling a function that must not return, and C++ exceptions may not
// pass through its frames, so errors come back by longjmp. A longjmp runs no destructors: whatever
// needs one is a member of Encoder or Decoder, and their Run functions hold only plain values.

#include "fields/picture/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <span>

// After <cstdio>, which it needs and does not include.
#include <jpeglib.h>
// After <jpeglib.h>, which its codes need.
#include <jerror.h>

#include "kernel/base/byte_order.h"
#include "kernel/base/error.h"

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

// The length of the JPEG at the start of the data, up to and with its end marker; what follows is
// not part of it. Without that marker, all of the data. Marker segments are stepped over by their
// lengths, for their contents may hold any byte; in entropy-coded data a byte FF is followed by 00
// or by a restart marker, and libjpeg skips stray bytes between segments, so a marker is the first
// FF that is not followed by one of those (fill bytes FF may precede it).
size_t JPEGLength(ByteSpan jpeg) {
  constexpr uint8_t kMarker = 0xFF;
  constexpr uint8_t kEnd = 0xD9;
  const auto standsAlone = [](uint8_t code) {
    return code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8);  // TEM, RSTn, SOI
  };
  size_t at = std::min<size_t>(2, jpeg.size());  // behind the start marker, which libjpeg checks
  while (true) {
    while (at < jpeg.size() && jpeg[at] != kMarker) ++at;
    while (at < jpeg.size() && jpeg[at] == kMarker) ++at;
    if (at == jpeg.size()) return at;
    const uint8_t code = jpeg[at++];
    if (code == kEnd) return at;
    if (standsAlone(code)) continue;
    if (jpeg.size() - at < 2) return jpeg.size();
    at = std::min(jpeg.size(), at + KRN_Load<uint16_t>(&jpeg[at], kBigEndian));
  }
}

// A forged header must not make a few bytes cost much memory. Huffman coding spends at least one
// bit on each block of a sequential scan, and each such JPEG has a scan of one component at least.
// Arithmetic coding and progressive scans, whose runs of empty blocks cost a few bits for thousands
// of blocks, have no such floor: the budget alone bounds them. Small pictures are let through
// whatever their coding, and without the JPEG being measured.
bool IsPlausibleSize(const jpeg_decompress_struct& codec, ByteSpan jpeg) {
  constexpr uint64_t kSmallPicture = uint64_t{2048} * 2048;
  if (codec.arith_code || codec.progressive_mode) return true;
  if (uint64_t{codec.image_width} * codec.image_height <= kSmallPicture) return true;
  uint64_t fewestBlocks = UINT64_MAX;
  for (const jpeg_component_info& component : std::span(codec.comp_info, codec.num_components)) {
    fewestBlocks =
        std::min(fewestBlocks, uint64_t{component.width_in_blocks} * component.height_in_blocks);
  }
  return fewestBlocks <= uint64_t{JPEGLength(jpeg)} * 8;
}

class Decoder {
 public:
  Decoder() { mCodec.err = &mTrap; }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() { jpeg_destroy_decompress(&mCodec); }

  // False when the JPEG cannot be decoded, or cannot be within the budget.
  bool Run(ByteSpan jpeg) {
    if (setjmp(mTrap.landing) != 0) return false;
    jpeg_create_decompress(&mCodec);
    jpeg_mem_src(&mCodec, jpeg.data(), jpeg.size());
    jpeg_read_header(&mCodec, TRUE);
    if (!IsPlausibleSize(mCodec, jpeg)) return false;

    // The bitmap comes out of the budget first; libjpeg's whole-picture buffers, which progressive
    // and multi-scan JPEGs need, must fit into the rest, or it fails with JERR_NO_BACKING_STORE.
    // The rest is never 0, which to libjpeg means no limit.
    const uint64_t bitmapSize = KRN_DIBSize(mCodec.image_width, mCodec.image_height);
    if (bitmapSize >= kPictureMemory) return OverBudget();
    mCodec.mem->max_memory_to_use =
        static_cast<decltype(mCodec.mem->max_memory_to_use)>(kPictureMemory - bitmapSize);
    mCodec.out_color_space = JCS_EXT_BGR;  // grey converts to it; CMYK is an error
    jpeg_start_decompress(&mCodec);
    if (!MakeBitmap()) return OverBudget();

    while (mCodec.output_scanline < mCodec.output_height) {
      JSAMPROW row = &mBitmap[mGeometry.RowOffset(mCodec.output_scanline)];
      jpeg_read_scanlines(&mCodec, &row, 1);
    }
    jpeg_finish_decompress(&mCodec);
    return true;
  }

  bool IsOverBudget() const {
    return mOverBudget || mTrap.msg_code == JERR_NO_BACKING_STORE ||
           mTrap.msg_code == JERR_OUT_OF_MEMORY;
  }

  KRN_DIB TakeBitmap() { return std::move(mBitmap); }

 private:
  bool OverBudget() {
    mOverBudget = true;
    return false;
  }

  bool MakeBitmap() {
    mBitmap = KRN_NewDIB(mCodec.image_width, mCodec.image_height);
    if (!mBitmap) return false;
    mGeometry = KRN_ReadDIBGeometry(mBitmap.get()).value();
    return true;
  }

  ErrorTrap mTrap;
  jpeg_decompress_struct mCodec{};
  KRN_DIB mBitmap;
  KRN_DIBGeometry mGeometry;
  bool mOverBudget = false;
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
  if (decoder.Run(jpeg)) return decoder.TakeBitmap();
  if (decoder.IsOverBudget()) throw xKRN_Exception(KRN_Error::NotEnoughRAM);
  return nullptr;
}

}  // namespace korrindel

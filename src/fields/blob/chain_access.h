#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kernel/base/types.h"
#include "kernel/file/file.h"

namespace korrindel {

class KRN_BLOBFile;
class KRN_Compressor;

// The values in a BLOB store as their field sees them: expanded where they are compressed. The
// chain of a compressed value holds one zlib stream, and its first block the expanded length. That
// length, which no other value has, tells how a chain is read, whatever the field's setting says:
// a change of the setting that stopped half way, or a setting that damage changed, leaves each
// value as it was written. Only an empty value's stream has the length 0; the compressor given,
// which new values are written through, stands for such old ones. New empty values are empty
// chains.
//
// The store is open for as long as this object lives.
class KRN_ChainAccess {
 public:
  KRN_ChainAccess(KRN_BLOBFile& store, KRN_Compressor* compressor);
  ~KRN_ChainAccess();
  KRN_ChainAccess(const KRN_ChainAccess&) = delete;
  KRN_ChainAccess& operator=(const KRN_ChainAccess&) = delete;

  // Raises for a size that the store cannot hold, so that it is safe to allocate so much.
  uint32_t GetSize(uint32_t chain);
  // Whether the chain holds a stream.
  bool IsCompressed(uint32_t chain);
  // Returns the bytes placed, which are fewer where the value ends.
  uint32_t Read(uint32_t chain, MutableByteSpan buffer, uint32_t offset);
  // At most `maxLength` bytes of the value.
  std::string ReadAll(uint32_t chain, uint32_t maxLength = UINT32_MAX);

  // Where expanded bytes go: the room after the first `produced`, empty when there is no more.
  using Room = std::function<MutableByteSpan(size_t produced)>;

  // These two return a new chain, and leave none behind when they fail.
  uint32_t Create(ByteSpan data);
  uint32_t Copy(uint32_t chain);

  void Free(uint32_t chain);

 private:
  uint32_t GetStoredSize(uint32_t chain);
  // The compressor that expands the chain, or null for a plain one.
  KRN_Compressor* GetExpander(uint32_t chain);
  void Expand(KRN_Compressor& expander, uint32_t chain, uint32_t size, bool whole,
              const Room& room);
  void Compress(ByteSpan data, uint32_t& chain);

  KRN_BLOBFile& mStore;
  KRN_Compressor* mCompressor;
  std::unique_ptr<KRN_Compressor> mOwnExpander;  // for streams in a field that writes none
  KRN_FileCloser mOpen;
};

}  // namespace korrindel

#include "fields/blob/chain_access.h"

#include <algorithm>
#include <vector>

#include "fields/blob/blob_file.h"
#include "fields/blob/compressor.h"
#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {

KRN_ChainAccess::KRN_ChainAccess(KRN_BLOBFile& store, KRN_Compressor* compressor)
    : mStore(store), mCompressor(compressor), mOpen(store) {}

uint32_t KRN_ChainAccess::GetStoredSize(uint32_t chain) {
  const uint32_t size = mStore.GetStoredLength(chain);
  if (size > mStore.GetLength()) throw xKRN_FieldError();
  return size;
}

uint32_t KRN_ChainAccess::GetSize(uint32_t chain) {
  const uint32_t stored = GetStoredSize(chain);
  if (!mCompressor) return stored;
  const uint32_t size = mStore.GetOriginalLength(chain);
  if (size / KRN_ZipCompressor::kMaxRatio > stored) throw xKRN_Exception(KRN_Error::ZlibDataError);
  return size;
}

uint32_t KRN_ChainAccess::Read(uint32_t chain, MutableByteSpan buffer, uint32_t offset) {
  const uint32_t size = GetSize(chain);
  if (offset >= size || buffer.empty()) return 0;
  const auto count = static_cast<uint32_t>(std::min<size_t>(buffer.size(), size - offset));
  buffer = buffer.first(count);

  if (!mCompressor) {
    mStore.ReadValue(buffer, chain, offset);
  } else if (offset == 0) {
    Expand(chain, buffer, count == size);
  } else {
    // A stream can only be expanded from its start.
    std::vector<uint8_t> start(offset + count);
    Expand(chain, start, start.size() == size);
    std::copy(start.begin() + offset, start.end(), buffer.begin());
  }
  return count;
}

std::string KRN_ChainAccess::ReadAll(uint32_t chain) {
  std::string data(GetSize(chain), '\0');
  Read(chain, AsMutableBytes(data), 0);
  return data;
}

// Fills `start` with the first bytes of the value. When that is the whole value, the stream must
// end there, which also checks its checksum.
void KRN_ChainAccess::Expand(uint32_t chain, MutableByteSpan start, bool whole) {
  const uint32_t stored = GetStoredSize(chain);
  const MutableByteSpan buffer = mCompressor->GetBuffer();
  mCompressor->BeginDecompress(start);
  const KRN_ScopeExit end([this] { mCompressor->EndDecompress(); });

  bool ended = false;
  const auto done = [&] { return mCompressor->GetTotalOut() == start.size() && (ended || !whole); };
  for (uint32_t offset = 0; offset < stored && !ended && !done();) {
    const auto count = static_cast<uint32_t>(std::min<size_t>(buffer.size(), stored - offset));
    mStore.ReadValue(buffer.first(count), chain, offset);
    ended = mCompressor->Inflate(count);
    mCompressor->ResetBuffer(false);
    offset += count;
  }
  if (!done()) throw xKRN_Exception(KRN_Error::ZlibDataError);
}

uint32_t KRN_ChainAccess::Create(ByteSpan data) {
  if (!mCompressor) return mStore.WriteValue(data, 0, 0);
  if (data.size() > UINT32_MAX) throw xKRN_Exception(KRN_Error::OffsetPastEnd);

  uint32_t chain = 0;
  KRN_ScopeExit undo([&] { Free(chain); });
  Compress(data, chain);
  mStore.SetOriginalLength(chain, static_cast<uint32_t>(data.size()));
  undo.Disarm();
  return chain;
}

// `chain` names what has been written, also after a failure.
void KRN_ChainAccess::Compress(ByteSpan data, uint32_t& chain) {
  mCompressor->BeginCompress(data);
  KRN_ScopeExit end([this] { mCompressor->EndCompress(); });
  for (bool more = true; more; mCompressor->ResetBuffer(true)) {
    const uint32_t offset = mCompressor->GetTotalOut();
    more = mCompressor->Deflate();
    chain = mStore.WriteValue(mCompressor->GetChunk(), chain, offset);
  }
  end.RunNow();
}

uint32_t KRN_ChainAccess::Copy(uint32_t chain) {
  const std::string stored = KRN_ChainAccess(mStore, nullptr).ReadAll(chain);
  const uint32_t copy = mStore.WriteValue(AsBytes(stored), 0, 0);
  KRN_ScopeExit undo([&] { Free(copy); });
  if (mCompressor) mStore.SetOriginalLength(copy, mStore.GetOriginalLength(chain));
  undo.Disarm();
  return copy;
}

void KRN_ChainAccess::Free(uint32_t chain) { mStore.DeleteValue(chain); }

}  // namespace korrindel

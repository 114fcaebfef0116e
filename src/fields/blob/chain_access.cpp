#include "fields/blob/chain_access.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fields/blob/blob_file.h"
#include "fields/blob/compressor.h"
#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {
namespace {

// The room that an expanded value starts with, unless it is shorter.
constexpr size_t kFirstRoom = size_t{64} * 1024;

// Room in a fixed buffer.
KRN_ChainAccess::Room RoomIn(MutableByteSpan buffer) {
  return [buffer](size_t produced) { return buffer.subspan(produced); };
}

// Room in a text that grows, twice as long each time, up to `size` bytes.
KRN_ChainAccess::Room RoomIn(std::string& text, uint32_t size) {
  return [&text, size](size_t produced) {
    if (produced >= size) return MutableByteSpan();
    text.resize(std::min<size_t>(size, std::max(kFirstRoom, 2 * produced)));
    return AsMutableBytes(text).subspan(produced);
  };
}

}  // namespace

KRN_ChainAccess::KRN_ChainAccess(KRN_BLOBFile& store, KRN_Compressor* compressor)
    : mStore(store), mCompressor(compressor), mOpen(store) {}

KRN_ChainAccess::~KRN_ChainAccess() = default;

uint32_t KRN_ChainAccess::GetStoredSize(uint32_t chain) {
  const uint32_t size = mStore.GetStoredLength(chain);
  if (size > mStore.GetLength()) throw xKRN_FieldError();
  return size;
}

bool KRN_ChainAccess::IsCompressed(uint32_t chain) {
  if (chain == 0) return false;
  return mStore.GetOriginalLength(chain) != 0 || (mCompressor && GetStoredSize(chain) != 0);
}

KRN_Compressor* KRN_ChainAccess::GetExpander(uint32_t chain) {
  if (!IsCompressed(chain)) return nullptr;
  if (mCompressor) return mCompressor;
  if (!mOwnExpander) {
    mOwnExpander = std::make_unique<KRN_ZipCompressor>(KRN_ZipCompressor::kBestLevel);
  }
  return mOwnExpander.get();
}

uint32_t KRN_ChainAccess::GetSize(uint32_t chain) {
  const uint32_t stored = GetStoredSize(chain);
  KRN_Compressor* expander = GetExpander(chain);
  if (!expander) return stored;
  const uint32_t size = mStore.GetOriginalLength(chain);
  if (size / KRN_ZipCompressor::kMaxRatio > stored) throw xKRN_Exception(KRN_Error::ZlibDataError);
  // A stream that claims to expand to nothing must do so, or its length was lost.
  if (size == 0) Expand(*expander, chain, 0, /*whole=*/true, RoomIn(MutableByteSpan()));
  return size;
}

uint32_t KRN_ChainAccess::Read(uint32_t chain, MutableByteSpan buffer, uint32_t offset) {
  const uint32_t size = GetSize(chain);
  if (offset >= size || buffer.empty()) return 0;
  const auto count = static_cast<uint32_t>(std::min<size_t>(buffer.size(), size - offset));
  buffer = buffer.first(count);

  KRN_Compressor* expander = GetExpander(chain);
  if (!expander) {
    mStore.ReadValue(buffer, chain, offset);
  } else if (offset == 0) {
    Expand(*expander, chain, count, count == size, RoomIn(buffer));
  } else {
    // A stream can only be expanded from its start.
    std::string start;
    Expand(*expander, chain, offset + count, offset + count == size, RoomIn(start, offset + count));
    std::copy(start.begin() + offset, start.end(), buffer.begin());
  }
  return count;
}

std::string KRN_ChainAccess::ReadAll(uint32_t chain, uint32_t maxLength) {
  const uint32_t whole = GetSize(chain);
  const uint32_t size = std::min(whole, maxLength);
  std::string data;
  if (KRN_Compressor* expander = GetExpander(chain)) {
    Expand(*expander, chain, size, size == whole, RoomIn(data, size));
  } else {
    data.resize(size);
    mStore.ReadValue(AsMutableBytes(data), chain, 0);
  }
  return data;
}

// Expands the first `size` bytes of the value into the room given. When that is the whole value,
// the stream must end there, which also checks its checksum. The room is asked for as the stream
// fills it, so that a damaged length takes no more memory than the stream yields.
void KRN_ChainAccess::Expand(KRN_Compressor& expander, uint32_t chain, uint32_t size, bool whole,
                             const Room& room) {
  const uint32_t stored = GetStoredSize(chain);
  const MutableByteSpan buffer = expander.GetBuffer();
  expander.BeginDecompress(room(0));
  const KRN_ScopeExit end([&expander] { expander.EndDecompress(); });

  bool ended = false;
  const auto done = [&] { return expander.GetTotalOut() == size && (ended || !whole); };
  for (uint32_t offset = 0; offset < stored && !ended && !done();) {
    const auto count = static_cast<uint32_t>(std::min<size_t>(buffer.size(), stored - offset));
    mStore.ReadValue(buffer.first(count), chain, offset);
    ended = expander.Inflate(count);
    // Input that is left has found the room full.
    while (!ended && expander.GetInputLeft() > 0) {
      const MutableByteSpan more = room(expander.GetTotalOut());
      if (more.empty()) break;
      ended = expander.Inflate(more);
    }
    expander.ResetBuffer(false);
    offset += count;
  }
  if (!done()) throw xKRN_Exception(KRN_Error::ZlibDataError);
}

uint32_t KRN_ChainAccess::Create(ByteSpan data) {
  if (!mCompressor || data.empty()) return mStore.WriteValue(data, 0, 0);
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
  std::string stored(GetStoredSize(chain), '\0');
  mStore.ReadValue(AsMutableBytes(stored), chain, 0);
  const uint32_t copy = mStore.WriteValue(AsBytes(stored), 0, 0);
  KRN_ScopeExit undo([&] { Free(copy); });
  mStore.SetOriginalLength(copy, mStore.GetOriginalLength(chain));
  undo.Disarm();
  return copy;
}

void KRN_ChainAccess::Free(uint32_t chain) { mStore.DeleteValue(chain); }

}  // namespace korrindel

#include "fields/old_formats/old_blob_file.h"

#include <algorithm>
#include <array>

#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {
namespace {

constexpr uint64_t kWord = sizeof(uint32_t);
constexpr uint64_t kHeadSize = 2 * kWord;  // the length and the count

void Check(bool isSound) {
  if (!isSound) throw xKRN_FieldError();
}

}  // namespace

void KRN_oldBLOBFile::Create() {
  if (Exists()) return;
  KRN_EmbededFile::Create();
  KRN_ScopeExit undo([this] { Delete(); });

  std::array<uint8_t, kFirstRecordOffset> header{};
  KRN_Store<uint32_t>(header.data(), mNewFileRecordSize);
  KRN_EmbededFile::Open();
  WriteTo(0, header);
  Close();
  undo.Disarm();
}

void KRN_oldBLOBFile::Open() {
  KRN_EmbededFile::Open();
  if (GetOpenCount() != 1) return;

  KRN_ScopeExit undo([this] { Close(); });
  mRecordSize = ReadWord(0);
  Check(mRecordSize >= kHeadSize);
  undo.Disarm();
}

void KRN_oldBLOBFile::ReadValue(uint32_t firstRecord, MutableByteSpan buffer) {
  const Head head = ReadHead(firstRecord);
  MutableByteSpan rest = buffer.first(std::min<size_t>(buffer.size(), head.length));
  const auto readPiece = [&](uint64_t position, uint64_t size) {
    const MutableByteSpan piece = rest.first(std::min<uint64_t>(rest.size(), size));
    ReadFrom(position, piece);
    rest = rest.subspan(piece.size());
  };

  readPiece(head.dataOffset, head.firstPieceSize);
  for (uint64_t entry = head.listOffset; !rest.empty(); entry += kWord) {
    readPiece(OffsetOf(ReadWord(entry)), mRecordSize);
  }
}

KRN_oldBLOBFile::Head KRN_oldBLOBFile::ReadHead(uint32_t firstRecord) {
  Check(firstRecord != 0);
  const uint64_t start = OffsetOf(firstRecord);
  const uint32_t length = ReadWord(start);
  const uint64_t count = ReadWord(start + kWord);
  const uint64_t used = kHeadSize + count * kWord;
  Check(used <= mRecordSize);

  const Head head{length, start + kHeadSize, start + used, mRecordSize - used};
  Check(length <= GetLength() && length <= head.firstPieceSize + count * mRecordSize);
  for (uint64_t entry = head.listOffset; entry < head.dataOffset; entry += kWord) {
    Check(ReadWord(entry) != 0);
  }
  return head;
}

uint32_t KRN_oldBLOBFile::ReadWord(uint64_t position) {
  std::array<uint8_t, kWord> bytes{};
  ReadFrom(position, bytes);
  return KRN_Load<uint32_t>(bytes.data());
}

}  // namespace korrindel

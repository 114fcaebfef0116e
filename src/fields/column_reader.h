// Reading a column without touching the field that shows it.
//
//   KRN_ColumnReader reader(amount);
//   records.ForEachBatch([&](std::span<const RecID> batch) {
//     const KRN_ValueBatch& values = reader.ReadBatch(batch);
//     for (size_t i = 0; i < batch.size(); ++i) sum += values.Get<int32_t>(i);
//   });

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "fields/base_field.h"
#include "fields/saved_value.h"

namespace korrindel {

// The values of some records, each as KRN_BaseField::GetValueBytes gives it. A null is blank.
class KRN_ValueBatch {
 public:
  ByteSpan GetBytes(size_t i) const {
    if (mWidth != 0) return {mBytes.data() + i * mWidth, mWidth};
    return {mBytes.data() + mOffsets[i], mOffsets[i + 1] - mOffsets[i]};
  }
  // For a fixed-width type as wide as T.
  template <class T>
  T Get(size_t i) const {
    return KRN_Load<T>(mBytes.data() + i * sizeof(T));
  }
  bool HasNulls() const { return !mNulls.empty(); }
  bool IsNull(size_t i) const { return i < mNulls.size() && mNulls[i] != 0; }

  // ---- For the field classes, which either append the values or fill the room for all of them.

  void Clear();
  void Append(ByteSpan value) {
    mBytes.insert(mBytes.end(), value.begin(), value.end());
    mOffsets.push_back(mBytes.size());
  }
  MutableByteSpan MakeRoom(size_t count, uint32_t width);
  // A value that was appended must be blank already.
  void SetNull(size_t i);

 private:
  std::vector<uint8_t> mBytes;
  std::vector<size_t> mOffsets{0};  // of appended values, and of their end
  std::vector<uint8_t> mNulls;      // up to the last null
  uint32_t mWidth = 0;              // 0 for appended values
};

// Gives what is stored, or computed from what is stored, whatever is being edited meanwhile. The
// field must outlive the reader.
class KRN_ColumnReader {
 public:
  // Raises WrongEncryptionKey for a locked field.
  explicit KRN_ColumnReader(KRN_BaseField& field);

  // The values of existing records, in any order; ascending ones that lie close together are read
  // in one piece. Valid until the next call. A BLOB kind gives only references here.
  const KRN_ValueBatch& ReadBatch(std::span<const RecID> records);

  // Calls visit(uint32_t offset, ByteSpan values, const KRN_NullBits& nulls) with the values of
  // the `count` records from `first` on, as KRN_BaseField::ReadValueRun gives them, straight from
  // the cache where it can; the records must exist, and the visitor must call no file. Returns true
  // then, or false at once where the field has no such run of values, as for a value that is
  // computed.
  bool ReadRun(RecID first, uint32_t count, const KRN_ValueRunVisitor& visit);
  // KRN_BaseField::ReadNullRun of the mirror.
  bool ReadNullRun(RecID first, uint32_t count, const KRN_NullRunVisitor& visit);

  // Calls use(KRN_BaseField&) with a mirror of the field that holds the record's value, and returns
  // its result. Every getter of the field's class can be used there.
  template <class Use>
  decltype(auto) Read(RecID record, Use&& use) {
    const Parking parking(mSources);
    Load(record);
    return use(*mMirror);
  }

  // The existing records for which `test`, called as by Read, is true.
  std::unique_ptr<KRN_BitSet> FindRecords(const std::function<bool(KRN_BaseField&)>& test);

 private:
  struct Parking {
    explicit Parking(KRN_MethodSources& sources) : sources(sources) { sources.Park(); }
    ~Parking() { sources.Restore(); }
    Parking(const Parking&) = delete;
    Parking& operator=(const Parking&) = delete;
    KRN_MethodSources& sources;
  };

  void Load(RecID record) {
    mMirror->LoadRecord(record);
    mMirror->PrepareValue();
  }

  std::unique_ptr<KRN_BaseField> mMirror;
  KRN_MethodSources mSources;
  KRN_ValueBatch mBatch;
};

}  // namespace korrindel

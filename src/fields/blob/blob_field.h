// A BLOB field holds data of any length. The data is a chain of blocks in the field's BLOB store,
// and the field's value proper is a reference: the number of the chain's first block, or 0 for
// null. The value file holds one reference for each record, and is never encrypted.
//
// Every chain has exactly one holder, which frees it on letting go:
//
//  - Writing from offset 0 makes a new chain. It is unclaimed, and held by the field object.
//  - WriteRecord gives an unclaimed chain to the record, and copies one that has another holder.
//    The chain that the record had before is freed, as it is when the record is deleted.
//  - A mirror may show a chain without holding it. When the holder lets go, a mirror that was
//    assigned the chain becomes its holder, and one that merely read it follows the record.
//
// Damage can make the slots of two records name one chain, which no read can tell from a sound
// one. Such a chain is never freed nor changed in place: a record that lets go of it leaves it to
// the other, and one that changes it changes a copy. Knowing which chains are so takes a reading of
// every slot, once from the first such step after the files open: from then on, every chain that
// a slot takes is a new one or a copy, so only those that two slots named then can be named twice.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fields/numeric/numeric_field.h"

namespace korrindel {

class KRN_BLOBFile;
class KRN_ChainAccess;

// Never Indexed, Unique or Nullable. Offsets and lengths count expanded bytes, also on a Compressed
// field. Failures of the store and of zlib are raised.
class BF_BLOB : public BF_ULONG {
 public:
  static constexpr uint32_t kDefaultSegmentSize = 1024;
  static constexpr uint32_t kMinSegmentSize = 128;

  // A reference, read as a number but with its data to let go of.
  void ReadRecord(RecID record) override { KRN_BaseField::ReadRecord(record); }

  explicit BF_BLOB(std::string_view name, KRN_FieldFlags flags = KRN_FieldFlags::None)
      : BF_BLOB(name, KRN_FieldType::BLOB, flags) {}
  // Leaves the compressor to the description it shares.
  BF_BLOB(KRN_MirrorTag tag, BF_BLOB& source)
      : BF_ULONG(tag, source), mSegmentSize(source.mSegmentSize) {}
  ~BF_BLOB() override;
  BF_BLOB(const BF_BLOB&) = delete;
  BF_BLOB& operator=(const BF_BLOB&) = delete;

  // ---- The current value

  // 0 for a null. A method BLOB or Picture has no data, and gives the bound of its formula.
  uint32_t GetDataSize();
  // Returns the bytes placed, which are fewer where the value ends. Writes no terminator.
  uint32_t ReadData(MutableByteSpan buffer, uint32_t offset = 0);
  std::string ReadAllData(uint32_t maxLength = kUnlimitedLength);
  // The same for a value that is prepared: that of a method field is not computed again. The
  // memory grows with what the stored value yields, whatever length its first block claims.
  virtual std::string PeekAllData(uint32_t maxLength = kUnlimitedLength);

  // At offset 0 the data replaces the value, which is not null even when the data is empty. Further
  // on, it overwrites and extends the value; beyond its end it raises OffsetPastEnd. Unless the
  // field is Compressed, that changes a stored value at once, as ResizeData does.
  virtual void WriteData(ByteSpan data, uint32_t offset = 0);
  // Cuts the value, or extends it with zeros. A null stays null.
  void ResizeData(uint32_t length);
  // Makes the value null.
  void DeleteData() { SetBlank(); }
  bool ValidateData() const { return true; }

  // Replaces the value by what KRN_BLOBFile::ReadFromDiskFile makes of the file.
  void ReadFromFile(std::string_view path);
  // Writes nothing.
  void WriteToFile(std::string_view /*path*/) const {}

  // ---- Settings

  // The block size of a store that is yet to be made; one that exists keeps its own.
  uint32_t GetSegmentSize() const { return mSegmentSize; }
  void SetSegmentSize(uint32_t size, bool store);

  // Makes or removes the compressor, as the Compressed flag says, and rewrites every value. Setting
  // or clearing the flag does so itself. A failure leaves values, flag and schema as they were.
  void SetCompression(int16_t level, bool store);
  void SetFlags(KRN_FieldFlags mask, bool store) override;
  void ClearFlags(KRN_FieldFlags mask, bool store) override;

  // Null for a method field and for one that is not attached.
  KRN_BLOBFile* GetStore() const;

  // ---- As any field

  uint32_t GetMaxLength() const override { return kUnlimitedLength; }
  void DeleteRecordValue(RecID record) override;
  void ReleaseRecordValue(RecID record) override;
  bool KeepsDeletedValues() const override { return true; }
  void ForgetReplacedValues() override;
  // The chain that the failed add gave the record stays the field's, for another try.
  void TakeBackRecordValue(RecID record) override;

  // These three speak hexadecimal, and the first two give the empty text for a null. `maxLength`
  // counts bytes. A text that is empty or not hexadecimal changes nothing.
  std::optional<std::string> GetValueAsString(uint32_t maxLength = kUnlimitedLength) override;
  std::optional<std::string> GetValueAsXMLString(uint32_t indent) override;
  void SetValueFromString(std::string_view text) override;
  // Keeps the data, and only marks the value as changed.
  void SetString(std::string_view /*text*/) override { SetChangedFlag(true); }
  void SetRawValue(KRN_Key key) override;

  void LoadSchema(KRN_Schema& schema) override;
  RecID StoreSchema() override;
  void WriteStructure(KRN_FileStream& stream) const override;
  void ReadStructure(KRN_FileStream& stream) override;

 protected:
  BF_BLOB(std::string_view name, KRN_FieldType type, KRN_FieldFlags flags);

  // GetDataSize and ReadData of a value that is prepared.
  virtual uint32_t PeekDataSize();
  virtual uint32_t PeekData(MutableByteSpan buffer, uint32_t offset);

  void CopySettings(const KRN_BaseField& source) override;
  KRN_FlagRules GetFlagRules() const override;
  void ReadValue(RecID record) override;
  void WriteValue(RecID record) override;
  void ReadValues(std::span<const RecID> records, KRN_ValueBatch& batch) override;
  // Its values are references, which are null where they are 0.
  bool ReadValueRun(RecID /*first*/, uint32_t /*count*/,
                    const KRN_ValueRunVisitor& /*visit*/) override {
    return false;
  }
  void AssignFrom(KRN_BaseField& source) override;
  void ReleaseValue() override;
  void MakeValueFiles(KRN_FileID valueID, KRN_FileID secondID) override;
  bool DiagnoseEmptyTable(std::string& details) override;
  bool DiagnoseRecordCount(std::string& details) override;
  void ReclaimUnheld(RecID highest) override;

 private:
  // A value in its old and its new form, while the compression is switched.
  struct ChainCopy {
    RecID record;  // none for an unclaimed chain
    uint32_t original;
    uint32_t copy;
  };

  using BF_ULONG::SetValue;

  KRN_ChainAccess OpenChains() const;
  bool HasChain() const { return PeekValue() != 0 && GetStore(); }
  bool HasSlot(RecID record) const;
  bool IsRecordStored(RecID record) const;
  uint32_t GetStoredChain(RecID record) const;
  bool IsRewrittenWhole(KRN_ChainAccess& chains);
  void BeginChangeInPlace();

  void ShowChain(uint32_t chain);
  void TakeNewChain(uint32_t chain);
  // `stored` is the chain of `record`, which the value is meant for.
  void CopyIfHeldElsewhere(RecID record, uint32_t stored);
  void LetGo(uint32_t chain, std::optional<uint32_t> successor);
  // Keeps a chain that an update replaced until the slots are stored, then frees it.
  void KeepReplacedChain(uint32_t chain);
  // A chain that turns out damaged stays, for the diagnosis.
  void FreeReplacedChains();
  // A chain that cannot be freed is only lost space.
  static void FreeQuietly(KRN_ChainAccess& access, uint32_t chain);
  // Whether the slot of a record but `except` names the chain, as damage may have it.
  bool IsNamedBySlot(uint32_t chain, RecID except);
  // The chains that the slots of two records name, and `chain` if the slot of one but `except`
  // names it.
  std::vector<uint32_t> FindSharedChains(uint32_t chain, RecID except);
  // Whether the record's slot counts: the record exists, or its deletion is not stored yet.
  bool IsSlotHeld(RecID record) const;
  RecID GetSlotCount() const;
  // Calls visit(BF_BLOB&) for this field and its mirrors: around a change of type, fields of two
  // classes show the column. It takes no memory, so that a field can let go of its chain in its
  // destructor.
  template <class Visitor>
  void ForEachColumnField(Visitor visit) const {
    for (KRN_BaseField* field : GetDescription().fields) {
      if (KRN_IsBlobKind(field->GetType())) visit(static_cast<BF_BLOB&>(*field));
    }
  }
  std::vector<uint32_t> GetUnclaimedChains() const;

  void SwitchCompression(bool on, int16_t level, bool store);
  void CopyAllValues(KRN_Compressor* compressor, std::vector<ChainCopy>& copies);
  void DiscardCopies(std::span<const ChainCopy> copies);
  void DiscardOriginals(std::span<const ChainCopy> copies);

  bool DiagnoseRecord(std::string& details, RecID record, KRN_BitSet& visited) const;
  // Whether the store opens, which checks its header.
  bool DiagnoseOpen(std::string& details) const;
  static bool DiagnoseOrphans(std::string& details, const KRN_BitSet& visited);

  uint32_t mSegmentSize = kDefaultSegmentSize;
};

}  // namespace korrindel

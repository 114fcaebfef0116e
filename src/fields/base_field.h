// A field is one column of a table, and a window on one of its values.
//
// The column itself (flags, files, index, keys) is a KRN_FieldDescription. Several field objects
// can share one: a child table, a cursor and a column reader each have a mirror of the field. What
// a field object has for itself is a current record and a current value, which ReadRecord fills
// from the files, the setters change, and WriteRecord stores.
//
// A method field stores nothing. It computes its value from a formula whenever that is asked for.
//
// A field whose key has not been given is locked: its files stay closed, ReadRecord passes over it,
// and whatever would give, search or write its values raises WrongEncryptionKey.
//
// The bodies are in the files base_field_*.cpp, one for each heading below.

#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fields/field_description.h"
#include "fields/field_flags.h"
#include "fields/field_types.h"
#include "fields/keys.h"
#include "fields/null_bits.h"
#include "kernel/base/byte_order.h"
#include "kernel/base/error.h"
#include "kernel/base/types.h"
#include "kernel/crypto/ciphers.h"
#include "kernel/text/short_text.h"
#include "kernel/text/value_text.h"
#include "kernel/volume/file_id.h"

namespace korrindel {

class KRN_ArraySet;
class KRN_BitSet;
class KRN_ColumnRange;
class KRN_DataBase;
class KRN_DataFile;
class KRN_Expression;
class KRN_FieldOwner;
class KRN_FieldSorter;
class KRN_FileStream;
class KRN_Language;
class KRN_Schema;
class KRN_Table;
class KRN_ValueBatch;
enum class KRN_SchemaKind : int32_t;
struct KRN_DateTimeFormat;
struct SQL_Condition;

// A maximum length that cuts nothing.
inline constexpr uint32_t kUnlimitedLength = UINT32_MAX;

// Is given the values of some records that lie one after the other, where the first of them lies
// within a run of records, and which of them are NULL: see KRN_BaseField::ReadValueRun.
using KRN_ValueRunVisitor =
    std::function<void(uint32_t offset, ByteSpan values, const KRN_NullBits& nulls)>;
// Is given which of `count` records that lie one after the other, from the first + offset on, are
// NULL: see KRN_BaseField::ReadNullRun.
using KRN_NullRunVisitor =
    std::function<void(uint32_t offset, uint32_t count, const KRN_NullBits& nulls)>;

// Chooses the constructor that makes a mirror of a field of the same class: a new field on the
// source's own description, with its name, settings, owner and table, and a blank value. Mirrors
// are made by KRN_CloneField.
struct KRN_MirrorTag {
  explicit KRN_MirrorTag() = default;
};
inline constexpr KRN_MirrorTag kMirror{};

// The room of a value. That of a number lies in the object itself, and a longer one on the heap, so
// that a field of a number never asks the allocator for its value.
class KRN_ValueBytes {
 public:
  static constexpr size_t kInlineSize = 8;

  KRN_ValueBytes() = default;
  // So many zeros.
  explicit KRN_ValueBytes(size_t size) { Reset(size); }
  explicit KRN_ValueBytes(ByteSpan bytes) { Assign(bytes); }
  // Bytes or characters.
  template <std::forward_iterator Iterator>
  KRN_ValueBytes(Iterator first, Iterator last) {
    Resize(static_cast<size_t>(std::distance(first, last)));
    std::copy(first, last, data());
  }
  KRN_ValueBytes(const KRN_ValueBytes& other) { Assign(other); }
  KRN_ValueBytes(KRN_ValueBytes&& other) noexcept { Take(other); }
  KRN_ValueBytes& operator=(const KRN_ValueBytes& other) {
    if (&other != this) Assign(other);
    return *this;
  }
  KRN_ValueBytes& operator=(KRN_ValueBytes&& other) noexcept {
    if (&other != this) Take(other);
    return *this;
  }
  ~KRN_ValueBytes() = default;

  uint8_t* data() { return mHeap ? mHeap.get() : mInline.data(); }
  const uint8_t* data() const { return mHeap ? mHeap.get() : mInline.data(); }
  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + mSize; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + mSize; }
  uint8_t& operator[](size_t at) { return data()[at]; }
  uint8_t operator[](size_t at) const { return data()[at]; }
  uint8_t& back() { return data()[mSize - 1]; }

  // Makes it `size` zeros.
  void Reset(size_t size) {
    Resize(size);
    ZeroFront(size);
  }
  // Zeroes the first `count` bytes. Inline bytes are zeroed whole, in one store.
  void ZeroFront(size_t count) {
    if (mHeap) {
      std::fill_n(mHeap.get(), count, 0);
    } else {
      mInline = {};
    }
  }

 private:
  // The old bytes are lost.
  void Resize(size_t size) {
    if (size <= kInlineSize) {
      mHeap.reset();
    } else if (!mHeap || mSize != size) {
      mHeap = std::make_unique_for_overwrite<uint8_t[]>(size);
    }
    mSize = static_cast<uint32_t>(size);
  }
  void Assign(ByteSpan bytes) {
    Resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), data());
  }
  void Take(KRN_ValueBytes& other) {
    mHeap = std::move(other.mHeap);
    mSize = std::exchange(other.mSize, 0);
    mInline = other.mInline;
  }

  std::unique_ptr<uint8_t[]> mHeap;  // null while the bytes fit inline
  uint32_t mSize = 0;
  std::array<uint8_t, kInlineSize> mInline{};
};

// A value of a field, in native byte order and Windows-1252.
struct KRN_FieldValue {
  ByteSpan View() const { return {bytes.data(), length}; }

  KRN_ValueBytes bytes;  // room for the longest value; all zeros in a blank one
  uint32_t length = 0;   // the bytes that count: the width, or that of the text or data
  uint32_t tail = 0;     // further bytes that belong to it: the rest of a raw String value
  bool null = true;
  bool unclaimed = false;  // it refers to storage that no record holds yet; see ReleaseValue
};

// What a value is checked for before it is stored.
enum class KRN_Storing : uint8_t { Update, NewRecord };

// Whether a renumbering of a field's files is made anew, or finishes one that a crash cut short.
enum class KRN_Renumbering : uint8_t { Anew, Resumed };

// Whether a field of the type writes its text through KRN_WriteScalar (KRN_BaseField::
// WriteScalarText).
bool KRN_HasScalarText(KRN_FieldType type);

class KRN_BaseField {
 public:
  KRN_BaseField(const KRN_BaseField&) = delete;
  KRN_BaseField& operator=(const KRN_BaseField&) = delete;
  virtual ~KRN_BaseField();

  // ---- Identity (base_field.cpp)

  // A field keeps of its name what the schema keeps of it (KRN_KeptPropertyText), from the start.
  const std::string& GetName() const { return mName; }
  // A formula that has the old name in its text loses the field at once.
  // Here and below, `store` also writes the change to the schema, if the field has an item there.
  virtual void SetName(std::string_view name, bool store);
  KRN_FieldType GetType() const { return mType; }
  // The bytes of one value in its slot, and the most characters of its text.
  virtual uint32_t GetValueSize() const = 0;
  virtual uint32_t GetMaxLength() const = 0;
  // The collation of a text or binary field; null for any other.
  virtual const KRN_Language* GetLanguage() const { return nullptr; }

  // Null while the field is not attached. KRN_Table::AddField attaches a field and lists it; a
  // mirror shows its source's table without being listed.
  KRN_Table* GetTable() const { return mTable; }
  KRN_DataBase* GetDataBase() const;
  // The database's format, or the default one for a field that is not attached.
  const KRN_DateTimeFormat& GetDateTimeFormat() const;

  // The base object of the column; that of its source for a mirror.
  KRN_FieldOwner* GetOwner() const { return mOwner; }
  virtual void SetOwner(KRN_FieldOwner* owner) { mOwner = owner; }
  bool IsOwnerTemporary() const;

  KRN_FieldDescription& GetDescription() const { return *mDescription; }
  // The field that this one mirrors, or itself.
  KRN_BaseField& GetSource() const { return *mSource; }
  bool SharesColumnWith(const KRN_BaseField& other) const {
    return mDescription == other.mDescription;
  }

  // ---- Flags

  KRN_FieldFlags GetFlags() const { return mDescription->flags; }
  // Whether all bits of the mask are set.
  bool HasFlags(KRN_FieldFlags mask) const { return (GetFlags() & mask) == mask; }
  bool IsIndexed() const { return HasFlags(KRN_FieldFlags::Indexed); }
  bool IsUnique() const { return HasFlags(KRN_FieldFlags::Unique); }
  bool IsNullable() const { return HasFlags(KRN_FieldFlags::Nullable); }
  bool IsStored() const { return HasFlags(KRN_FieldFlags::Stored); }
  bool IsMethod() const { return HasFlags(KRN_FieldFlags::Method); }
  // Whether the index holds words. The flag means nothing on a field without text.
  bool IsIndexedByWords() const { return HasFlags(KRN_FieldFlags::IndexByWords) && GetLanguage(); }

  // These make, build and drop the index and the null map as the new flags demand, and ignore the
  // bits that the class's rules forbid. Unique implies Indexed, and gives way to IndexByWords. A
  // failure, such as FieldIsUnique for duplicates, leaves flags and schema as they were.
  virtual void SetFlags(KRN_FieldFlags mask, bool store);
  virtual void ClearFlags(KRN_FieldFlags mask, bool store);

  // ---- Values

  RecID GetCurrentRecord() const { return mCurrentRecord; }
  // Does not read the record.
  void SetCurrentRecord(RecID record) {
    mCurrentRecord = record;
    mLacksRecord = false;
  }

  // Only a Nullable field is ever null, and a BLOB kind without data. Like GetValueBytes, this sees
  // the value of a method field as it was last computed: call PrepareValue first.
  bool IsNull() const { return mValue.null && (IsNullable() || KRN_IsBlobKind(mType)); }
  // What the text getters go by: the NULL of a formula shows as such even without Nullable.
  bool ReadsAsNull() const { return IsMethod() ? mValue.null : IsNull(); }
  // Raises to refuse the current value, as a pointer refuses a record that its target does not
  // have. The public interface asks before it stores a record; the engine itself, which may load a
  // pointer before its record, does not. An add may store a value that names the record it adds.
  virtual void CheckValue(KRN_Storing storing) { static_cast<void>(storing); }
  // A number's bytes, a text without its terminator, binary data, or a BLOB reference.
  ByteSpan GetValueBytes() const { return mValue.View(); }
  // Readies the current value for being given out: computes that of a method field, and refuses
  // that of a locked one. Every getter below does so itself.
  void PrepareValue() {
    RequireKey();
    if (IsMethod() && !mLacksRecord) CalculateMethod(mCurrentRecord);
  }

  // Whether the value was assigned since it was read or written. Every setter sets the flag.
  bool GetChangedFlag() const { return mChanged; }
  void SetChangedFlag(bool changed) { mChanged = changed; }
  // What every setter ends with.
  void MarkAssigned() {
    mValue.null = false;
    mChanged = true;
  }

  // Makes the value zero or empty, and null.
  void SetBlank();
  // Takes the other field's current value, converted to this type; zero where that has no meaning.
  virtual void SetFromField(KRN_BaseField& source);

  // The value as it is held, and the assignment of one that a field of this type gave, cut to the
  // maximum length. Not for a BLOB kind, whose value is only a reference.
  const KRN_FieldValue& GetFieldValue() const { return mValue; }
  void SetFieldValue(const KRN_FieldValue& value);

  // Makes the record current and reads its value. A null reads as blank. A method field only moves
  // there. A number's class leaves out the checks that a number makes needless, and the record
  // number's reads nothing; a class below them whose value holds storage takes this one back.
  virtual void ReadRecord(RecID record);
  // ReadRecord, except that record 0 gives a blank value, in a method field too.
  void LoadRecord(RecID record);
  // How many records' NULL bits a run of values or NULLs reads from the null map at a time, 32 KiB
  // (VisitNullPieces).
  static constexpr uint32_t kNullPieceRecords = 1 << 18;
  // Makes the record current with a value that the caller read before, as ReadRecord would read
  // it: `value` holds the GetValueSize() bytes that ReadValueRun gave for the record, and is not
  // used for a null. Only for a field whose ReadValueRun gives its values.
  void ShowValue(RecID record, ByteSpan value, bool null) {
    SetCurrentRecord(record);
    mChanged = false;
    mValue.null = null;
    if (null) return DiscardValue();
    uint8_t* const bytes = mValue.bytes.data();
    // The common widths as one load and store each.
    switch (value.size()) {
      case 4:
        std::memcpy(bytes, value.data(), 4);
        return;
      case 8:
        std::memcpy(bytes, value.data(), 8);
        return;
      default:
        std::copy(value.begin(), value.end(), bytes);
    }
  }
  // Makes the record current and stores the current value there. Leaves the index alone.
  void WriteRecord(RecID record);
  // WriteRecord for the records from `first` on, one after the other, at once: each is given the
  // next GetValueSize() bytes of `values`, in native byte order, and is NULL where its bit of
  // `nulls` is set (bit 0 for `first`; bits past the words are clear). Only for a field whose value
  // is just so many bytes, as that of a number, a date or a time is. No record is current then.
  void WriteRecords(RecID first, ByteSpan values, std::span<const uint64_t> nulls);
  // Lets go of the current value of a record that is being deleted. What the files store for it
  // stays until ReleaseRecordValue, which the table calls once the bitmap without the record is
  // stored: a record that the disk still has keeps its values there.
  virtual void DeleteRecordValue(RecID /*record*/) {}
  virtual void ReleaseRecordValue(RecID record);
  // Whether ReleaseRecordValue gives up anything.
  virtual bool KeepsDeletedValues() const { return mDescription->nullMap != nullptr; }
  // A value that an update replaced stays stored while the files on the disk may still name it:
  // the cache's ledger has the field give it up once they are stored, and forgets it where the
  // changes are dropped, as this does: the next open after the failure reclaims it.
  virtual void ForgetReplacedValues() {}
  // Writes back each file of the column that an action of the cache's ledger waits for, and runs
  // what waits.
  void StoreWhatWaits();
  // Releases what an add that failed has written for the record, which is not in the table.
  virtual void TakeBackRecordValue(RecID record) {
    DeleteRecordValue(record);
    ReleaseRecordValue(record);
  }

  // The old value is what an update replaces. It is either copied from the current value, or read
  // from the current record. A method field has none.
  void SaveOldValue();
  void LoadOldValue();
  void FreeOldValueBuffer() { mHasOldValue = false; }
  // Whether the current value differs from the old one, byte by byte.
  bool IsChanged() const;
  // While the changed flag is set, these make the old value current for the removal of its keys,
  // and then the new one again. Either does nothing when that value is current already.
  void SwapToOldValue() { ShowOldValue(true); }
  void SwapToNewValue() { ShowOldValue(false); }

  // ---- Text

  // Nothing for a null value.
  virtual std::optional<std::string> GetValueAsString(uint32_t maxLength = kUnlimitedLength);
  // The whole value, escaped. Classes that give a hexadecimal dump indent it by so many tabs.
  virtual std::optional<std::string> GetValueAsXMLString(uint32_t indent);
  // Writes what fits of the text, which is empty for a null, and a terminator. Returns the position
  // of the terminator.
  virtual char* GetString(std::span<char> buffer);
  // The text that GetString writes of a number, a date or a time, which is short, given whole:
  // built where the caller keeps it, which a copy of the bytes just written would stall on.
  KRN_ShortText GetScalarText();
  // The same text, empty for a null, into the room that the writer gives for all of it at once;
  // false, and nothing written, where the field has no such text.
  template <KRN_TextWriter Writer>
  bool WriteScalarText(Writer& writer) {
    if (!mHasScalarText) return false;
    PrepareValue();
    if (ReadsAsNull()) {
      writer.Reserve(0);
      return true;
    }
    KRN_WriteScalar(
        GetValueBytes(), mType,
        [this]() -> const KRN_DateTimeFormat& { return GetDateTimeFormat(); }, writer);
    return true;
  }
  // Takes whatever the text reads as in the field's type, and never fails for that.
  virtual void SetString(std::string_view text);
  // The inverse of GetValueAsXMLString, for a text that an XML parser has unescaped into UTF-8.
  virtual void SetValueFromString(std::string_view text);
  // Reads one value off the front of `text`, and gives it as text again.
  virtual std::optional<std::string> ParseValueText(std::string_view& text) = 0;

  // ---- Methods

  // Makes this a method field, or changes its formula. Ignored when the field has a value file. A
  // formula that does not compile is kept, and yields NULL.
  void SetMethod(std::string_view text, bool store, bool compile);
  const std::optional<std::string>& GetMethodText() const { return mDescription->methodText; }
  // Compiles the formula again, if there is one. On xENG_ParserError it yields NULL.
  void CompileMethod();
  // For a field whose name is new to its base objects: makes their formulas what they will be after
  // the next open, and drops the indexes of those that read the field before, or do now.
  void RebindFormulas();
  // Null unless a formula was compiled. A mirror that no table lists uses its source's.
  KRN_Expression* GetExpression() const;
  // The base object whose fields the formula names: that of the field's table. May be null.
  KRN_FieldOwner* GetScope() const;
  // Makes the record current and computes its value.
  void CalculateMethod(RecID record);

  // ---- Files

  // The ordinal of the column's files, which is the position of its own field in its table.
  uint16_t GetFieldNumber() const { return mDescription->fieldNumber; }
  // Requires a table.
  KRN_DataFile& GetVolume(bool blobStore = false) const;
  // That of the value file's volume; native without a value file.
  KRN_ByteOrder GetByteOrder() const;

  // These act on the value file, the second file and the null map, but not on the index. The files
  // are open while any field that shows the column has opened them.
  void CreateFiles();
  // Whether any of them stores a byte.
  bool HasStoredFiles() const;
  void OpenFiles();
  void CloseFiles();
  void FlushFiles();
  void DeleteFiles();
  // Gives the files the length of so many records at once, in their storage too; new records read
  // as zero or empty, not as null. Only where no deletion of a record beyond waits to be stored:
  // the disk would then hold that record without its values (debug builds assert it).
  void ResizeFilesNow(uint32_t recordCount);
  // Cuts the files back to so many records, but their storage only once the table that no longer
  // counts the records beyond is written back (KRN_File::CutLater): until then it may.
  void CutFilesLater(uint32_t recordCount);
  // Gives up what the files hold for no record of the table, whose records end at `highest`: a
  // change that failed, or a close that did, may leave values that no record names. Damage is left
  // for the diagnosis to report.
  virtual void ReclaimUnheld(RecID highest);
  // Checks, as the database opens, that the value file holds a slot of the field's width for each
  // record of the table, where that width is a number of the schema: `mayHoldMore` where a crash
  // may have left whole slots of records that the table never got. A file that does not fit was
  // written in slots of another width, so no value of the column is read or written, which gives
  // DataFileError, and its files keep their length.
  void CheckSlotWidth(bool mayHoldMore);
  // Mends, after a volume was found not closed, what a file's own writes can leave apart, before
  // the table is counted (KRN_Table::Recover).
  virtual void RecoverFiles() {}
  // The ordinal under which the files of a field that is being dropped wait for their deletion.
  static constexpr uint16_t kSetAsideNumber = UINT16_MAX;

  // Gives every file, index and sort map included, another ordinal. Made anew, it raises FieldError
  // and changes nothing when an identifier is taken. Resumed, a file that carries the new one is
  // taken as the field's own, renamed before a crash, and a failure leaves what was done.
  void RenumberFiles(uint16_t fieldNumber, KRN_Renumbering how = KRN_Renumbering::Anew);
  // Renumbers the files to kSetAsideNumber, where DeleteSetAside has left nothing.
  void SetFilesAside() { RenumberFiles(kSetAsideNumber); }
  // Deletes what such a drop left under kSetAsideNumber, where the field's files would go.
  void DeleteSetAside();
  // Takes back under the field's number each of its files that is missing there and that a
  // renumbering to `fieldNumber`, cut short by a crash, has moved.
  void TakeBackFiles(uint16_t fieldNumber);
  // Gives a field that was added to an existing table its files, its index and its schema item.
  // The item has its other properties before the files are made, and its name once they are on
  // the disk, so an item with a name names a whole field.
  virtual void Install();
  // Writes the database back, so that a process killed after it finds the column's files whole
  // when the schema item written next names them.
  void WriteOutFiles();

  // ---- Schema

  RecID GetSchemaID() const { return mDescription->schemaID; }
  void SetSchemaID(RecID item) { mDescription->schemaID = item; }
  // Reads the properties of the field's item. For a field that is not attached yet.
  virtual void LoadSchema(KRN_Schema& schema);
  // Writes the item, adding it when there is none, and returns it. The caller flushes the schema.
  virtual RecID StoreSchema();
  virtual void DeleteSchema();
  // The field's piece of the structure stream of old formats. Reading starts behind the type code.
  virtual void WriteStructure(KRN_FileStream& stream) const;
  virtual void ReadStructure(KRN_FileStream& stream);

  // ---- Encryption

  bool IsLocked() const { return mDescription->locked; }
  // Raises WrongEncryptionKey when the field is locked.
  void RequireKey() const {
    if (IsLocked()) ThrowLocked();
  }
  // True also while the key is missing.
  bool IsEncrypted() const;
  // What the values and the index are enciphered with. The null map and the sort map never are.
  const KRN_Ciphers& GetCiphers() const { return mDescription->ciphers; }
  const KRN_SharedPtr<KRN_Encryption>& GetEncryption() const { return GetCiphers().encryption; }
  const KRN_SharedPtr<KRN_Encryption>& GetDecryption() const { return GetCiphers().decryption; }
  // Whether the field has a key of its own, rather than following its base object.
  bool HasOwnKey() const { return !mDescription->ownKeyCheckText.empty(); }

  // Gives the key of an encrypted field. Raises DatabaseIsNotOpened or WrongEncryptionKey.
  void SetEncryption(const KRN_SharedPtr<const KRN_EncryptionKey>& key);
  // Encrypts the field under a key of its own, changes that key, or decrypts the field when the new
  // key is null or empty. Raises WrongEncryptionKey when the old key is not the field's, and
  // refuses so to decrypt a field of an encrypted base object.
  void ChangeEncryption(const KRN_SharedPtr<const KRN_EncryptionKey>& oldKey,
                        const KRN_SharedPtr<const KRN_EncryptionKey>& newKey);

  // For the base object, after it has taken the ciphers itself: uses them from now on, without
  // rewriting anything. Ignored when the field has another key.
  void SetKeyObject(const KRN_Ciphers& ciphers);
  void InheritOwnerKeys();
  // For the base object, when its key changes: rewrites the files, and the key's properties in the
  // schema, which the caller flushes. Skips a field that is locked or not under `oldCiphers`.
  void ChangeKeys(const KRN_Ciphers& oldCiphers, const KRN_Ciphers& newCiphers);

  // ---- Conversion

  // Turns the column of `old` into one of this new, unattached field's class and length, record by
  // record, and takes its place as that column's own field. Flags that the class does not allow are
  // lost. Afterwards the mirrors of `old`, and `old` itself, must be replaced or given this field's
  // settings, and the schema stored. A failure leaves the old column as it was; so does
  // FieldIsUnique, raised when the converted values of a Unique field would repeat a key.
  void ConvertFrom(KRN_BaseField& old, bool dropOldIndex);

  // ---- Indexing

  // The key of the current value, built in `buffer` where need be. Null when there is none.
  virtual KRN_Key GetRawValue(KRN_KeyBuffer& buffer);
  // Sets the current value from a key.
  virtual void SetRawValue(KRN_Key key);
  // The bytes of a key, its length byte included; and the most that follow a length byte.
  virtual uint32_t GetRawLength(KRN_Key /*key*/) const { return GetValueSize(); }
  virtual uint32_t GetMaxRawLength() const { return GetValueSize(); }
  virtual KRN_KeyDescriptor GetKeyByteFunction() const { return {}; }
  uint8_t GetKeyFirstByte(KRN_Key key) const;
  // 1, 0 or -1 as a, or the current value, is above, equal to or below b. A total order.
  virtual int CompareRawValues(KRN_Key a, KRN_Key b) const = 0;
  int CompareRawValue(KRN_Key b);

  // The index object, whose file is built when it is first used. Null when there is none yet.
  KRN_SecondaryIndex* GetIndex() const { return mDescription->index.get(); }
  // Makes the index object of an attached, Indexed field if need be, and names this field to it.
  // Null for any other field, and for a Boolean.
  KRN_SecondaryIndex* MakeIndex();
  // Makes the field Indexed for good, as every search does, then MakeIndex.
  KRN_SecondaryIndex* RequireIndex();
  void CreateIndexFile();
  // Builds the file unless it exists. False when the field is not Indexed.
  bool BuildIndex();
  void RebuildIndex();
  // Deletes the file, and with it the sort map. The flags and the object stay.
  void DropIndex();
  // The same, and destroys the object.
  void DiscardIndex();
  void FlushIndex();
  virtual void DefragmentIndex();

  // Enter and remove the keys of the current value, which a method field computes for the record
  // first. Record 0 is the current one. A sorter takes the keys in place of the index.
  void AddToIndex(RecID record = kNoRecord, KRN_FieldSorter* sorter = nullptr);
  void RemoveFromIndex(RecID record = kNoRecord);

  // The ranks of the records in the field's order. Null when the field has no order, or when there
  // is no current map and none is to be created. Makes the field Indexed.
  KRN_SM* GetSortMap(bool create);
  // Also deletes a map file that an earlier run has left.
  void DropSortMap();

  // ---- Searches. Those by value make the field Indexed for good, and never find a null. A field
  // that cannot be indexed finds nothing. An array set is in key order.

  virtual std::unique_ptr<KRN_BitSet> FindRange(const KRN_KeyBounds& bounds);
  virtual std::unique_ptr<KRN_ArraySet> FindRangeSorted(const KRN_KeyBounds& bounds);
  // The records that FindRange finds, to be found by reading every value of the column in place
  // of the index, which pays where the range holds a large share of the keys (column_range.h).
  // Null where the field cannot.
  virtual std::unique_ptr<KRN_ColumnRange> ReadRangeInColumn(const KRN_KeyBounds& bounds);
  // The same where the field's index finds the range wide enough to be read so; else null.
  std::unique_ptr<KRN_ColumnRange> FindWideRange(const KRN_KeyBounds& bounds);
  // The index that a KRN_IndexReader reads all records from, in key order. Null when there is no
  // index, or when it may lack a record: a null has no key, nor has an empty text, and a record
  // may have any number of words. Does not make the field Indexed.
  KRN_SecondaryIndex* GetIndexOfAllRecords();
  // A null key stands for the current value.
  std::unique_ptr<KRN_BitSet> FindValue(KRN_Key key = nullptr);
  std::unique_ptr<KRN_ArraySet> FindValueSorted(KRN_Key key = nullptr);
  // The number of records that hold the current value; 0 for a field indexed by words.
  virtual uint32_t CountValue();

  // The keys that the texts stand for, built in the two buffers. Nothing when no value of the type
  // lies between them.
  virtual std::optional<KRN_KeyBounds> MakeKeyBounds(const KRN_TextBounds& bounds,
                                                     KRN_KeyBuffer& low, KRN_KeyBuffer& high) = 0;
  virtual std::unique_ptr<KRN_BitSet> FindRangeByText(const KRN_TextBounds& bounds);
  // The texts that start with `prefix`. Null for a field without text.
  virtual std::unique_ptr<KRN_BitSet> FindPrefix(std::string_view prefix);

  std::unique_ptr<KRN_BitSet> FindNulls();
  std::unique_ptr<KRN_BitSet> FindNotNulls();

  // Searches all stored texts at once: `find(bytes, from)` gives the first place from `from` on
  // where the bytes hold a hit of `length` bytes, or SIZE_MAX, and a record is found when its text
  // holds one. Null when the field cannot search so, and its values have to be tested one by one.
  virtual std::unique_ptr<KRN_BitSet> FindInTexts(
      uint32_t length, const std::function<size_t(ByteSpan bytes, size_t from)>& find);
  // Both take a regular expression. Null for a field without a language.
  std::unique_ptr<KRN_BitSet> FindLike(std::string_view pattern, bool caseSensitive);
  std::unique_ptr<KRN_BitSet> FindRegEx(std::string_view pattern, bool caseSensitive);
  // One leaf of a WHERE tree, without its NOT. Null when the field has no such search.
  std::unique_ptr<KRN_BitSet> FindByCondition(const SQL_Condition& condition);

  // A text in the field search language. FindBySearchText uses it up, and gives null without one.
  void SetSearchText(std::optional<std::string> text) { mSearchText = std::move(text); }
  bool HasSearchText() const { return mSearchText.has_value(); }
  std::unique_ptr<KRN_BitSet> FindBySearchText();

  // ---- Diagnosis

  // Whether the files agree with the table. Only a verbose call writes to the report.
  bool Diagnose(std::string& report, bool verbose);

 protected:
  // The subclass gives the value its room with SetValueRoom, in a mirror too.
  KRN_BaseField(std::string_view name, KRN_FieldType type, KRN_FieldFlags flags);
  KRN_BaseField(KRN_MirrorTag tag, KRN_BaseField& source);

  // ---- What a class supplies

  // Takes the lengths, language and the like of a field of the same class.
  virtual void CopySettings(const KRN_BaseField& /*source*/) {}
  virtual KRN_FlagRules GetFlagRules() const { return {}; }

  // The bytes of one record, from and to the files; the null map is seen to by the caller. The null
  // flag is clear when ReadValue is called, and a BLOB kind sets it for a record without data.
  virtual void ReadValue(RecID record) = 0;
  virtual void WriteValue(RecID record) = 0;
  // WriteValue for the records from `first` on, given their values as WriteRecords is. The base
  // writes them one by one.
  virtual void WriteValues(RecID first, ByteSpan values);
  // Fills the empty batch with the values of stored records. May use the current value. The base
  // reads them one by one.
  virtual void ReadValues(std::span<const RecID> records, KRN_ValueBatch& batch);
  // Calls visit(uint32_t offset, ByteSpan values, const KRN_NullBits& nulls) with the values that
  // ReadValues would give for the `count` records from `first` on: in order, a piece at a time,
  // each piece the values of the records from first + offset on, one after the other. The values
  // of the records that `nulls` names are not to be used. The pieces may lie in the cache, so the
  // visitor calls no file. Returns true then, or false at once where the class keeps no such
  // values. The base returns false.
  virtual bool ReadValueRun(RecID first, uint32_t count, const KRN_ValueRunVisitor& visit);
  // Calls visit(uint32_t offset, uint32_t count, const KRN_NullBits& nulls) with which of the
  // `count` records from `first` on are NULL, in order, a piece at a time, from the null map alone:
  // what a count of the values needs, whatever their type, without a value read. A stretch before
  // the next NULL comes whole, with no words. Returns true then, or false at once where the NULLs
  // are not the null map's: a method field's, a locked field's, a BLOB's.
  bool ReadNullRun(RecID first, uint32_t count, const KRN_NullRunVisitor& visit);
  // Calls visit as ReadNullRun does, whatever the field's kind; without a null map once, with no
  // words.
  void VisitNullPieces(RecID first, uint32_t count, const KRN_NullRunVisitor& visit);
  // Replaces the whole value by that of the source, which is prepared and not null. A failure
  // leaves the value as it was.
  virtual void AssignFrom(KRN_BaseField& source) = 0;
  // Puts the expression's result into the blank value. The caller copies the null flag.
  virtual void ComputeValue(KRN_Expression& expression, RecID record) = 0;
  // Frees the storage of an unclaimed value that is about to be replaced. The class sets that flag,
  // clears it when a record takes the storage, and calls DiscardValue in its destructor.
  virtual void ReleaseValue() {}

  // Makes the objects of the value file and, where the class has one, of the second file.
  virtual void MakeValueFiles(KRN_FileID valueID, KRN_FileID secondID);
  // Both files are open meanwhile, for these two, which are ResizeFilesNow and CutFilesLater for
  // the value files alone.
  virtual void ResizeValueFilesNow(uint32_t recordCount);
  virtual void CutValueFilesLater(uint32_t recordCount);
  // What ResizeFilesNow asks: that no record beyond `recordCount` waits for its deletion to be
  // stored. Checked in debug builds only.
  void AssertNothingWaitsPast(uint32_t recordCount) const;
  virtual std::unique_ptr<KRN_SecondaryIndex> NewIndexObject(bool unique);
  // For a field indexed by words: the key of each distinct word of the current value.
  virtual std::vector<std::string> GetWordKeys() { return {}; }

  // These append their findings to `details` whether or not anyone will read them.
  virtual bool DiagnoseEmptyTable(std::string& details);
  virtual bool DiagnoseRecordCount(std::string& details);

  // ---- What a class may use

  // Replaces the value by a blank one in `room` bytes. `blankLength` is the length of a blank
  // value: the width of a number, 0 for a text. Bytes behind a value's length must be kept zero.
  void SetValueRoom(uint32_t room, uint32_t blankLength);
  // Releases an unclaimed value and zeroes the bytes. Leaves the null and changed flags alone.
  void DiscardValue();

  // The format for converting the source's value: this field's, or the source's if this one is not
  // attached.
  const KRN_DateTimeFormat& GetFormatFor(const KRN_BaseField& source) const {
    return (mTable ? *this : source).GetDateTimeFormat();
  }

  // Converts the column into the length of `resized`, a new field of this class, and gives its
  // settings to this field and every mirror. Only the settings change where there are no files.
  void AdoptSettings(KRN_BaseField& resized, bool narrowing);
  // Gives this field's settings to all others that show the column.
  void SpreadSettings();

  // For a change of stored values that no update sees: drops the index of every method field that
  // reads the column, in its own base object and in those that inherit it.
  void DropDependentIndexes() const;

  // The schema of the field's database; null without one.
  KRN_Schema* GetSchema() const;
  // Write one property of the field's item, if it has one, and flush the schema.
  void StoreProperty(KRN_SchemaKind kind, std::string_view text);
  void StoreProperty(KRN_SchemaKind kind, int32_t number);

  // Whether the value file is `expected` bytes long, or that and the padding of an encrypted file.
  bool HasValueFileLength(uint64_t expected) const;
  // Whether the value file holds a slot for each record up to `highest`, and, where `mayHoldMore`,
  // whole slots beyond.
  bool HoldsSlotsOf(RecID highest, bool mayHoldMore) const;
  // Whether the width of a slot is a number of the schema rather than of the type.
  virtual bool HasSchemaWidth() const { return false; }
  // Whether the index files every record that has a key under that key, and nothing else.
  bool DiagnoseIndex(std::string& details);
  // Whether the chains of segments of the column's files are sound and as long as the files.
  bool DiagnoseChains(std::string& details) const;
  // Whether the value file, the second file, the null map and the index can be read through.
  bool CanReadFiles() const;

  KRN_FieldValue mValue;

 private:
  friend class KRN_ColumnReader;
  friend class KRN_FieldConverter;
  friend class KRN_SavedValue;
  friend class KRN_Table;

  // Called by the table that now lists the field at this position.
  void JoinTable(KRN_Table& table, uint16_t position, bool compile);
  void ChangeDescription(std::shared_ptr<KRN_FieldDescription> description);
  void LeaveDescription();
  // Before the column's settings, type or files change: the index reads keys afresh.
  void ForgetKeyReader() const;
  // ResizeFilesNow, or with `cutLater` CutFilesLater.
  void SizeFiles(uint32_t recordCount, bool cutLater);

  void ChangeFlags(KRN_FieldFlags flags, KRN_FieldFlags toStore);
  void StoreFlags(KRN_FieldFlags mask);
  // Writes the field out as one without an index, which a process killed later finds.
  void StoreWithoutIndex();
  void WriteFlagProperties(KRN_Schema& schema, KRN_FieldFlags mask) const;
  void ReadFlagProperties(KRN_Schema& schema);
  void WriteMethodProperties(KRN_Schema& schema) const;
  // The schema, if the field has an item in it.
  KRN_Schema* GetSchemaWithItem() const;

  KRN_FieldValue MakeBlankValue() const;
  void ShowOldValue(bool show);
  void TryCompileMethod();
  // The base objects whose formulas can name the column.
  std::vector<KRN_FieldOwner*> GetScopes() const;

  void MakeFiles(uint16_t fieldNumber);
  void MakeNullsFile();
  bool AreFilesWanted() const;
  void OpenWantedFiles();
  bool HasSlots() const { return mDescription->valueFile || mType == KRN_FieldType::ID; }
  void CreateNullMap();
  void DeleteNullMap();
  bool NeedsNullMap() const { return IsNullable() && !KRN_IsBlobKind(mType); }

  [[noreturn]] static void ThrowLocked();
  KRN_EmbededFile* GetEncryptedFile() const;
  void InstallCiphers(const KRN_Ciphers& ciphers);
  void RewriteFiles(const KRN_Ciphers& ciphers, std::string ownKeyCheckText);
  void WriteKeyProperties(KRN_Schema& schema) const;
  void UpdateLock();

  // Calls use(keys) with the keys that the record has in the index.
  template <class Use>
  void WithKeys(RecID record, Use use);

  std::shared_ptr<KRN_FieldDescription> mDescription;
  KRN_Table* mTable = nullptr;
  RecID mCurrentRecord = kNoRecord;
  uint32_t mBlankLength = 0;
  const KRN_FieldType mType;
  const bool mHasScalarText;  // of the type, looked up once
  bool mChanged = false;
  bool mListed = false;       // by mTable
  bool mWantsFiles = false;   // between OpenFiles and CloseFiles
  bool mLacksRecord = false;  // since LoadRecord(0)
  bool mHasOldValue = false;
  bool mShowsOldValue = false;
  bool mDefersName = false;  // while Install stores the other properties
  KRN_FieldValue mOldValue;
  std::vector<uint64_t> mNullWords;  // see VisitNullPieces
  KRN_FieldOwner* mOwner = nullptr;
  KRN_BaseField* mSource = this;
  // Not in the description: a child table's formula must read the child's own fields.
  std::unique_ptr<KRN_Expression> mExpression;
  std::string mName;
  std::optional<std::string> mSearchText;
};

}  // namespace korrindel

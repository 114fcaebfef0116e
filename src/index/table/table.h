// A table is a list of fields over one data file, which says what records there are:
//
//   0  u32 the number of records
//   4  u32 the highest record number in use
//   8  one bit for each record number, set when the record exists
//
// The values lie in the fields' own files. The table picks the record, and has every field read,
// write or release it. A new record takes the lowest free number, and deleting the highest record
// cuts every file back to the highest that remains.
//
// What the fields store for a deleted record stays until the bitmap without it is stored, and the
// files are cut only then: the disk never holds a record whose values are gone. Nor is the record
// taken again before, so that the disk never holds it with some of the new values.
//
// Tables over the same identifier share the data file, and with it the header and the record locks.
// Each has its own current record.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fields/base_field.h"
#include "kernel/database/database_file.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {

class KRN_Table : private KRN_DeletionKeeper {
 public:
  // Touches nothing on disk. The owner becomes that of every field that is added without one.
  KRN_Table(KRN_DataBase& database, KRN_FileID id, KRN_FieldOwner* owner = nullptr);
  KRN_Table(const KRN_Table&) = delete;
  KRN_Table& operator=(const KRN_Table&) = delete;
  virtual ~KRN_Table();

  KRN_DataBase& GetDataBase() const;
  KRN_DataBaseFile& GetDataFile() const { return mDataFile; }
  KRN_FileID GetFileID() const;
  KRN_FieldOwner* GetOwner() const { return mOwner; }

  // ---- Files

  // InitHook and OpenOrCreate, the first time it is called.
  void Init();
  // The place for adding implicit fields, before any file is opened.
  virtual void InitHook() {}
  virtual void OpenOrCreate();
  // The recovery of a table whose volume was found not closed, or closed after a failure, once
  // the volumes may be written and before anything reads it: each field mends its own files, the
  // bitmap gives up the records beyond the highest that the table counts, and the columns give up
  // what they hold for no record. The database's LoadSchema says in what order tables recover.
  virtual void Recover();
  // Its first step alone, which changes only what is in memory while the volume may not be
  // written: so the schema's own tables read as their pages say before it proves readable.
  void RecoverFiles();
  // Checks once, as the database opens and after any recovery, that the width of each field's slots
  // fits its value file (KRN_BaseField::CheckSlotWidth); `foundOpen` where a volume was found not
  // closed.
  void CheckSlotWidths(bool foundOpen);
  virtual void Create();
  // A field that cannot be opened or compiled does not stop it. Opening an open table only rewinds
  // it, and closing a closed one does nothing.
  virtual void Open();
  // Drops all record locks.
  virtual void Close();
  void Reopen();
  // Writes the fields' files back and syncs the volumes.
  virtual void Flush();
  // Writes back the bitmap, after what it names, and the fields' files, and runs what waits for
  // them in the cache's ledger: the values of the records deleted since are given up, those that
  // updates replaced, and the tail that the deletions left. A column is changed as a whole only
  // after this.
  void StoreWhatWaits();
  virtual void DeleteFiles();
  bool IsOpen() const { return mOpen; }
  bool IsReadOnly() const;
  // Whether the header on disk agrees with the bitmap, whose count the table goes by; a line for
  // each difference goes to `details`.
  bool DiagnoseHeader(std::string& details) const;
  // Whether the chains of segments of the files of its number that no field owns, its data file
  // among them, are sound; a line for each fault goes to `details`.
  bool DiagnoseChains(std::string& details) const;

  // ---- Fields. Positions count from 1 and are the ordinals of the fields' files.

  std::span<KRN_BaseField* const> GetFields() const { return mFields; }
  uint16_t GetFieldCount() const { return static_cast<uint16_t>(mFields.size()); }
  // Null, or 0, when there is none.
  KRN_BaseField* GetField(uint16_t position) const;
  uint16_t GetFieldPosition(const KRN_BaseField& field) const;
  // Where AddField would put it: stored fields stand in the order of their schema items, and any
  // other at the end.
  uint16_t FindFieldPosition(const KRN_BaseField& field) const;

  // Lists and attaches the field, which makes its file objects and compiles its formula. The caller
  // first renumbers the fields that it displaces, and installs it if the table exists already.
  virtual KRN_BaseField& AddField(std::unique_ptr<KRN_BaseField> field, bool compile = true);
  template <class Field, class... Arguments>
  Field& MakeField(Arguments&&... arguments) {
    return static_cast<Field&>(
        AddField(std::make_unique<Field>(std::forward<Arguments>(arguments)...)));
  }
  // Hands the field back, without touching its files; null when it is not listed.
  virtual std::unique_ptr<KRN_BaseField> RemoveField(KRN_BaseField& field);
  // Puts a field that shows the same column, after a conversion, in the place of a listed one. It
  // loads the current record. Returns the old field.
  virtual std::unique_ptr<KRN_BaseField> ReplaceField(KRN_BaseField& old,
                                                      std::unique_ptr<KRN_BaseField> field);
  void BlankAllFields();
  // Raises WrongEncryptionKey when a field is locked.
  void RequireKeys() const;

  // ---- Records

  uint32_t GetRecordCount() const;
  RecID GetHighestRecord() const;
  RecID GetCurrentRecord() const { return mCurrentRecord; }
  bool RecordExists(RecID record) const;
  // Whether all of them exist: up to the highest record, where none below it is deleted; else as
  // the bitmap says, read a word at a time where they lie close.
  bool AllRecordsExist(std::span<const RecID> records) const;
  // The same for the members of a set, whose bitmap is compared with the table's a word at a time.
  bool AllRecordsExist(const KRN_BitSet& records) const;
  std::unique_ptr<KRN_BitSet> GetAllRecords() const;
  // Covers every record number in use.
  std::unique_ptr<KRN_BitSet> MakeEmptySet() const;

  // Stores the fields' current values as a new record, which becomes current. `check` runs
  // CheckFieldsBeforeAdd first. A failure leaves the table as it was.
  virtual RecID AddRecord(bool check = true);
  // The number that the next AddRecord takes. Raises when the header and the bitmap disagree.
  RecID ChooseNewRecord() const;
  // Adds `count` records after the highest, each with the values that `setValues` gives the fields
  // for it (counting from 0), and writes the header once. For a table that the engine fills itself:
  // no checks are run and no index learns the keys, so it must have none. A failure leaves the
  // table as it was.
  void AppendRecords(uint32_t count, const std::function<void(uint32_t)>& setValues);
  // The same, with the values given a column at a time: `writeColumn(field, first)` is called for
  // every field and stores the values of all `count` records from `first` on, with
  // KRN_BaseField::WriteRecords. Each file is written a run at a time. No record is current then.
  void AppendColumns(uint32_t count,
                     const std::function<void(KRN_BaseField& field, RecID first)>& writeColumn);
  // Writes the changed fields of the current record. With `check`, only if CanModifyRecord.
  virtual void UpdateRecord(bool check = true);
  // Deletes the current record and loads the next one, or the last. Without `force`, only if
  // CanModifyRecord.
  virtual void DeleteRecord(bool force = false);
  // Does nothing on a read-only volume.
  virtual void DeleteAllRecords();

  // Is told before stored values of one of its fields are replaced.
  virtual void BeforeColumnChange(const KRN_BaseField& /*field*/) {}

  // The checks of an indexed table. They raise to refuse the value.
  virtual void CheckFieldsBeforeAdd() { ForEachField(&KRN_Table::CheckFieldBeforeAdd, 1); }
  virtual void CheckFieldBeforeAdd(KRN_BaseField& /*field*/) {}
  virtual void CheckFieldBeforeUpdate(KRN_BaseField& /*field*/) {}
  void ForEachField(void (KRN_Table::*operation)(KRN_BaseField&), uint16_t firstPosition);

  // ---- Navigation. A move loads the fields; one that finds no record returns false and stays.

  virtual bool FirstRecord();
  virtual bool LastRecord();
  // A field that cannot be read is blanked. Given `readError`, its code goes there and is not
  // raised.
  virtual bool NextRecord(KRN_Error* readError = nullptr);
  virtual bool PrevRecord();
  // Record 0 leaves the table without a current record, and returns false.
  virtual bool GoToRecord(RecID record);
  // Makes an existing record current as GoToRecord does, but leaves the fields to the caller, which
  // loads every one of them itself.
  void SetCurrentRecordOnly(RecID record) { mCurrentRecord = record; }

  // ---- Record locks: advisory marks of the thread that took them.

  // False on a read-only volume, and for a record that another thread has locked.
  bool CanModifyRecord(RecID record) const;
  // Does not wait: false when another thread has the lock. EndOfFile for a number not in use.
  bool LockRecord(RecID record);
  // Raises AssertionFail when locks are in use and this thread does not hold that one.
  void UnlockRecord(RecID record);
  // 0 when the record is free.
  uint32_t GetRecordLockOwner(RecID record) const;

 private:
  bool KeepsDeletions(RecID from, RecID to) const override;
  bool KeepsValuesAfter(RecID record) const override;
  // The actions of the ledger, which wait for the bitmap; ForgetValues also where it is discarded.
  void ReleaseValues();
  void CutReleasedTail();
  void ForgetValues();
  void KeepValues(RecID record);
  void UnlistIfIdle();
  void GiveUpUncounted();
  void ReclaimUnheld();

  RecID FirstToAppend(const KRN_TableHeader& before, uint32_t count);
  void UndoAddRecord(RecID record, size_t writtenFields, KRN_TableHeader before);
  void SetCurrentRecord(RecID record);
  void TrimDeletedTail(RecID last);
  bool MoveTo(RecID record, KRN_Error* readError = nullptr);
  void OpenLockFile();
  void DeleteLockFile();

  KRN_DataBaseFile& mDataFile;
  KRN_FieldOwner* mOwner;
  std::vector<KRN_BaseField*> mFields;  // owned
  RecID mCurrentRecord = kNoRecord;
  // Records deleted through this table since the bitmap was stored, whose values the fields that
  // keep them still store; and whether the files still reach beyond the highest record.
  KRN_BitSet mKeptRecords;
  uint32_t mKeptCount = 0;
  bool mCutsTail = false;
  bool mPrepared = false;
  bool mOpen = false;
};

}  // namespace korrindel

// A started interface with a database in a folder of its own:
//
//   TestApi db;                    // declared, and not yet open
//   db->NewBaseObject("people").Declare<APX_Long>("id");
//   db.Create();
//   APX_BaseObject& pets = db.AddTable("pets", {{"name", VarChar, Nullable}});
//   AddRows(pets, {{"Rex"}, {kNull}});
//   db.Restart();                  // a new database object, which knows only what is stored
//   EXPECT_EQ(ReadRows(db["pets"]), (Rows{{"Rex"}, {kNull}}));

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"
#include "api/base_object.h"
#include "api/cursor.h"
#include "api/data_base.h"
#include "tests/engine/engine_fixture.h"

namespace korrindel::test {

class TestApi : public DataBasePlace {
 public:
  explicit TestApi(uint32_t cacheSize = kMinMainCacheSize);
  ~TestApi();
  TestApi(const TestApi&) = delete;
  TestApi& operator=(const TestApi&) = delete;

  APX_DataBase& operator*() { return *mDataBase; }
  APX_DataBase* operator->() { return &*mDataBase; }
  // Raises BaseObjectNotFound.
  APX_BaseObject& operator[](std::string_view name);

  void Create(KRN_StorageMode mode = KRN_StorageMode::DataBLOBIndex);
  void Open() { mDataBase->Open(GetLocation()); }
  // Closes the database, and puts a new one without declarations in its place.
  void Forget();
  // The same, and opens that.
  void Restart();
  void RestartReadOnly();

  // Creates the database first, unless it is open. A pointer's target is given in the parameters as
  // table.GetEngineTable().
  APX_BaseObject& AddTable(std::string_view name, const std::vector<Column>& columns = {});

  // The report of a database that is not sound; empty when all is well.
  std::string Diagnose();

 private:
  APX_Handle<APX_DataBase> mDataBase;
};

// Raises FieldNotFound, also for a field of another class.
template <class Field = APX_Field, class Holder>
Field& Get(const Holder& tableOrCursor, std::string_view name) {
  APX_Field* field = tableOrCursor.FindField(name);
  Field* typed = field ? field->As<Field>() : nullptr;
  if (!typed) throw xKRN_Exception(KRN_Error::FieldNotFound);
  return *typed;
}

// Of the list, unbound fields included.
std::vector<std::string> FieldNames(const APX_BaseObject& table);

inline void AddRows(APX_BaseObject& table, const Rows& rows) {
  AddRows(*table.GetEngineTable(), rows);
}
// The cells that the bound fields show, of every record or row.
Rows ReadRows(APX_BaseObject& table);
Rows ReadRows(APX_Cursor& cursor);

// Stands for an API object as a host's object would, and counts its releases.
template <class Object>
class HostObject {
 public:
  explicit HostObject(Object& object) : mSlot(&object) {
    object.GetHostLink() = {&mSlot, this, &Release};
  }
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;
  ~HostObject() {
    if (mSlot) mSlot->GetHostLink() = {};
  }

  Object& operator*() const { return *mSlot; }
  Object* operator->() const { return mSlot; }
  bool IsAlive() const { return mSlot && mReleaseCount == 0; }
  // Whether it was released exactly once, with its slot cleared by then.
  bool IsReleased() const { return mReleaseCount == 1 && mWasCleared; }

  std::function<void()> onRelease;

 private:
  static void Release(Object& object) {
    auto& self = *static_cast<HostObject*>(object.GetHostLink().hostObject);
    ++self.mReleaseCount;
    self.mWasCleared = self.mSlot == nullptr;
    if (self.onRelease) self.onRelease();
  }

  Object* mSlot;
  uint32_t mReleaseCount = 0;
  bool mWasCleared = false;
};

}  // namespace korrindel::test

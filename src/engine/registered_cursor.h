#pragma once

namespace korrindel {

class ENG_DataBase;

// What a database knows of its cursors, which lie in a higher layer and have owners of their own.
// A cursor is in its database's list from its construction until either of them goes.
class ENG_RegisteredCursor {
 public:
  ENG_RegisteredCursor(const ENG_RegisteredCursor&) = delete;
  ENG_RegisteredCursor& operator=(const ENG_RegisteredCursor&) = delete;

  // Null once the database has discarded the cursor.
  ENG_DataBase* GetDataBase() const { return mDataBase; }

 protected:
  explicit ENG_RegisteredCursor(ENG_DataBase& database);
  ~ENG_RegisteredCursor();

  // The database is closing, and its tables are still there. The cursor lets go of every field,
  // link and temporary base object that it holds, and tells its owner, who may destroy it.
  virtual void Discard() noexcept = 0;

 private:
  friend class ENG_DataBase;

  ENG_DataBase* mDataBase;
};

}  // namespace korrindel

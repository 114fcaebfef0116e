#include <initializer_list>
#include <iostream>

#include "host/host.h"

using namespace korrindel::host;

int main() {
  Host host(KORRINDEL_LIBRARY);
  host.Call("KorrindelInit", 8 << 20);  // the size of the cache

  // A call that fails leaves its code in the last error: one value for the whole process, which
  // most calls clear as they start.
  Object db = host.New("KDataBase");
  const auto failed = [&db] {
    const int32_t code = db.Get("ErrNumber").AsInteger();
    if (code != 0) std::cerr << "error " << code << ": " << db.Get("ErrString").AsText() << '\n';
    return code != 0;
  };

  db.Call("Create", FolderItem("hello"), /*one file*/ 1, /*segment size*/ 4096);
  if (failed()) return 1;
  for (const char* statement : {"CREATE TABLE people (name VARCHAR(40), born LONG)",
                                "INSERT INTO people (name, born) VALUES ('Grace', 1906)",
                                "INSERT INTO people (name, born) VALUES ('Ada', 1815)"}) {
    db.Call("SqlExecute", statement);
    if (failed()) return 1;
  }

  Object rows = db.Call("SqlSelect", "SELECT name FROM people WHERE born < 2000 ORDER BY born");
  if (failed()) return 1;
  for (Value more = rows.Call("FirstRecord"); more; more = rows.Call("NextRecord")) {
    std::cout << "Hello, " << rows.Call("Field", "name")->Get("Value").AsText() << "!\n";
  }
  db.Call("Close");
  if (failed()) return 1;
  host.Call("KorrindelShutDown");
}

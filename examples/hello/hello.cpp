#include <iostream>

#include "host/host.h"

using namespace korrindel::host;

int main() {
  Host host(KORRINDEL_LIBRARY);
  host.Call("KorrindelInit", 8 << 20);  // the size of the cache

  Object db = host.New("KDataBase");
  db.Call("Create", FolderItem("hello"), /*one file*/ 1, /*segment size*/ 4096);
  db.Call("SqlExecute", "CREATE TABLE people (name VARCHAR(40), born LONG)");
  db.Call("SqlExecute", "INSERT INTO people (name, born) VALUES ('Grace', 1906)");
  db.Call("SqlExecute", "INSERT INTO people (name, born) VALUES ('Ada', 1815)");

  Object rows = db.Call("SqlSelect", "SELECT name FROM people WHERE born < 2000 ORDER BY born");
  for (Value more = rows.Call("FirstRecord"); more; more = rows.Call("NextRecord")) {
    std::cout << "Hello, " << rows.Call("Field", "name")->Get("Value").AsText() << "!\n";
  }
  db.Call("Close");
  host.Call("KorrindelShutDown");
}

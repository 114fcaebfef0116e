// A tour of Korrindel, as a host program sees it: classes and members, called by name.
// scripts/demo runs it. It makes its files in the current folder.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "examples/tour/display.h"
#include "host/host.h"

namespace {

using namespace korrindel::host;
using namespace tour;

constexpr int kCacheSize = 8 << 20;
constexpr int kOneFile = 1;  // a storage mode
constexpr int kSegmentSize = 4096;
// This and the next two constants share the value 2, but go to different parameters and are not
// interchangeable.
constexpr int kUnique = 2;    // a field flag
constexpr int kRestrict = 2;  // a record cannot be deleted while another points at it
constexpr int kXmlDump = 2;
constexpr char kKey[] = "per aspera ad astra";

// A call that fails throws nothing: it leaves a code in ErrNumber, until the next one clears it.
std::string LastError(const Object& db) {
  return std::to_string(db.Get("ErrNumber").AsInteger()) + ", " + db.Get("ErrString").AsText();
}

// Belongs directly after the call it judges, since a later call may clear the code. On an error
// the process ends here, without the destructors of the local objects in main.
void Check(const Object& db) {
  if (db.Get("ErrNumber") == 0) return;
  std::cerr << "Unexpected error " << LastError(db) << '\n';
  std::exit(EXIT_FAILURE);
}

Object Select(const Object& db, const char* query) {
  Object cursor = db.Call("SqlSelect", query);
  Check(db);
  return cursor;
}

void ShowQuery(const Object& db, const char* query) {
  PrintQuery(query);
  PrintRows(Select(db, query));
}

// A new table belongs to the latest database, and a new field to the latest table.
void CreateDataBase(const Host& host, const Object& db) {
  PrintStep("Create two linked tables");
  // The order matters: portrait must be made before Moons, or it would join that table, and orbits
  // needs planets as its target.
  Object planets = host.New("KBaseObject", "Planets");
  Object name = host.New("KVarChar", "planet", 20, "ASCII", kUnique);
  host.New("KPicture", "portrait", 1024);

  Object moons = host.New("KBaseObject", "Moons");
  host.New("KVarChar", "moon", 20);
  host.New("KObjectPtr", "orbits", planets, kRestrict);
  host.New("KLong", "radius");
  host.New("KLong", "diameter").Call("SetMethod", "2 * radius");  // computed, never stored
  host.New("KShort", "year");
  host.New("KVarChar", "discoverer", 40);

  db.Call("Create", FolderItem("sky"), kOneFile, kSegmentSize);
  Check(db);
  for (const char* planet : {"Mars", "Jupiter", "Saturn", "Uranus", "Neptune"}) {
    // AddRecord takes no values: it stores what the fields hold at that moment, so the name is set
    // first.
    name.Set("Value", planet);
    planets.Call("AddRecord");
    Check(db);
  }
  PrintTable(planets);
  PrintTable(moons);
}

void ImportMoons(const Object& db) {
  PrintStep("Import a text file");
  // The list leaves out diameter, which is computed from radius and has nothing to import.
  Object moons = Select(db, "SELECT moon, orbits, radius, year, discoverer FROM Moons");
  moons.Call("ImportText", FolderItem(EXAMPLE_FOLDER "/moons.csv"), ",", "\n");
  Check(db);
  Say() << moons.Get("RecordCount") << " records from moons.csv\n";
}

// The line breaks within the queries are for PrintQuery, which puts a mark before each line; the
// library gets the same text.
void AskQuestions(const Object& db) {
  PrintStep("Join along the link, which needs no condition");
  ShowQuery(db,
            "SELECT moon, planet, diameter FROM Moons, Planets\n"
            "WHERE diameter > 3000 ORDER BY diameter DESC");

  PrintStep("Group and aggregate");
  ShowQuery(db,
            "SELECT planet, count(*), min(year), max(diameter) FROM Moons, Planets\n"
            "GROUP BY planet ORDER BY 3");

  PrintStep("Search with a regular expression");
  // The alternatives split the whole pattern: names that begin with Trit or Tit, as Triton and
  // Titan do, or names that end in os, such as Phobos.
  ShowQuery(db, "SELECT moon, discoverer, year FROM Moons WHERE moon LIKE '^Tr?it|os$'");
}

void StorePicture(const Object& db) {
  PrintStep("Store a picture, and read it back from its JPEG");
  const char* query = "SELECT portrait FROM Planets WHERE planet = 'Saturn'";
  // No FirstRecord follows: the code relies on a new cursor standing on its first row.
  Object saturn = Select(db, query);
  saturn.Call("Field", "portrait")->Call("SetPicture", DrawSaturn(), /*quality*/ 95);
  Check(db);
  // SetPicture only fills the field of the current record; Update writes the record.
  saturn.Call("Update");
  Check(db);
  // Runs the query again, so that the picture comes from a new cursor and not from the field that
  // was just set.
  PrintPicture(Select(db, query).Call("Field", "portrait")->Call("GetPicture"));
}

// CreateDataBase has already added Mars, and the planet field is unique, so the statement is meant
// to fail. Check would end the tour here; the error is printed instead.
void MakeAMistake(const Object& db) {
  PrintStep("Make a mistake");
  const char* statement = "INSERT INTO Planets (planet) VALUES ('Mars')";
  PrintQuery(statement);
  db.Call("SqlExecute", statement);
  Say() << "Error " << LastError(db) << '\n';
}

void Encrypt(const Object& db) {
  PrintStep("Encrypt the database, and open it again");
  db.Call("ChangeEncryption", "", kKey);
  Check(db);
  db.Call("Close");

  // The wrong key comes first and the right one last, so that the database is open again for the
  // steps that follow.
  for (const char* key : {"a guess", kKey}) {
    db.Call("SetEncryption", key);
    const Value opened = db.Call("Open", FolderItem("sky"));
    Say() << "With \"" << key << "\": " << (opened ? "open" : "error " + LastError(db)) << '\n';
    // Comes after LastError, because Close may clear the code. It ends the failed attempt before
    // the next key is set.
    if (!opened) db.Call("Close");
  }
}

void Diagnose(const Object& db) {
  PrintStep("Check its files");
  PrintQuery("DIAGNOSE DATABASE");
  db.Call("SqlExecute", "DIAGNOSE DATABASE");
  Check(db);
  std::string verdict;
  // Only the first line of the report is shown. If the file cannot be opened, verdict stays empty
  // and a blank line is printed.
  std::getline(std::ifstream("Diagnose report.txt"), verdict);
  Say() << verdict << '\n';
}

void DumpAndLoad(const Host& host, const Object& db) {
  PrintStep("Dump it as XML, and load a copy from that");
  db.Call("Dump", FolderItem("sky.xml"), kXmlDump);
  Check(db);

  // From here on the copy is the latest database, so a table made with host.New would belong to it
  // and not to db.
  Object copy = host.New("KDataBase");
  copy.Call("LoadDump", FolderItem("sky.xml"), FolderItem("copy"), kXmlDump);
  Check(copy);
  ShowQuery(copy, "SELECT moon, diameter FROM Moons, Planets WHERE planet = 'Mars'");
  copy.Call("Close");
}

}  // namespace

// The steps share one open database and build on each other: StorePicture needs the Saturn record,
// MakeAMistake the Mars record, and DumpAndLoad the imported moons. KorrindelInit comes before the
// first object, and db is closed before KorrindelShutDown. The last step only prints, so it can
// follow the shutdown.
int main() {
  Host host(KORRINDEL_LIBRARY);
  host.Call("KorrindelInit", kCacheSize);
  std::cout << "A tour of Korrindel\n";

  Object db = host.New("KDataBase");
  CreateDataBase(host, db);
  ImportMoons(db);
  AskQuestions(db);
  StorePicture(db);
  MakeAMistake(db);
  Encrypt(db);
  Diagnose(db);
  DumpAndLoad(host, db);
  db.Call("Close");
  host.Call("KorrindelShutDown");

  PrintStep("Look at the files");
  Say() << "sky.kor              the database, encrypted\n";
  Say() << "sky.xml              its dump, which is clear text\n";
  Say() << "copy.kor             the database that was loaded from the dump\n";
  Say() << "Diagnose report.txt  what the check found\n";
}

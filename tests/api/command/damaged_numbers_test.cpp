// One number changed in a closed database, found through the layout of the volumes and of their
// files alone. Whatever the number, the open or the read that meets it gives a code, or the
// diagnosis reports it; no read answers wrongly with no code, and no write reaches another row.
// What no read or write mends, the diagnosis reports, and never as "All right!".

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base_object.h"
#include "kernel/database/database.h"
#include "kernel/database/schema.h"
#include "kernel/volume/embeded_file.h"
#include "tests/api/command/command_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/kernel/volume/raw_volume.h"
#include "tests/platform/temp_folder.h"

namespace korrindel {
namespace {

using namespace test;

constexpr int kRows = 300;
constexpr uint64_t kLastSegment = 0xFFFFFFFF;

// The values of the row with k = i. Those of k % 7 = 3 are deleted, 43 rows.
std::string ValueOfV(int i) { return "v" + std::to_string(i) + "-" + std::string(i % 150, 'a'); }
std::string HexOfF(int i) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (int n = 0; n < i % 9; ++n) hex += {kDigits[(i + n) % 16], kDigits[n]};
  return hex;
}
std::string HexOfB(int i) {
  std::string hex;
  for (int n = 0; n < 2 * i + 1; ++n) hex += "7A";
  return hex;
}

// The field files of t, by name, as a volume's files table names them.
struct FileName {
  std::string volume;
  uint32_t number;
  int16_t kind;
  uint16_t ordinal;
};

// The volumes of a closed database, to be changed and written back.
class Volumes {
 public:
  explicit Volumes(const DataBasePlace& place) : mPlace(place) {
    for (auto& [name, bytes] : place.ReadFiles()) {
      if (bytes.size() > 2048) mVolumes.emplace(name, RawVolume(std::move(bytes)));
    }
    // The one data file of a user table, and the value files of its fields behind it.
    for (auto& [name, volume] : mVolumes) {
      for (const RawVolume::File& file : volume.Parse()) {
        if (file.kind != static_cast<int16_t>(KRN_FileKind::Data)) continue;
        if (file.ordinal == 0) mTable = {name, file.number, file.kind, 0};
        if (file.ordinal != 0) mOrdinals.push_back(file.ordinal);
      }
    }
    std::sort(mOrdinals.begin(), mOrdinals.end());
  }
  ~Volumes() {
    for (auto& [name, volume] : mVolumes) {
      WriteFileBytes(mPlace.GetFolder().PathOf(name), volume.GetBytes());
    }
  }

  // The file of that kind of t's field, by the field's place among the eight: k, v, x, b, p, d, s,
  // f.
  FileName Field(size_t place, KRN_FileKind kind) const {
    return Find({mTable.number, kind, mOrdinals.at(mOrdinals.size() - 8 + place)});
  }
  const FileName& Table() const { return mTable; }
  // The file of that identifier, in whichever volume holds it.
  FileName Find(KRN_FileID id) const {
    const auto kind = static_cast<int16_t>(id.kind);
    for (const auto& [name, volume] : mVolumes) {
      try {
        volume.PlaceOfRecord(id.number, kind, id.ordinal);
        return {name, id.number, kind, id.ordinal};
      } catch (const std::runtime_error&) {
        // in another volume
      }
    }
    throw std::runtime_error("no such file");
  }

  uint64_t Get(const FileName& file, uint64_t offset, size_t width = 4) {
    RawVolume& volume = mVolumes.at(file.volume);
    return volume.Get(volume.PlaceOf(file.number, file.kind, file.ordinal, offset), width);
  }
  void Put(const FileName& file, uint64_t offset, uint64_t value, size_t width = 4) {
    RawVolume& volume = mVolumes.at(file.volume);
    volume.Put(volume.PlaceOf(file.number, file.kind, file.ordinal, offset), value, width);
  }
  // A word of the file's record in the files table: 20 the kind, 22 the ordinal.
  void PutInRecord(const FileName& file, size_t offset, uint64_t value, size_t width) {
    RawVolume& volume = mVolumes.at(file.volume);
    volume.Put(volume.PlaceOfRecord(file.number, file.kind, file.ordinal) + offset, value, width);
  }

  // The segments of the file's chain, in its order.
  std::vector<uint64_t> Segments(const FileName& file) const {
    const RawVolume& volume = mVolumes.at(file.volume);
    std::vector<uint64_t> chain;
    for (uint64_t segment = volume.Get(volume.PlaceOfRecord(file.number, file.kind, file.ordinal));
         segment != kLastSegment; segment = volume.Get(RawVolume::EntryOffset(segment))) {
      chain.push_back(segment);
    }
    return chain;
  }
  // Sets the allocation entry of a segment in the file's volume.
  void Link(const FileName& file, uint64_t segment, uint64_t next) {
    mVolumes.at(file.volume).Put(RawVolume::EntryOffset(segment), next);
  }
  // Lengthens the volume by a segment, which the file's chain takes as its last.
  void AppendSegment(const FileName& file) {
    RawVolume& volume = mVolumes.at(file.volume);
    const uint64_t added = volume.GetSegmentCount() + 1;
    if (RawVolume::EntryOffset(added) >= volume.SegmentOffset(volume.GetTableSegmentCount() + 1)) {
      throw std::runtime_error("the allocation table is full");
    }
    volume.GetBytes().resize(volume.GetBytes().size() + volume.GetSegmentSize());
    Link(file, Segments(file).back(), added);
    Link(file, added, kLastSegment);
  }

 private:
  const DataBasePlace& mPlace;
  std::map<std::string, RawVolume> mVolumes;
  FileName mTable;
  std::vector<uint16_t> mOrdinals;
};

enum Place : size_t { kK, kV, kX, kB, kP, kD, kS, kF };

// ---- The changes. Record n holds the row k = n - 1.

uint64_t FirstBlockOf(Volumes& files, Place field, uint32_t record) {
  return files.Get(files.Field(field, KRN_FileKind::Data), uint64_t{record - 1} * 4);
}

// Where the header of the first block of the record's value lies in the field's BLOB store.
uint64_t FirstBlockHeader(Volumes& files, Place field, uint32_t record) {
  const FileName store = files.Field(field, KRN_FileKind::BLOB);
  return 1024 + (FirstBlockOf(files, field, record) - 1) * files.Get(store, 0);
}

// Where a VarChar store's logical page 1 lies: its inventory's first entry names it.
uint64_t FirstVarCharPage(Volumes& files, const FileName& store) {
  const uint64_t pageSize = files.Get(store, 4);
  const uint64_t physical = files.Get(store, 1024) & 0x3FFFFFFF;
  return 1024 + (physical - 1) * pageSize;
}

// The place of the record number after a unique Long key in the pages of its index.
uint64_t PlaceOfUniqueEntry(Volumes& files, int32_t key, uint32_t record) {
  const FileName index = files.Field(kK, KRN_FileKind::Index);
  for (uint64_t at = 2048 + 4; at + 8 <= 2048 + 64 * 1024; at += 4) {
    try {
      if (files.Get(index, at) == static_cast<uint32_t>(key) && files.Get(index, at + 4) == record)
        return at + 4;
    } catch (const std::runtime_error&) {
      break;
    }
  }
  throw std::runtime_error("no such entry");
}

void SetSchemaProperty(TestCommands& db, const char* field, KRN_SchemaKind kind, int32_t value) {
  KRN_BaseField& column = *Get(db["t"], field).GetKernelField();
  KRN_Table& table = db["t"].GetEngineTable()->GetTable();
  table.GetDataBase().GetSystemItem()->SetIntProperty(column.GetSchemaID(), kind, value);
  db->Flush();
}

// How a change shows. The reads give a code where they meet it; what the open or a read does not
// mend, the diagnosis reports too. Where no number that a read loads can tell the change from a
// value, only the diagnosis finds it, through the index or by walking all chains.
enum class Shown { ByReads, ByReadsAndDiagnosis, ByDiagnosisOnly };

struct Damage {
  const char* name;
  // Changes the volumes of the closed database, or the open one where `raw` is null.
  std::function<void(Volumes&)> raw;
  std::function<void(TestCommands&)> open = nullptr;
  Shown shown = Shown::ByReads;
  // The code of a refused open, where the open must refuse it.
  KRN_Error refusal = KRN_Error::None;
};

// Where the header of block `place`, from 1, of the chain of b's value of the record lies.
uint64_t BlockHeaderOfB(Volumes& files, uint32_t record, uint32_t place) {
  const FileName store = files.Field(kB, KRN_FileKind::BLOB);
  uint64_t header = FirstBlockHeader(files, kB, record);
  for (; place > 1; --place) header = 1024 + (files.Get(store, header) - 1) * files.Get(store, 0);
  return header;
}

// A file that no table owns, as a change that stopped half way may leave one.
constexpr KRN_FileID kFileOfNoTable{4242, KRN_FileKind::Index, 1};

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"kind of t's data file 3 -> 99",
       [](Volumes& files) { files.PutInRecord(files.Table(), 20, 99, 2); }, nullptr, Shown::ByReads,
       KRN_Error::DataFileError},
      {"ordinal of t's data file 0 -> 99",
       [](Volumes& files) { files.PutInRecord(files.Table(), 22, 99, 2); }, nullptr, Shown::ByReads,
       KRN_Error::DataFileError},
      {"MaxLength of s 0", nullptr,
       [](TestCommands& db) { SetSchemaProperty(db, "s", KRN_SchemaKind::FieldMaxLength, 0); },
       Shown::ByDiagnosisOnly},
      {"MaxLength of s 3", nullptr,
       [](TestCommands& db) { SetSchemaProperty(db, "s", KRN_SchemaKind::FieldMaxLength, 3); },
       Shown::ByReadsAndDiagnosis},
      {"MaxLength of s 40", nullptr,
       [](TestCommands& db) { SetSchemaProperty(db, "s", KRN_SchemaKind::FieldMaxLength, 40); },
       Shown::ByReadsAndDiagnosis},
      {"MaxLength of f 3", nullptr,
       [](TestCommands& db) { SetSchemaProperty(db, "f", KRN_SchemaKind::FieldMaxLength, 3); },
       Shown::ByReadsAndDiagnosis},
      {"MaxLength of f 40", nullptr,
       [](TestCommands& db) { SetSchemaProperty(db, "f", KRN_SchemaKind::FieldMaxLength, 40); },
       Shown::ByReadsAndDiagnosis},
      {"MaxLength of v 0", nullptr,
       [](TestCommands& db) { SetSchemaProperty(db, "v", KRN_SchemaKind::FieldMaxLength, 0); },
       Shown::ByDiagnosisOnly},
      {"Compressed of x cleared", nullptr,
       [](TestCommands& db) { SetSchemaProperty(db, "x", KRN_SchemaKind::FieldCompressed, 0); }},
      {"end of item 0 of v's first page 0",
       [](Volumes& files) {
         const FileName store = files.Field(kV, KRN_FileKind::Data);
         const uint64_t page = FirstVarCharPage(files, store);
         files.Put(store, page + files.Get(store, 4) - 6, 0, 2);
       },
       nullptr, Shown::ByDiagnosisOnly},
      {"page size of k's index 2048",
       [](Volumes& files) { files.Put(files.Field(kK, KRN_FileKind::Index), 8, 2048); }},
      {"page size of d's index 2048",
       [](Volumes& files) { files.Put(files.Field(kD, KRN_FileKind::Index), 8, 2048); }},
      {"stored length of a two-block chain of b 0",
       [](Volumes& files) {
         const FileName store = files.Field(kB, KRN_FileKind::BLOB);
         files.Put(store, FirstBlockHeader(files, kB, 281) + 16, 0);
       },
       nullptr, Shown::ByReadsAndDiagnosis},
      {"stored length of a two-block chain of b 1",
       [](Volumes& files) {
         const FileName store = files.Field(kB, KRN_FileKind::BLOB);
         files.Put(store, FirstBlockHeader(files, kB, 281) + 16, 1);
       },
       nullptr, Shown::ByReadsAndDiagnosis},
      {"stored length of the three-block chain of b of record 281 a block longer",
       [](Volumes& files) {
         const FileName store = files.Field(kB, KRN_FileKind::BLOB);
         const uint64_t length = FirstBlockHeader(files, kB, 281) + 16;
         files.Put(store, length, files.Get(store, length) + files.Get(store, 0) - 32);
       },
       nullptr, Shown::ByReadsAndDiagnosis},
      {"bytes in the middle block of the chain of b of record 281 480 -> 100",
       [](Volumes& files) {
         files.Put(files.Field(kB, KRN_FileKind::BLOB), BlockHeaderOfB(files, 281, 2) + 12, 100);
       },
       nullptr, Shown::ByReadsAndDiagnosis},
      {"bytes in the last block of the chain of b of record 281 162 -> 200",
       [](Volumes& files) {
         files.Put(files.Field(kB, KRN_FileKind::BLOB), BlockHeaderOfB(files, 281, 3) + 12, 200);
       },
       nullptr, Shown::ByDiagnosisOnly},
      {"length before compression of an x 0",
       [](Volumes& files) {
         const FileName store = files.Field(kX, KRN_FileKind::BLOB);
         files.Put(store, FirstBlockHeader(files, kX, 6) + 20, 0);
       }},
      {"slot of b of record 6 names record 7's chain",
       [](Volumes& files) {
         files.Put(files.Field(kB, KRN_FileKind::Data), 5 * 4, FirstBlockOf(files, kB, 7));
       },
       nullptr, Shown::ByDiagnosisOnly},
      {"unique entry of key 5: record 6 -> 8",
       [](Volumes& files) {
         files.Put(files.Field(kK, KRN_FileKind::Index), PlaceOfUniqueEntry(files, 5, 6), 8);
       }},
      {"unique entry of key 5: record 6 -> 11, a deleted one",
       [](Volumes& files) {
         files.Put(files.Field(kK, KRN_FileKind::Index), PlaceOfUniqueEntry(files, 5, 6), 11);
       }},
      {"unique entry of key 5: record 6 -> 9999",
       [](Volumes& files) {
         files.Put(files.Field(kK, KRN_FileKind::Index), PlaceOfUniqueEntry(files, 5, 6), 9999);
       }},
      {"chain of x's value file in a circle",
       [](Volumes& files) {
         const FileName slots = files.Field(kX, KRN_FileKind::Data);
         files.Link(slots, files.Segments(slots).back(), files.Segments(slots).front());
       },
       nullptr, Shown::ByReadsAndDiagnosis},
      {"chain of d's value file in a circle",
       [](Volumes& files) {
         const FileName values = files.Field(kD, KRN_FileKind::Data);
         files.Link(values, files.Segments(values).back(), files.Segments(values).front());
       },
       nullptr, Shown::ByReadsAndDiagnosis},
      {"chain of x's value file runs into that of b's",
       [](Volumes& files) {
         const FileName slots = files.Field(kX, KRN_FileKind::Data);
         const uint64_t last = files.Segments(slots).back();
         files.Link(slots, last, files.Segments(files.Field(kB, KRN_FileKind::Data)).front());
       },
       nullptr, Shown::ByReadsAndDiagnosis},
      {"chain of k's value file a segment longer than its file",
       [](Volumes& files) { files.AppendSegment(files.Field(kK, KRN_FileKind::Data)); }, nullptr,
       Shown::ByDiagnosisOnly},
      {"chain of t's data file a segment longer than its file",
       [](Volumes& files) { files.AppendSegment(files.Table()); }, nullptr, Shown::ByDiagnosisOnly},
      {"chain of a file of no table a segment longer than its file",
       [](Volumes& files) { files.AppendSegment(files.Find(kFileOfNoTable)); },
       [](TestCommands& db) {
         KRN_EmbededFile file(*db->GetEngine().GetIndexVolume(false), kFileOfNoTable);
         file.Create();
         const KRN_FileCloser open(file);
         file.WriteNumber<uint32_t>(0, 7);
       },
       Shown::ByDiagnosisOnly},
      {"chain of p's value file a segment shorter than its file",
       [](Volumes& files) {
         const FileName slots = files.Field(kP, KRN_FileKind::Data);
         const std::vector<uint64_t> chain = files.Segments(slots);
         files.Link(slots, chain.end()[-2], kLastSegment);
         files.Link(slots, chain.back(), 0);
       },
       nullptr, Shown::ByReadsAndDiagnosis},
  };
  return damages;
}

// What is asked of the damaged database, and what its sound copy answers.
const std::vector<std::string> kProbes = {
    "SELECT k, v, x, b, d, s, f FROM t ORDER BY k",
    "SELECT k, v, x, b, s, f FROM t WHERE k = 5",
    "SELECT k FROM t WHERE d > 70",
    "SELECT k FROM t WHERE v = '" + ValueOfV(5) + "'",
    "SELECT k FROM t WHERE s = 's5'",
    "SELECT k FROM t ORDER BY v",
    "SELECT COUNT(*) FROM t",
};
// Each changes the row k = 5, and may give a code; the rows that it must leave as they were, also
// once what it gave up has been freed and taken again. Each meets the damage first thing after the
// open, before any read could have given a code and built anew what it met.
const std::vector<std::string> kWrites = {
    "UPDATE t SET b = '7A7A7A7A' WHERE k = 5",
    "UPDATE t SET v = 'changed' WHERE k = 5",
    "DELETE FROM t WHERE k = 5",
};
// After each write, a row takes what the write gave up.
std::string NewRow(size_t write) {
  return "INSERT INTO t (k, b) VALUES (" + std::to_string(kRows + write) + ", '" + HexOfB(250) +
         "')";
}
const std::string kOtherRows = "SELECT k, v, x, b, d, s, f FROM t WHERE k <> 5 AND k < " +
                               std::to_string(kRows) + " ORDER BY k";

// Empty when both are alike, else the first row in which they differ.
std::string Differ(const Rows& found, const Rows& sound) {
  const auto show = [](const Rows& rows, size_t i) {
    if (i >= rows.size()) return std::string("none");
    std::string text;
    for (const std::string& cell : rows[i]) text += cell.substr(0, 16) + " | ";
    return text;
  };
  for (size_t i = 0; i < std::max(found.size(), sound.size()); ++i) {
    if (i < found.size() && i < sound.size() && found[i] == sound[i]) continue;
    return "row " + std::to_string(i) + ": " + show(found, i) + " instead of " + show(sound, i);
  }
  return "";
}

// The answer, or nothing for a code.
std::optional<Rows> Ask(TestCommands& db, const std::string& query) {
  std::optional<Rows> rows;
  if (ErrorOf([&] { rows = db.Select(query); }) != KRN_Error::None) return std::nullopt;
  return rows;
}

class DamagedNumbers : public testing::TestWithParam<size_t> {
 protected:
  // t of the damage table: 300 rows, 43 of them deleted, closed cleanly.
  static void Fill(TestCommands& db) {
    db.Execute(
        "CREATE TABLE t (k Long UNIQUE, v VarChar(200) INDEXED, x Text(256) COMPRESSED, "
        "b BLOB(512), p Picture(1024), d Double INDEXED, s String(16) INDEXED, f FixedBinary(8))");
    for (int i = 0; i < kRows; ++i) {
      db.Execute("INSERT INTO t (k, v, x, b, d, s, f) VALUES (:1, :2, :3, :4, :5, :6, :7)",
                 {std::to_string(i), ValueOfV(i), std::string(i % 700, 'x'), HexOfB(i),
                  std::to_string(i / 2) + (i % 2 ? ".5" : ""), "s" + std::to_string(i), HexOfF(i)});
    }
    for (int i = 3; i < kRows; i += 7) db.Execute("DELETE FROM t WHERE k = " + std::to_string(i));
    db.Forget();
  }
};

TEST_P(DamagedNumbers, GiveACodeAndNeverAWrongAnswer) {
  const Damage& damage = Damages()[GetParam()];
  SCOPED_TRACE(damage.name);
  TestCommands db;
  Fill(db);

  db.Open();
  std::vector<Rows> sound;
  for (const std::string& probe : kProbes) sound.push_back(db.Select(probe));
  ASSERT_EQ(sound.back(), (Rows{{"257"}}));
  const Rows soundOthers = db.Select(kOtherRows);
  if (damage.open) damage.open(db);
  db.Forget();
  if (damage.raw) {
    Volumes files(db);
    damage.raw(files);
  }
  const auto damaged = db.ReadFiles();

  const KRN_Error opened = ErrorOf([&] { db.Open(); });
  if (damage.refusal != KRN_Error::None) {
    EXPECT_EQ(opened, damage.refusal);
  }
  if (opened != KRN_Error::None) return;  // elsewhere a code is all that is asked
  if (damage.shown != Shown::ByReads) {
    EXPECT_THAT(db.Report(), testing::StartsWith("Problems found!"));
  }
  const bool readsTell = damage.shown != Shown::ByDiagnosisOnly;
  for (size_t i = 0; readsTell && i < kProbes.size(); ++i) {
    const std::optional<Rows> rows = Ask(db, kProbes[i]);
    if (rows) {
      EXPECT_EQ(Differ(*rows, sound[i]), "") << kProbes[i];
    }
  }
  // The other rows read after each write as they did before it, wrongly too where the reads cannot
  // tell, and with a code only where they had one. A search that meets a damaged index gives a
  // code, and the next one is answered by the index built anew.
  const std::optional<Rows> others = Ask(db, kOtherRows);
  const auto askAgain = [&] {
    std::optional<Rows> found = Ask(db, kOtherRows);
    return found ? found : Ask(db, kOtherRows);
  };
  for (size_t i = 0; i < kWrites.size(); ++i) {
    db.Forget();
    db.RestoreFiles(damaged);
    ErrorOf([&] {
      db.Open();
      db.Execute(kWrites[i]);
    });
    ErrorOf([&] {
      db.Restart();
      db.Execute(NewRow(i));
    });
    const std::optional<Rows> found = askAgain();
    if (others) {
      EXPECT_EQ(found ? Differ(*found, *others) : "a code", "") << kWrites[i];
    } else if (found && readsTell) {
      EXPECT_EQ(Differ(*found, soundOthers), "") << kWrites[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachNumber, DamagedNumbers, testing::Range<size_t>(0, Damages().size()));

}  // namespace
}  // namespace korrindel

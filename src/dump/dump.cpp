/*
 * Provides what the dump writers share: the choice of a writer by type, the buffered output and
 * the walk over records. Text gathers in mLineBuffer, and FlushBuffer writes it at the offset
 * mWrittenLength. Failures to read collect in mReadFailure until Finish raises the first, while a
 * failed write closes the file and so keeps the destructor from writing again.
 */
#include "dump/dump.h"

#include "dump/dump_sql.h"
#include "dump/dump_xml.h"
#include "engine/base_object.h"
#include "engine/object_table.h"
#include "kernel/base/scope_exit.h"
#include "kernel/file/system_call.h"
#include "kernel/text/number_text.h"

namespace korrindel {
namespace {

constexpr size_t kFullBufferLength = size_t{64} << 10;

}  // namespace

std::unique_ptr<ENG_DumpWriter> ENG_Dump::Create(std::string_view path, ENG_DumpType type) {
  switch (type) {
    case ENG_DumpType::SQL:
      return std::make_unique<ENG_DumpSQL>(path);
    case ENG_DumpType::XML:
      return std::make_unique<ENG_DumpXML>(path);
  }
  return nullptr;
}

// ---- The file

ENG_Dump::ENG_Dump(std::string_view path) {
  KRN_CallSystem([&] {
    const std::string absolutePath = platform::MakeAbsolutePath(path);
    mOutputFile = platform::File::Create(absolutePath);
    platform::SyncFolderEntry(absolutePath);
  });
}

ENG_Dump::~ENG_Dump() {
  // Finish closes the file, so text is written here only when the dump ended early without a
  // failed write.
  const KRN_ScopeExit quietly([this] {
    if (mOutputFile.IsOpen()) FlushBuffer();
  });
}

void ENG_Dump::FlushBuffer() {
  // Armed before the write, so a throw closes the file. The length and the buffer change only
  // after a success.
  KRN_ScopeExit giveUp([this] { mOutputFile.Close(); });
  KRN_CallSystem([this] { mOutputFile.Write(mWrittenLength, AsBytes(mLineBuffer)); });
  giveUp.Disarm();
  mWrittenLength += mLineBuffer.size();
  mLineBuffer.clear();
}

void ENG_Dump::FlushWhenFull() {
  // The test follows the appending, so the buffer may grow past 65,536 bytes before it is written.
  if (mLineBuffer.size() >= kFullBufferLength) FlushBuffer();
}

void ENG_Dump::Finish() {
  FlushBuffer();
  KRN_CallSystem([this] {
    mOutputFile.Sync();
    mOutputFile.Close();
  });
  // Comes last, so that the file is already complete and closed when this throws.
  mReadFailure.Raise();
}

// ---- Records

// Counting the record numbers here, rather than asking for the next one, gets past any failure.
void ENG_Dump::ForEachRecord(ENG_BaseObject& table, BadRecord badRecord,
                             const std::function<void()>& write) {
  const RecID highest = table.GetTable().GetHighestRecord();
  // The old number is compared before the step, so the highest record is still visited and an
  // empty table gives no pass. A highest record at the limit of RecID also ends the loop, which a
  // test with <= would not.
  for (RecID record = kNoRecord; record++ != highest;) {
    bool exists = false;
    const auto lookUp = [&] { exists = table.GetTable().RecordExists(record); };
    if (badRecord == BadRecord::IsSkipped) {
      mReadFailure.Try(lookUp);
    } else {
      lookUp();
    }
    if (!exists) continue;

    mRecordIsDamaged = !mReadFailure.Try([&] { table.GoToRecord(record); });
    // A failed move may still have arrived at the record, with some fields blank. It is passed
    // over only when another record is current.
    if (table.GetCurrentRecord() != record) continue;
    if (mRecordIsDamaged) {
      // The failure has kept the ancestors' tables from following.
      for (ENG_ObjectTable* link = &table.GetTable(); link; link = link->GetParentTable()) {
        // Each link has its own attempt, so one failure does not keep the tables further up from
        // following.
        mReadFailure.Try([link] { link->SyncParents(); });
      }
    }
    write();
  }
}

// A move does not tell which fields it has blanked, so each is asked again.
void ENG_Dump::Reload(KRN_BaseField& field) {
  field.LoadRecord(field.GetTable()->GetCurrentRecord());
}

std::optional<std::string> ENG_Dump::GetExactText(KRN_BaseField& field) {
  const KRN_FieldType type = field.GetType();
  if (type != KRN_FieldType::Float && type != KRN_FieldType::Double) {
    std::optional<std::string> text = field.GetValueAsString();
    if (field.ReadsAsNull()) text.reset();
    return text;
  }

  field.PrepareValue();
  if (field.ReadsAsNull()) return std::nullopt;
  const uint8_t* value = field.GetValueBytes().data();
  return type == KRN_FieldType::Float ? KRN_FormatFloatExact(KRN_Load<float>(value)).ToString()
                                      : KRN_FormatDoubleExact(KRN_Load<double>(value)).ToString();
}

}  // namespace korrindel

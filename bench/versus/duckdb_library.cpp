/*
 * Opens DuckDB's shared library at run time and fills a table of function pointers from it. A
 * single Loader does this at the first call of FindLibrary or GetMissingReason, and both then
 * answer from what it found. The outcome is all or nothing: either a complete table, or none and a
 * reason.
 */
#include "bench/versus/duckdb_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <optional>

namespace korrindel::bench::duckdb {
namespace {

constexpr const char* kPackageLibrary =
    "/korrindel/duckdb/node_modules/@duckdb/node-bindings-linux-x64/libduckdb.so";

// An empty XDG_CACHE_HOME counts as unset, while KORRINDEL_DUCKDB is taken as it stands once it is
// set.
std::string GetLibraryPath() {
  if (const char* path = std::getenv("KORRINDEL_DUCKDB")) return path;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
    return cache + std::string(kPackageLibrary);
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.cache" + kPackageLibrary;
}

class Loader {
 public:
  // mPath is declared before mHandle, which is opened from it. RTLD_NOW resolves the library's
  // symbols here, so that a broken one fails at once and not in the middle of a run.
  Loader() : mPath(GetLibraryPath()), mHandle(dlopen(mPath.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!mHandle) {
      mMissing = "DuckDB was not found at " + mPath + " (scripts/setup installs it)";
      return;
    }
    mLibrary = Library{};
    Bind(mLibrary->libraryVersion, "duckdb_library_version");
    Bind(mLibrary->open, "duckdb_open");
    Bind(mLibrary->close, "duckdb_close");
    Bind(mLibrary->connect, "duckdb_connect");
    Bind(mLibrary->disconnect, "duckdb_disconnect");
    Bind(mLibrary->query, "duckdb_query");
    Bind(mLibrary->resultError, "duckdb_result_error");
    Bind(mLibrary->destroyResult, "duckdb_destroy_result");
    Bind(mLibrary->columnCount, "duckdb_column_count");
    Bind(mLibrary->columnType, "duckdb_column_type");
    Bind(mLibrary->fetchChunk, "duckdb_fetch_chunk");
    Bind(mLibrary->chunkSize, "duckdb_data_chunk_get_size");
    Bind(mLibrary->chunkVector, "duckdb_data_chunk_get_vector");
    Bind(mLibrary->destroyChunk, "duckdb_destroy_data_chunk");
    Bind(mLibrary->vectorData, "duckdb_vector_get_data");
    Bind(mLibrary->vectorValidity, "duckdb_vector_get_validity");
    Bind(mLibrary->prepare, "duckdb_prepare");
    Bind(mLibrary->prepareError, "duckdb_prepare_error");
    Bind(mLibrary->bindInt32, "duckdb_bind_int32");
    Bind(mLibrary->executePrepared, "duckdb_execute_prepared");
    Bind(mLibrary->destroyPrepare, "duckdb_destroy_prepare");
    Bind(mLibrary->appenderCreate, "duckdb_appender_create");
    Bind(mLibrary->appenderError, "duckdb_appender_error");
    Bind(mLibrary->appendInt32, "duckdb_append_int32");
    Bind(mLibrary->appendVarCharLength, "duckdb_append_varchar_length");
    Bind(mLibrary->appendBlob, "duckdb_append_blob");
    Bind(mLibrary->appendNull, "duckdb_append_null");
    Bind(mLibrary->appenderEndRow, "duckdb_appender_end_row");
    Bind(mLibrary->appenderDestroy, "duckdb_appender_destroy");
    // One absent function drops the whole table, so callers need not test single pointers for
    // null.
    if (!mMissing.empty()) mLibrary.reset();
  }

  const Library* Get() const { return mLibrary ? &*mLibrary : nullptr; }
  const std::string& GetMissingReason() const { return mMissing; }

 private:
  template <class Function>
  void Bind(Function& function, const char* name) {
    // The cast checks nothing: the pointer's type in Library has to match the C function of that
    // name. Only the first absent name is kept as the reason.
    function = reinterpret_cast<Function>(dlsym(mHandle, name));
    if (!function && mMissing.empty()) mMissing = "DuckDB at " + mPath + " lacks " + name;
  }

  std::string mPath;
  void* mHandle;
  std::optional<Library> mLibrary;
  std::string mMissing;
};

const Loader& GetLoader() {
  // Made once, even if several threads ask at the same time, so the pointer from FindLibrary stays
  // good until the program ends.
  static const Loader loader;
  return loader;
}

}  // namespace

const Library* FindLibrary() { return GetLoader().Get(); }

const std::string& GetMissingReason() { return GetLoader().GetMissingReason(); }

}  // namespace korrindel::bench::duckdb

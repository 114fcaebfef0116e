// DuckDB's C interface, as far as the bench uses it, reached through the shared library that
// scripts/setup installs. The library ships without its header, so the few declarations that the
// bench needs are here, and the library is opened at run time: the bench builds, and runs without
// DuckDB, where it is missing.
//
// Where the library is: $KORRINDEL_DUCKDB if that is set, else the folder into which scripts/setup
// installs the npm package `@duckdb/node-bindings-linux-x64`:
//
//   ${XDG_CACHE_HOME:-$HOME/.cache}/korrindel/duckdb/node_modules/@duckdb/node-bindings-linux-x64/libduckdb.so

#pragma once

#include <cstdint>
#include <string>

namespace korrindel::bench::duckdb {

using Index = uint64_t;
using Handle = void*;  // a database, a connection, a prepared statement, an appender, a chunk

enum class State : int32_t { Success = 0, Error = 1 };

// The types of the values that the bench reads.
enum class Type : int32_t {
  Integer = 4,
  BigInt = 5,
  Double = 11,
  HugeInt = 16,
  VarChar = 17,
  Blob = 18,
};

// The result of a query, filled and freed by the library; the bench reads none of its words.
struct Result {
  Index columnCount;
  Index rowCount;
  Index rowsChanged;
  void* columns;
  char* errorMessage;
  void* internalData;
};

// How a chunk's vector holds a text or a BLOB: up to 12 bytes in place, else behind a pointer.
struct Text {
  uint32_t length;
  union {
    char inlined[12];
    struct {
      char prefix[4];
      const char* bytes;
    } pointer;
  };
};

struct HugeInt {
  uint64_t lower;
  int64_t upper;
};

struct Library {
  const char* (*libraryVersion)();
  State (*open)(const char* path, Handle* database);
  void (*close)(Handle* database);
  State (*connect)(Handle database, Handle* connection);
  void (*disconnect)(Handle* connection);

  State (*query)(Handle connection, const char* text, Result* result);
  const char* (*resultError)(Result* result);
  void (*destroyResult)(Result* result);
  Index (*columnCount)(Result* result);
  Type (*columnType)(Result* result, Index column);
  Handle (*fetchChunk)(Result result);  // null after the last chunk

  Index (*chunkSize)(Handle chunk);
  Handle (*chunkVector)(Handle chunk, Index column);
  void (*destroyChunk)(Handle* chunk);
  void* (*vectorData)(Handle vector);
  uint64_t* (*vectorValidity)(Handle vector);  // null when every value is valid

  State (*prepare)(Handle connection, const char* text, Handle* statement);
  const char* (*prepareError)(Handle statement);
  State (*bindInt32)(Handle statement, Index parameter, int32_t value);  // from 1
  State (*executePrepared)(Handle statement, Result* result);
  void (*destroyPrepare)(Handle* statement);

  State (*appenderCreate)(Handle connection, const char* schema, const char* table,
                          Handle* appender);
  const char* (*appenderError)(Handle appender);
  State (*appendInt32)(Handle appender, int32_t value);
  State (*appendVarCharLength)(Handle appender, const char* bytes, Index length);
  State (*appendBlob)(Handle appender, const void* bytes, Index length);
  State (*appendNull)(Handle appender);
  State (*appenderEndRow)(Handle appender);
  State (*appenderDestroy)(Handle* appender);  // flushes what is left
};

// The library, opened at the first call; null when it cannot be had, and then `GetMissingReason`
// says why. Never closed.
const Library* FindLibrary();
const std::string& GetMissingReason();

}  // namespace korrindel::bench::duckdb

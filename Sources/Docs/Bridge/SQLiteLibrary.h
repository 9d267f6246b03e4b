#pragma once

#include <sqlite3.h>

#include <string>

namespace vorlix {

// What is done with SQLite goes through a library of its own (Docs/Bridge/SQLiteLibrary/),
// loaded when the first documentation index is opened or written (VectorIndexStore), so that no
// program loads SQLite at its start, long before anyone searches the documentation. The library
// exports one function, which returns these: SQLite's own functions, by their names without the
// prefix.
struct SQLiteFunctions {
    decltype(&sqlite3_open_v2) openV2;
    decltype(&sqlite3_close) close;
    decltype(&sqlite3_errmsg) errmsg;
    decltype(&sqlite3_errstr) errstr;
    decltype(&sqlite3_exec) exec;
    decltype(&sqlite3_free) free;
    decltype(&sqlite3_prepare_v2) prepareV2;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_reset) reset;
    decltype(&sqlite3_clear_bindings) clearBindings;
    decltype(&sqlite3_bind_text) bindText;
    decltype(&sqlite3_bind_blob) bindBlob;
    decltype(&sqlite3_column_text) columnText;
    decltype(&sqlite3_column_blob) columnBlob;
    decltype(&sqlite3_column_bytes) columnBytes;
};

inline constexpr const char* sqliteLibraryName = "libvorlix-sqlite.so";
inline constexpr const char* sqliteLibraryEntryPoint = "vorlixSQLiteFunctions";

// The library's functions, loaded by the first call that finds the library (from any thread);
// null when it cannot be loaded, with the reason, which is also logged, in `failure`. A call
// after a failure looks again.
const SQLiteFunctions* loadSQLite(std::string& failure);
// Them, for code that holds a database (which could not have been opened without them).
const SQLiteFunctions& sqlite();

} // namespace vorlix

// The SQLite library (Docs/Bridge/SQLiteLibrary.h): the only thing that links SQLite.
#include "Docs/Bridge/SQLiteLibrary.h"

// C linkage keeps the name unmangled, so it matches the text in sqliteLibraryEntryPoint; renaming
// one means renaming the other.
extern "C" __attribute__((visibility("default"))) const vorlix::SQLiteFunctions* vorlixSQLiteFunctions()
{
    // Static, so the returned pointer outlives the call. The initialisers must follow the order of
    // the struct's fields, as C++ requires.
    static const vorlix::SQLiteFunctions functions {
        .openV2 = &sqlite3_open_v2,
        .close = &sqlite3_close,
        .errmsg = &sqlite3_errmsg,
        .errstr = &sqlite3_errstr,
        .exec = &sqlite3_exec,
        .free = &sqlite3_free,
        .prepareV2 = &sqlite3_prepare_v2,
        .finalize = &sqlite3_finalize,
        .step = &sqlite3_step,
        .reset = &sqlite3_reset,
        .clearBindings = &sqlite3_clear_bindings,
        .bindText = &sqlite3_bind_text,
        .bindBlob = &sqlite3_bind_blob,
        .columnText = &sqlite3_column_text,
        .columnBlob = &sqlite3_column_blob,
        .columnBytes = &sqlite3_column_bytes,
    };
    return &functions;
}

/*
 * Gives access to the separately loaded SQLite functions through one function-local static, so
 * loadSQLite and sqlite() share the same kept library and table.
 */
#include "Docs/Bridge/SQLiteLibrary.h"

#include "Base/Core/OwnLibrary.h"

namespace vorlix {

namespace {

KeptOwnLibrary<SQLiteFunctions>& sqliteLibrary()
{
    static KeptOwnLibrary<SQLiteFunctions> kept(
        { sqliteLibraryName, sqliteLibraryEntryPoint, VORLIX_SQLITE_LIBRARY }, "SQLite library", Logger("DocsBridge", "SQLiteLibrary"));
    return kept;
}

} // namespace

const SQLiteFunctions* loadSQLite(std::string& failure)
{
    return sqliteLibrary().load(failure);
}

const SQLiteFunctions& sqlite()
{
    return sqliteLibrary().table();
}

} // namespace vorlix

/*
 * Loads an index file into memory, answers nearest-vector and filter queries on it, and writes
 * such files. open() reads the records in rowid order, and a record's position there is the row
 * number that ties together identifiers, vectors, m_rows and the attribute columns. Filters become
 * one byte per row, which search() hands to nearestRows() and the other queries read directly.
 * Attribute columns are read on first use and kept, while attributes() asks the database each
 * time. Both entry points, open() and write(), call requireSQLite() before anything else, since
 * every other call goes through the loaded library.
 */
#include "Docs/Bridge/VectorIndexStore.h"

#include "Docs/Bridge/PlatformError.h"
#include "Docs/Bridge/SQLiteLibrary.h"
#include "Docs/Bridge/VectorScan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorlix {

namespace {

constexpr const char* kSQLiteDomain = "VSKErrorDomain";

// errmsg() tells of the connection's latest call, so build the error before making another call on
// it. Without a handle there is just the general text for the code.
PlatformError databaseError(sqlite3* database, int code, const std::string& what)
{
    std::string detail = database ? sqlite().errmsg(database) : sqlite().errstr(code);
    return PlatformError(kSQLiteDomain, code, { { PlatformError::kLocalizedDescriptionKey, what + ": " + detail } });
}

// SQLite is loaded when the first index is opened or written; without it, that fails saying why.
void requireSQLite(const std::string& what)
{
    std::string failure;
    if (!loadSQLite(failure))
        throw PlatformError(kSQLiteDomain, SQLITE_CANTOPEN,
            { { PlatformError::kLocalizedDescriptionKey, what + ": The SQLite library cannot be loaded: " + failure } });
}

// A prepared statement that finalises itself.
class Statement {
public:
    Statement(sqlite3* database, const std::string& sql) : m_database(database)
    {
        // If this throws, the destructor does not run, but SQLite leaves the statement null on
        // failure, so nothing leaks.
        const int status = sqlite().prepareV2(database, sql.c_str(), -1, &m_statement, nullptr);
        if (status != SQLITE_OK)
            throw databaseError(database, status, "Index query failed");
    }
    ~Statement() { sqlite().finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so the string
    // need not outlive the call.
    void bind(int index, const std::string& text)
    {
        sqlite().bindText(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, const void* bytes, std::size_t size)
    {
        sqlite().bindBlob(m_statement, index, bytes, static_cast<int>(size), SQLITE_TRANSIENT);
    }
    // True while there is a row.
    bool step()
    {
        // An insert gives SQLITE_DONE at once, so the writer can ignore the false result: a failed
        // insert throws instead.
        const int status = sqlite().step(m_statement);
        if (status == SQLITE_ROW)
            return true;
        if (status != SQLITE_DONE)
            throw databaseError(m_database, status, "Index query failed");
        return false;
    }
    // SQLite refuses new bindings on a statement that has been stepped until it is reset. Clearing
    // them as well keeps a value of the previous use from carrying over.
    void reset()
    {
        sqlite().reset(m_statement);
        sqlite().clearBindings(m_statement);
    }
    std::string text(int column) const
    {
        // columnText() comes before columnBytes() so that the count is that of the UTF-8 text.
        // Using the count keeps zero bytes inside the text, and a NULL column reads as an empty
        // string.
        const auto* bytes = sqlite().columnText(m_statement, column);
        return bytes
            ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite().columnBytes(m_statement, column)))
            : std::string();
    }
    // The bytes belong to SQLite and last until the next step, reset or finalize, so copy them
    // before moving on.
    const void* blob(int column, std::size_t& size) const
    {
        size = static_cast<std::size_t>(sqlite().columnBytes(m_statement, column));
        return sqlite().columnBlob(m_statement, column);
    }

private:
    sqlite3* m_database;
    sqlite3_stmt* m_statement = nullptr;
};

void execute(sqlite3* database, const char* sql)
{
    char* message = nullptr;
    const int status = sqlite().exec(database, sql, nullptr, nullptr, &message);
    if (status != SQLITE_OK) {
        // The message is allocated by SQLite, so it is copied into a string before being freed;
        // freeing null does nothing.
        std::string text = message ? message : sqlite().errstr(status);
        sqlite().free(message);
        throw PlatformError(kSQLiteDomain, status, { { PlatformError::kLocalizedDescriptionKey, "Index write failed: " + text } });
    }
}

} // namespace

std::shared_ptr<VectorIndexStore> VectorIndexStore::open(const std::filesystem::path& file, bool readOnly)
{
    requireSQLite("Cannot open index " + file.string());
    std::shared_ptr<VectorIndexStore> store(new VectorIndexStore);
    // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so calls on it from
    // different threads must not overlap.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int status = sqlite().openV2(file.c_str(), &store->m_database, flags, nullptr);
    // A failed open can still yield a handle. The store already owns it, so the message can be
    // read here and the destructor closes it afterwards.
    if (status != SQLITE_OK)
        throw databaseError(store->m_database, status, "Cannot open index " + file.string());

    // Declared after the store, so an exception finalises the statement before the connection is
    // closed.
    Statement rows(store->m_database, "SELECT identifier, vector FROM records ORDER BY rowid");
    while (rows.step()) {
        std::size_t size = 0;
        const void* bytes = rows.blob(1, size);
        const std::size_t dimensions = size / sizeof(float);
        // The first row sets the length for the whole index. After a row of 2048 bytes (512
        // floats), one of 1024 bytes is refused, as is one of 2050, which is no whole number of
        // floats. An empty vector is refused too.
        if (size % sizeof(float) != 0 || dimensions == 0 || (store->m_dimensions && dimensions != store->m_dimensions))
            throw PlatformError(kSQLiteDomain, SQLITE_CORRUPT,
                { { PlatformError::kLocalizedDescriptionKey, "Index " + file.string() + " holds vectors of differing sizes" } });
        store->m_dimensions = dimensions;
        const std::size_t offset = store->m_vectors.size();
        store->m_vectors.resize(offset + dimensions);
        // Copied bytewise because SQLite does not promise that the blob is aligned for floats.
        std::memcpy(store->m_vectors.data() + offset, bytes, size);
        // Stored once at unit length, so a search is one dot product per row.
        double squared = 0;
        for (std::size_t d = 0; d < dimensions; ++d)
            squared += static_cast<double>(store->m_vectors[offset + d]) * store->m_vectors[offset + d];
        // An all-zero vector cannot be scaled; it stays as it is and gives a zero dot product.
        if (squared > 0) {
            const float scale = static_cast<float>(1.0 / std::sqrt(squared));
            for (std::size_t d = 0; d < dimensions; ++d)
                store->m_vectors[offset + d] *= scale;
        }
        // The size before push_back() is this row's number, so the map must be filled first.
        store->m_rows.emplace(rows.text(0), store->m_identifiers.size());
        store->m_identifiers.push_back(rows.text(0));
    }
    return store;
}

VectorIndexStore::~VectorIndexStore()
{
    if (m_database)
        sqlite().close(m_database);
}

// Returns the cached column, reading it under the lock on first use. The reference stays valid for
// the store's lifetime, because slots are not replaced once filled and each column sits behind its
// own pointer.
const VectorIndexStore::Column& VectorIndexStore::column(const std::string& attribute) const
{
    std::lock_guard lock(m_columnsMutex);
    auto& slot = m_columns[attribute];
    if (!slot) {
        auto read = std::make_unique<Column>();
        read->values.resize(m_identifiers.size());
        read->present.resize(m_identifiers.size(), 0);
        Statement query(m_database, "SELECT identifier, value FROM attributes WHERE name = ?");
        query.bind(1, attribute);
        while (query.step()) {
            // Values whose identifier has no record are passed over.
            if (auto it = m_rows.find(query.text(0)); it != m_rows.end()) {
                read->values[it->second] = query.text(1);
                read->present[it->second] = 1;
            }
        }
        // Filled after the whole read has succeeded: if the query throws, the slot stays null and
        // the next call tries again.
        slot = std::move(read);
    }
    return *slot;
}

// Starts with every row allowed and lets each filter strike rows out, so no filters means all
// rows. With filters kind in {a, b} and lang in {c}, a row needs kind a or b and also lang c. A
// filter with no values allows nothing.
std::vector<std::uint8_t> VectorIndexStore::allowedRows(const std::vector<EqualsFilter>& filters) const
{
    std::vector<std::uint8_t> allowed(m_identifiers.size(), 1);
    for (const auto& filter : filters) {
        const Column& values = column(filter.attribute);
        for (std::size_t row = 0; row < allowed.size(); ++row) {
            if (!allowed[row])
                continue;
            // The present byte is tested first, so a row lacking the attribute fails even if the
            // filter lists the empty string.
            allowed[row]
                = values.present[row] && std::find(filter.values.begin(), filter.values.end(), values.values[row]) != filter.values.end();
        }
    }
    return allowed;
}

// The query must hold at least dimensions() floats, since nearestRows() reads that many.
std::vector<VectorIndexStore::Hit> VectorIndexStore::search(const std::vector<float>& query, const std::vector<EqualsFilter>& filters,
    const std::optional<std::vector<std::string>>& identifiers, std::size_t limit) const
{
    std::vector<std::uint8_t> allowed;
    // With neither filters nor identifiers the mask stays empty and is passed as null, which
    // spares building one that allows every row.
    if (!filters.empty() || identifiers)
        allowed = filters.empty() ? std::vector<std::uint8_t>(m_identifiers.size(), 1) : allowedRows(filters);
    // Unknown identifiers are ignored and repeated ones mark the same row. A given but empty list
    // allows no row, unlike an absent one.
    if (identifiers) {
        std::vector<std::uint8_t> named(m_identifiers.size(), 0);
        for (const auto& identifier : *identifiers) {
            if (auto it = m_rows.find(identifier); it != m_rows.end())
                named[it->second] = 1;
        }
        for (std::size_t row = 0; row < allowed.size(); ++row)
            allowed[row] &= named[row];
    }
    std::vector<Hit> hits;
    for (const auto& match :
        nearestRows(m_vectors.data(), m_identifiers.size(), m_dimensions, query.data(), limit, allowed.empty() ? nullptr : allowed.data()))
        hits.push_back({ m_identifiers[match.row], static_cast<double>(match.score) });
    return hits;
}

std::vector<std::size_t> VectorIndexStore::matchingRows(const std::vector<EqualsFilter>& filters) const
{
    const auto allowed = allowedRows(filters);
    std::vector<std::size_t> rows;
    // The bytes are exactly 0 or 1, so counting the ones gives the final size.
    rows.reserve(static_cast<std::size_t>(std::count(allowed.begin(), allowed.end(), 1)));
    for (std::size_t row = 0; row < allowed.size(); ++row) {
        if (allowed[row])
            rows.push_back(row);
    }
    return rows;
}

// An unknown identifier fails even without filters. With filters, the mask is worked out for all
// rows although one byte is read.
bool VectorIndexStore::passes(const std::string& identifier, const std::vector<EqualsFilter>& filters) const
{
    auto it = m_rows.find(identifier);
    if (it == m_rows.end())
        return false;
    return filters.empty() || allowedRows(filters)[it->second];
}

std::vector<std::pair<std::string, std::string>> VectorIndexStore::attributes(
    const std::string& identifier, const std::vector<std::string>& names) const
{
    std::vector<std::pair<std::string, std::string>> found;
    if (names.empty())
        return found;
    // Prepared once and reused for each name. Names the record lacks are left out, and a name
    // asked for twice is returned twice.
    Statement query(m_database, "SELECT value FROM attributes WHERE identifier = ? AND name = ?");
    for (const auto& name : names) {
        query.reset();
        query.bind(1, identifier);
        query.bind(2, name);
        if (query.step())
            found.emplace_back(name, query.text(0));
    }
    return found;
}

void VectorIndexWriter::write(const std::filesystem::path& file, const std::vector<Record>& records)
{
    requireSQLite("Cannot create index " + file.string());
    std::error_code ignored;
    // An index left in place would make the CREATE TABLE statements fail. The removal's own error
    // is dropped, as there is often no file to remove.
    std::filesystem::remove(file, ignored);
    sqlite3* database = nullptr;
    const int status = sqlite().openV2(file.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Takes the handle before the status check, so a failed open is closed too.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(database, sqlite().close);
    if (status != SQLITE_OK)
        throw databaseError(database, status, "Cannot create index " + file.string());
    // The tables are created before BEGIN, and the inserts share one transaction instead of
    // committing one by one. If an insert throws, closing the connection rolls back the records
    // but leaves the empty tables.
    execute(database,
        "CREATE TABLE records (identifier TEXT PRIMARY KEY NOT NULL, vector BLOB NOT NULL);"
        "CREATE TABLE attributes (identifier TEXT NOT NULL REFERENCES records(identifier), name TEXT NOT NULL,"
        " value TEXT NOT NULL, PRIMARY KEY (identifier, name));"
        "BEGIN;");
    {
        // The enclosing block finalises both statements before COMMIT.
        Statement record(database, "INSERT INTO records (identifier, vector) VALUES (?, ?)");
        Statement attribute(database, "INSERT INTO attributes (identifier, name, value) VALUES (?, ?, ?)");
        for (const auto& entry : records) {
            record.reset();
            record.bind(1, entry.identifier);
            // Stored as raw floats in machine byte order and at the given length; open() does the
            // scaling. A repeated identifier breaks the primary key, so step() throws.
            record.bind(2, entry.vector.data(), entry.vector.size() * sizeof(float));
            record.step();
            for (const auto& [name, value] : entry.attributes) {
                attribute.reset();
                attribute.bind(1, entry.identifier);
                attribute.bind(2, name);
                attribute.bind(3, value);
                attribute.step();
            }
        }
    }
    execute(database, "COMMIT;");
}

} // namespace vorlix

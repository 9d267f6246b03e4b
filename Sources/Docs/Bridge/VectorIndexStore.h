#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace vorlix {

// The documentation index behind the stand-in vector search: "index.sql", an SQLite file of
// records (identifier, vector of floats) and their string attributes. The vectors are read
// once when the index is opened and searched by brute force in memory; attributes are
// answered by the database, and filters from a column of each filtered attribute's values,
// read from the database the first time that attribute filters. Identifiers and values reach
// SQL only as bound parameters.
class VectorIndexStore {
public:
    // One attribute that must hold one of the values; a list of these must all hold.
    struct EqualsFilter {
        std::string attribute;
        std::vector<std::string> values;
    };
    struct Hit {
        std::string identifier;
        double score;
    };

    // Throws PlatformError when the file cannot be opened or is not an index.
    static std::shared_ptr<VectorIndexStore> open(const std::filesystem::path& file, bool readOnly);
    ~VectorIndexStore();
    VectorIndexStore(const VectorIndexStore&) = delete;
    VectorIndexStore& operator=(const VectorIndexStore&) = delete;

    std::size_t dimensions() const { return m_dimensions; }
    std::size_t count() const { return m_identifiers.size(); }

    // Highest cosine first; identifiers, when given, limit the search to them.
    std::vector<Hit> search(const std::vector<float>& query, const std::vector<EqualsFilter>& filters,
        const std::optional<std::vector<std::string>>& identifiers, std::size_t limit) const;
    // The rows that pass the filters, in index order; identifierAt(row) names each.
    std::vector<std::size_t> matchingRows(const std::vector<EqualsFilter>& filters) const;
    const std::string& identifierAt(std::size_t row) const { return m_identifiers[row]; }
    bool contains(const std::string& identifier) const { return m_rows.contains(identifier); }
    bool passes(const std::string& identifier, const std::vector<EqualsFilter>& filters) const;
    // The named attributes the record has, in the order asked.
    std::vector<std::pair<std::string, std::string>> attributes(const std::string& identifier, const std::vector<std::string>& names) const;

private:
    // One attribute's value for every row; rows without the attribute are absent.
    struct Column {
        std::vector<std::string> values;
        std::vector<std::uint8_t> present;
    };

    VectorIndexStore() = default;
    std::vector<std::uint8_t> allowedRows(const std::vector<EqualsFilter>& filters) const;
    const Column& column(const std::string& attribute) const;

    sqlite3* m_database = nullptr;
    std::size_t m_dimensions = 0;
    std::vector<std::string> m_identifiers;
    std::unordered_map<std::string, std::size_t> m_rows;
    std::vector<float> m_vectors; // unit length, row after row
    mutable std::mutex m_columnsMutex;
    mutable std::map<std::string, std::unique_ptr<Column>> m_columns;
};

// Writes an index file of that layout (replacing one that is there).
class VectorIndexWriter {
public:
    struct Record {
        std::string identifier;
        std::vector<float> vector;
        std::map<std::string, std::string> attributes;
    };
    // Throws PlatformError on any database failure.
    static void write(const std::filesystem::path& file, const std::vector<Record>& records);
};

} // namespace vorlix

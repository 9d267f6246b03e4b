#pragma once

#include "Base/Core/ScopedOverride.h"
#include "Base/Logging/Logger.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlix {

// A library of ours that a module loads when a feature first needs it, so that the program
// does not load, at every start, the third-party libraries only that feature uses (and what
// they bring). The library exports one function, `entryPoint`, which takes nothing and returns
// the table of what it offers; both sides are built together, so the table has no version.
struct OwnLibrary {
    // As installed, beside the program, where it is looked for first.
    const char* fileName;
    const char* entryPoint;
    // Where the build made it, for the programs of tests and benchmarks elsewhere in the build;
    // null for none.
    const char* builtAt = nullptr;

    // The one folder libraries are looked for in while it lives, in place of the program's and
    // the build's: a folder without them is how a test meets a machine where one is missing.
    using FolderOverride = ScopedOverride<std::filesystem::path, OwnLibrary>;

    // Loads the library (once loaded, never unloaded: what it handed out may still be in use)
    // and returns its table, or null with the reasons in `failure`. Any thread. A library that
    // could not be loaded is looked for again at the next call.
    template<typename Table>
    const Table* load(std::string& failure) const
    {
        using Entry = const Table* (*)();
        void* entry = loadEntry(failure);
        return entry ? reinterpret_cast<Entry>(entry)() : nullptr;
    }

    // The same, a failure also logged as the error that `what` (the library's part) cannot be
    // loaded.
    template<typename Table>
    const Table* load(const Logger& logger, std::string_view what, std::string& failure) const
    {
        const Table* table = load<Table>(failure);
        if (!table)
            logger.error("The {} cannot be loaded: {}", what, failure);
        return table;
    }
    template<typename Table>
    const Table* load(const Logger& logger, std::string_view what) const
    {
        std::string failure;
        return load<Table>(logger, what, failure);
    }

private:
    // The address of the entry point of the first candidate that loads and has one.
    void* loadEntry(std::string& failure) const;
};

// The table of a library whose users hold what could not have been made without it (a transfer
// set, an open database): loaded by the first call that finds the library, and from then on at
// hand for them without a check.
template<typename Table>
class KeptOwnLibrary {
public:
    KeptOwnLibrary(OwnLibrary library, std::string_view what, Logger logger)
        : m_library(library)
        , m_what(what)
        , m_logger(std::move(logger))
    {
    }

    // The table, or null with the reason, also logged, in `failure`. Any thread.
    const Table* load(std::string& failure)
    {
        const Table* table = m_library.template load<Table>(m_logger, m_what, failure);
        if (table)
            m_loaded.store(table);
        return table;
    }
    // Once a load has found it.
    const Table& table() const { return *m_loaded.load(); }

private:
    OwnLibrary m_library;
    std::string_view m_what;
    Logger m_logger;
    std::atomic<const Table*> m_loaded { nullptr };
};

} // namespace vorlix

#pragma once

#include "Base/Logging/Logger.h"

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

    // Loads the library (once loaded, never unloaded: what it handed out may still be in use)
    // and returns its table, or null with the reasons in `failure`. Any thread.
    template<typename Table>
    const Table* load(std::string& failure) const
    {
        using Entry = const Table* (*)();
        void* entry = loadEntry(failure);
        return entry ? reinterpret_cast<Entry>(entry)() : nullptr;
    }

    // The same, a failure logged as the error that `what` (the library's part) cannot be loaded.
    template<typename Table>
    const Table* load(const Logger& logger, std::string_view what) const
    {
        std::string failure;
        const Table* table = load<Table>(failure);
        if (!table)
            logger.error("The {} cannot be loaded: {}", what, failure);
        return table;
    }

private:
    // The address of the entry point of the first candidate that loads and has one.
    void* loadEntry(std::string& failure) const;
};

} // namespace vorlix

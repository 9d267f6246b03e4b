#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vorlix {

// A built app ready to install: its ".app" folder and the identifier it is launched by.
struct AppBundle {
    AppBundle(std::filesystem::path bundleURL, std::string bundleIdentifier)
        : bundleIdentifier(std::move(bundleIdentifier))
        , m_bundleURL(std::move(bundleURL))
    { }

    const std::filesystem::path& bundleURL() const { return m_bundleURL; }
    std::string bundleIdentifier;

    bool operator==(const AppBundle& other) const
    {
        return m_bundleURL == other.m_bundleURL && bundleIdentifier == other.bundleIdentifier;
    }

private:
    std::filesystem::path m_bundleURL;
};

} // namespace vorlix

template<>
struct std::hash<vorlix::AppBundle> {
    std::size_t operator()(const vorlix::AppBundle& bundle) const;
};

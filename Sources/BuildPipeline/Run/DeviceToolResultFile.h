#pragma once

#include "Base/Core/UUID.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/PrivateDirectory.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace vorlix {

// A result file of the tool's, made here first, empty and only ours, so that nothing planted
// under its name beforehand is what we read back. Removed when it goes, whatever happened.
class DeviceToolResultFile {
public:
    explicit DeviceToolResultFile(const std::string& prefix)
    {
        const std::filesystem::path folder = AppPaths::temporary();
        PrivateDirectory::create(folder);
        m_path = folder / (prefix + UUID::random().uuidString() + ".json");
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), m_path.string());
        ::close(fd);
    }
    ~DeviceToolResultFile()
    {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    DeviceToolResultFile(const DeviceToolResultFile&) = delete;
    DeviceToolResultFile& operator=(const DeviceToolResultFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace vorlix

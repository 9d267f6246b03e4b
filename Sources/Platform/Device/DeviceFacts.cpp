#include "Platform/Device/DeviceFacts.h"

#include <QString>

#include <fstream>
#include <iterator>
#include <sys/sysinfo.h>

namespace vorlix {

namespace {

std::optional<std::string> productName(const std::filesystem::path& root)
{
    std::ifstream file(root / "sys/class/dmi/id/product_name", std::ios::binary);
    if (!file)
        return std::nullopt;
    // A short text in practice; never read more than a page of whatever sits there.
    std::string bytes(4096, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    // The kernel ends the value with a newline; firmware pads with blanks or NULs.
    if (const auto zero = bytes.find('\0'); zero != std::string::npos)
        bytes.resize(zero);
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == ' ' || bytes.back() == '\t'))
        bytes.pop_back();
    if (bytes.empty())
        return std::nullopt;
    // Invalid UTF-8 becomes replacement characters.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::uint64_t physicalMemoryGB()
{
    struct sysinfo info { };
    if (::sysinfo(&info) != 0)
        return 0;
    // In units of mem_unit bytes; shifted first so that no product overflows.
    const std::uint64_t units = info.totalram;
    const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    return (units >> 20) * unit >> 10;
}

} // namespace

DeviceFacts DeviceFacts::read(const std::filesystem::path& root)
{
    return DeviceFacts { productName(root), physicalMemoryGB() };
}

DeviceFacts DeviceFacts::current()
{
    if (auto override = Override::current())
        return *override;
    static const DeviceFacts facts = read("/");
    return facts;
}

} // namespace vorlix

#include "Service/Relay/RelayHostDeviceType.h"

#include <QString>

#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>

namespace vorlix {

namespace {

const std::unordered_map<std::string, RelayHostDeviceType>& modelIdentifiers()
{
    static const auto table = [] {
        std::unordered_map<std::string, RelayHostDeviceType> t;
        const auto add = [&](RelayHostDeviceType type, std::initializer_list<const char*> models) {
            for (const char* model : models)
                t.emplace(model, type);
        };
        add(RelayHostDeviceType::macbookPro,
            { "Mac16,1", "Mac16,5", "Mac16,6", "Mac16,7", "Mac16,8", "Mac17,2", "Mac17,6", "Mac17,7", "Mac17,8", "Mac17,9", "Mac15,3", "Mac15,6",
                "Mac15,7", "Mac15,8", "Mac15,9", "Mac15,10", "Mac15,11", "Mac14,5", "Mac14,6", "Mac14,7", "Mac14,9", "Mac14,10" });
        add(RelayHostDeviceType::macbookAir, { "Mac14,2", "Mac14,15", "Mac15,12", "Mac15,13", "Mac16,12", "Mac16,13", "Mac17,3", "Mac17,4" });
        add(RelayHostDeviceType::imac, { "Mac15,4", "Mac15,5", "Mac16,2", "Mac16,3" });
        add(RelayHostDeviceType::macMini, { "Mac14,3", "Mac14,12", "Mac16,10", "Mac16,11" });
        add(RelayHostDeviceType::macStudio, { "Mac13,1", "Mac13,2", "Mac14,13", "Mac14,14", "Mac15,14", "Mac16,9" });
        add(RelayHostDeviceType::macPro, { "Mac14,8" });
        add(RelayHostDeviceType::macbookNeo, { "Mac17,5" });
        return t;
    }();
    return table;
}

constexpr std::string_view dmiProductName = "/sys/class/dmi/id/product_name";

} // namespace

std::string_view symbolName(RelayHostDeviceType type)
{
    switch (type) {
    case RelayHostDeviceType::macbookPro:
    case RelayHostDeviceType::macbookAir: return "macbook.gen2";
    case RelayHostDeviceType::macbookNeo: return "macbook";
    case RelayHostDeviceType::imac: return "desktopcomputer";
    case RelayHostDeviceType::macMini: return "macmini";
    case RelayHostDeviceType::macStudio: return "macstudio";
    case RelayHostDeviceType::macPro: return "macpro.gen3";
    case RelayHostDeviceType::unknown: return "desktopcomputer";
    }
    return "desktopcomputer";
}

RelayHostDeviceType classifyHardwareModel(const std::optional<std::string>& model)
{
    if (!model)
        return RelayHostDeviceType::unknown;
    const auto startsWith = [&](std::string_view prefix) { return model->rfind(prefix, 0) == 0; };
    if (startsWith("MacBookPro"))
        return RelayHostDeviceType::macbookPro;
    if (startsWith("MacBookAir"))
        return RelayHostDeviceType::macbookAir;
    if (startsWith("iMac"))
        return RelayHostDeviceType::imac;
    if (startsWith("Macmini"))
        return RelayHostDeviceType::macMini;
    if (startsWith("MacPro"))
        return RelayHostDeviceType::macPro;
    const auto& table = modelIdentifiers();
    const auto found = table.find(*model);
    return found == table.end() ? RelayHostDeviceType::unknown : found->second;
}

std::optional<std::string> readHardwareModel(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).category() == QChar::Other_Control)
        ++begin;
    while (end > begin && text.at(end - 1).category() == QChar::Other_Control)
        --end;
    text = text.mid(begin, end - begin);
    if (text.isEmpty())
        return std::nullopt;
    return text.toStdString();
}

RelayHostDeviceType currentRelayHostDeviceType()
{
    static const RelayHostDeviceType current = classifyHardwareModel(readHardwareModel(std::filesystem::path(dmiProductName)));
    return current;
}

} // namespace vorlix

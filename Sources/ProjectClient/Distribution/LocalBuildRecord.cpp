#include "ProjectClient/Distribution/LocalBuildRecord.h"

namespace vorlix {

std::optional<std::string> LocalBuildRecord::Result::failureText() const
{
    if (const auto* upload = std::get_if<UploadFailed>(&value))
        return upload->message;
    if (isFailed())
        return std::get<2>(value);
    return std::nullopt;
}

std::string LocalBuildRecord::encodeHistory(const std::vector<LocalBuildRecord>& records)
{
    JSONEncoder encoder;
    encoder.outputFormatting = JSONOutputFormatting::prettyPrinted | JSONOutputFormatting::sortedKeys;
    return encoder.encode(records);
}

std::vector<LocalBuildRecord> LocalBuildRecord::decodeHistory(std::string_view text)
{
    return JSONDecoder().decode<std::vector<LocalBuildRecord>>(text);
}

VORLIX_JSON_UNION_INSTANTIATE(LocalBuildRecord::Result::Value);

} // namespace vorlix

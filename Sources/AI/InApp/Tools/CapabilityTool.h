#pragma once

#include "AI/InApp/Tools/Tool.h"

#include <functional>
#include <vector>

namespace vorlix {

// Reads, sets and removes a project's capabilities ("capability"). Any key is accepted; the
// schema offers the catalogue's keys.
class CapabilityTool final : public Tool {
public:
    // The keys the schema lists, read on every schema request; the catalogue's by default.
    using KeySource = std::function<std::vector<std::string>()>;

    CapabilityTool();
    explicit CapabilityTool(KeySource keys);

    JSON inputSchema() const override;

protected:
    Result perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const override;

private:
    KeySource m_keys;
};

} // namespace vorlix

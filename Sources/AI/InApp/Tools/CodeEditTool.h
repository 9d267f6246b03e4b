#pragma once

#include "AI/InApp/Tools/Tool.h"

namespace vorlix {

// Exact text replacement in the project's code ("edit").
class CodeEditTool final : public FixedSchemaTool {
public:
    CodeEditTool();

protected:
    Result perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const override;
};

} // namespace vorlix

#pragma once

#include "AI/InApp/Tools/Tool.h"

namespace vorlix {

// Renames the project ("name"). The input's single string member is the name, under any key.
class SetNameTool final : public FixedSchemaTool {
public:
    SetNameTool();

protected:
    Result perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const override;
};

} // namespace vorlix

#pragma once

#include "AI/InApp/Tools/Tool.h"

namespace vorlix {

// Numbered lines of the project's code ("read"), 2000 from the start unless told otherwise.
class CodeReadTool final : public FixedSchemaTool {
public:
    CodeReadTool();

    static constexpr std::int64_t defaultLineLimit = 2000;

protected:
    Result perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const override;
};

} // namespace vorlix

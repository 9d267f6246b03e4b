#pragma once

#include "AI/InApp/Tools/Tool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vorlix::test {

// A fixture file's exact bytes.
inline std::string fixtureText(const std::string& name)
{
    std::ifstream file(std::string(VORLIX_TEST_FIXTURES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.is_open()) << "missing fixture " << name;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline JSON fixtureJSON(const std::string& name)
{
    return JSON::parse(fixtureText(name));
}

inline AISnapshotContent snapshotWithCode(std::string code)
{
    AISnapshotContent snapshot;
    snapshot.code = std::move(code);
    snapshot.name = "Project";
    return snapshot;
}

// Runs a tool and checks what every call must keep: the id and name in the result, and an
// unchanged snapshot whenever the call failed.
inline Tool::Result runTool(const Tool& tool, const JSON& input, const AISnapshotContent& snapshot)
{
    Tool::Result result = tool.run("toolu_1", input, snapshot);
    EXPECT_EQ(result.first.id, "toolu_1");
    EXPECT_EQ(result.first.name, tool.name());
    if (result.first.isError) {
        EXPECT_EQ(result.second, snapshot);
    }
    return result;
}

} // namespace vorlix::test

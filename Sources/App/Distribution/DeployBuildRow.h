#pragma once

#include "App/Distribution/BuildRowView.h"
#include "Service/Deploy/DeployBuild.h"

#include <QUrl>

#include <functional>
#include <optional>
#include <string>

namespace vorlix {

// One build of the project's App Store Connect app as the service reports it: version and
// build number, status, when it was made and, when it failed, a way to fix it: the service's
// web page, or a prompt for the coding agent sent after the user confirms. It holds no state
// of its own. Main thread.
class DeployBuildRow : public BuildRowView {
public:
    using OnFixit = std::function<void(std::string)>;
    using OpenURL = std::function<void(const QUrl&)>;

    // What the fix control of a build is: a link, a prompt, or nothing.
    struct Fix {
        std::optional<QString> linkTitle;
        QUrl link;
        std::optional<std::string> prompt;
    };
    // Only a failed build has one. A link must be a whole http(s) address; any other falls
    // back to the build's own prompt.
    static Fix fix(const DeployBuild& build);

    DeployBuildRow(DeployBuild build, OnFixit onFixit, OpenURL openURL = {}, QWidget* parent = nullptr);

    const DeployBuild& build() const { return m_build; }

private:
    DeployBuild m_build;
};

} // namespace vorlix

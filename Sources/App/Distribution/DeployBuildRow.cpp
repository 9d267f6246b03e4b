/*
 * Turns one build record into a row with a title, a status mark, a date and, for a failed build, a
 * control that helps to fix it. The constructor fills the row once from its stored copy of the
 * build. The choice of control is made separately by the static fix(), which returns either a
 * checked link or a prompt, and the constructor then makes the matching button.
 */
#include "App/Distribution/DeployBuildRow.h"

#include "UIShared/Controls/FixitConfirmationButton.h"

#include <QDesktopServices>
#include <QPushButton>

namespace vorlix {

namespace {

// The service's address, only when it is a whole web address: nothing else is opened for the user.
std::optional<QUrl> webAddress(const std::string& text)
{
    // Strict parsing rejects malformed text instead of repairing it. Text without a scheme, such
    // as docs/help, still parses as a relative path, so the empty host is what rules it out.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // QUrl stores the scheme in lower case, so HTTPS passes this comparison too.
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return std::nullopt;
    return url;
}

} // namespace

DeployBuildRow::Fix DeployBuildRow::fix(const DeployBuild& build)
{
    Fix fix;
    if (build.status != DeployBuild::Status::failed)
        return fix;
    if (build.fixAction) {
        // get_if gives null when the action holds another alternative, which then falls through to
        // the prompt.
        if (const auto* link = std::get_if<DeployBuild::FixAction::URL>(&build.fixAction->storage)) {
            if (auto url = webAddress(link->url)) {
                fix.linkTitle = QString::fromStdString(link->title);
                fix.link = *url;
                return fix;
            }
        }
    }
    // Reached when there is no fix action, when it is not a link, or when its address was
    // rejected.
    fix.prompt = build.fixPromptText();
    return fix;
}

DeployBuildRow::DeployBuildRow(DeployBuild build, OnFixit onFixit, OpenURL openURL, QWidget* parent)
    : BuildRowView(parent)
    , m_build(std::move(build))
{
    setObjectName(QStringLiteral("deploy-build-row"));
    // Reads m_build from here on, because the parameter has been moved into it.
    setTitle(title(QString::fromStdString(m_build.version), m_build.buildNumber));
    using Status = DeployBuild::Status;
    switch (m_build.status) {
    case Status::completed:
        setMark(Mark::success);
        setStatusLines({ { QStringLiteral("Build complete") } });
        break;
    case Status::processing:
        setMark(Mark::inProgress);
        setStatusLines({ { QStringLiteral("Building…") } });
        break;
    case Status::requested:
        setMark(Mark::inProgress);
        setStatusLines({ { QStringLiteral("Starting build…") } });
        break;
    case Status::failed:
        setMark(Mark::failure);
        setStatusLines({ { m_build.errorDescription ? QString::fromStdString(*m_build.errorDescription) : QStringLiteral("Build failed"),
            true, false } });
        break;
    }
    setDate(m_build.createdAt);

    // At most one of linkTitle and prompt is set, and link is meaningful only together with
    // linkTitle. A build that has not failed has neither and gets no control.
    const Fix found = fix(m_build);
    if (found.linkTitle) {
        auto* button = new QPushButton(*found.linkTitle, this);
        button->setAccessibleName(*found.linkTitle);
        FixitButtonStyle::apply(button);
        // The handler owns copies of what it needs. Without an opener from the caller, the link
        // goes to the desktop's default handler.
        connect(button, &QPushButton::clicked, this, [openURL = std::move(openURL), url = found.link] {
            if (openURL)
                openURL(url);
            else
                QDesktopServices::openUrl(url);
        });
        setFixControl(button);
    } else if (found.prompt) {
        setFixControl(
            new FixitConfirmationButton(QStringLiteral("Fix Build Error"), [onFixit = std::move(onFixit), prompt = *found.prompt] {
                // Without a callback, confirming has no effect.
                if (onFixit)
                    onFixit(prompt);
            }));
    }
}

} // namespace vorlix

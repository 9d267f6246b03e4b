/*
 * Fills the rows that show local TestFlight builds: one follows the build manager live, the other
 * shows a finished record and does not change. Both turn a failure into red lines and a fix-it
 * prompt through the same helpers, so a failed run reads alike in either row. The live row
 * observes the manager's values and redraws itself completely on a change, keeping its fix button
 * as long as the prompt stays the same.
 */
#include "App/ProjectSettings/DistributionBuildRows.h"

#include "UIShared/Controls/FixitConfirmationButton.h"

#include <QPushButton>

namespace vorlix {

namespace {

// This text is shown in the row, while the two contexts below go only into the prompt.
constexpr const char* uploadFailedText = "Upload to App Store Connect failed";
constexpr const char* uploadFailedContext = "Uploading the build to App Store Connect failed";
constexpr const char* failedContext = "TestFlight build failed";

// Returns a piece to append to the title, with its own comma. Mac gives ", Mac" and any other
// platform ", iOS"; an unknown platform or showsPlatform false gives an empty string.
QString platformSuffix(bool showsPlatform, std::optional<LocalBuildRecord::Platform> platform)
{
    if (!showsPlatform || !platform)
        return {};
    return *platform == LocalBuildRecord::Platform::macOS ? QStringLiteral(", Mac") : QStringLiteral(", iOS");
}

// std::int64_t is long on some platforms and long long on others, so the value is converted
// explicitly. A missing number stays missing and does not become 0.
std::optional<long long> number(std::optional<std::int64_t> buildNumber)
{
    return buildNumber ? std::optional<long long>(*buildNumber) : std::nullopt;
}

// What a failed local build shows: the lines in red, selectable, and the fix-it prompt.
struct Failure {
    std::vector<BuildRowView::StatusLine> lines;
    std::string prompt;
};

// An upload failure with the message "No network" gives two lines, the fixed headline and the
// message; a build failure gives the message alone. The prompt always includes the message and
// names the kind of failure as its context.
Failure failure(bool isUpload, const std::string& message, const std::optional<std::string>& bundleID)
{
    Failure shown;
    if (isUpload)
        shown.lines.push_back({ QString::fromUtf8(uploadFailedText), true, true });
    shown.lines.push_back({ QString::fromStdString(message), true, true });
    shown.prompt = makeFixitPrompt(isUpload ? uploadFailedContext : failedContext, bundleID, message);
    return shown;
}

// "Attempt to fix" without a question: the local rows hand the prompt over on the click.
QPushButton* fixButton(std::function<void(std::string)> onFixit, std::string prompt)
{
    auto* button = new QPushButton(QString::fromUtf8(FixitConfirmationButton::label));
    button->setAccessibleName(button->text());
    FixitButtonStyle::apply(button);
    // The button is also the context object, so the connection ends with it. The handler owns its
    // copies of the callback and the prompt and does not refer back to the row.
    QObject::connect(button, &QPushButton::clicked, button, [onFixit = std::move(onFixit), prompt = std::move(prompt)] {
        if (onFixit)
            onFixit(prompt);
    });
    return button;
}

} // namespace

// Puts the parts in a fixed order: instruction, context, bundle ID, error. Without a bundle ID
// that line is left out entirely, so the prompt has no empty label.
std::string makeFixitPrompt(const std::string& context, const std::optional<std::string>& bundleID, const std::string& error)
{
    std::string prompt = "Fix the following issue. If you cannot, explain how to resolve the issue.\n\nContext: " + context;
    if (bundleID)
        prompt += "\nBundle ID: " + *bundleID;
    return prompt + "\n\nError:\n" + error;
}

// The manager is kept by reference and must outlive the row. Each observed value leads to the same
// full refresh, so the order in which the manager writes them does not matter for the final
// picture.
LocalBuildStatusRow::LocalBuildStatusRow(
    DistributionBuildManager& buildManager, bool showsPlatform, std::optional<std::string> bundleID, OnFixit onFixit, QWidget* parent)
    : BuildRowView(parent)
    , m_buildManager(buildManager)
    , m_showsPlatform(showsPlatform)
    , m_bundleID(std::move(bundleID))
    , m_onFixit(std::move(onFixit))
{
    setObjectName(QStringLiteral("local-build-status-row"));
    const auto redraw = [this](std::uint64_t) { refresh(); };
    m_watches.push_back(m_buildManager.status().changes().observe(redraw));
    m_watches.push_back(m_buildManager.version().changes().observe(redraw));
    m_watches.push_back(m_buildManager.buildNumber().changes().observe(redraw));
    m_watches.push_back(m_buildManager.buildStartedAt().changes().observe(redraw));
    m_watches.push_back(m_buildManager.currentPlatform().changes().observe(redraw));
    refresh();
}

void LocalBuildStatusRow::refresh()
{
    // Without a version there is no title at all, even if a build number is known.
    const auto& version = m_buildManager.version().value();
    setTitle(version ? std::optional(title(QString::fromStdString(*version), number(m_buildManager.buildNumber().value()),
                 platformSuffix(m_showsPlatform, m_buildManager.currentPlatform().value())))
                     : std::nullopt);
    setDate(m_buildManager.buildStartedAt().value());

    using Status = DistributionBuildManager::Status;
    const auto& status = m_buildManager.status().value().value;
    // Stays empty for the states that set their mark and lines directly below. The two failure
    // states only fill it, and the shared code after the chain draws them.
    std::optional<Failure> failed;
    if (std::holds_alternative<Status::Idle>(status)) {
        setMark(Mark::none);
        setStatusLines({});
    } else if (std::holds_alternative<Status::Preparing>(status)) {
        setMark(Mark::inProgress);
        setStatusLines({ { QStringLiteral("Starting build…") } });
    } else if (std::holds_alternative<Status::Archiving>(status)) {
        setMark(Mark::inProgress);
        setStatusLines({ { QStringLiteral("Building…") } });
    } else if (std::holds_alternative<Status::Uploading>(status)) {
        setMark(Mark::inProgress);
        setStatusLines({ { QStringLiteral("Uploading to App Store Connect…") } });
    } else if (std::holds_alternative<Status::Completed>(status)) {
        setMark(Mark::success);
        setStatusLines({ { QStringLiteral("Build complete") } });
    } else if (const auto* upload = std::get_if<Status::UploadFailed>(&status)) {
        failed = failure(true, upload->text, m_bundleID);
    } else if (const auto* refused = std::get_if<Status::Failed>(&status)) {
        failed = failure(false, refused->text, m_bundleID);
    }
    if (!failed) {
        // Forgetting the prompt goes together with removing the button. If the prompt were kept, a
        // later run failing with the same message would match it and get no button.
        m_shownPrompt.reset();
        setFixControl(nullptr);
        return;
    }
    setMark(Mark::failure);
    // The lines are written on each refresh; only the button is spared, so that it is not replaced
    // under the pointer.
    setStatusLines(failed->lines);
    // The same failure keeps its button: the status may be written again unchanged.
    if (m_shownPrompt != failed->prompt) {
        m_shownPrompt = failed->prompt;
        setFixControl(fixButton(m_onFixit, failed->prompt));
    }
}

// Filled once from the record and observes nothing; a changed history is shown by making new rows.
LocalBuildRecordRow::LocalBuildRecordRow(
    LocalBuildRecord record, bool showsPlatform, std::optional<std::string> bundleID, OnFixit onFixit, QWidget* parent)
    : BuildRowView(parent)
    , m_record(std::move(record))
{
    setObjectName(QStringLiteral("local-build-record-row"));
    setTitle(
        title(QString::fromStdString(m_record.version), number(m_record.buildNumber), platformSuffix(showsPlatform, m_record.platform)));
    setDate(m_record.date);
    using Result = LocalBuildRecord::Result;
    if (m_record.result.isCompleted()) {
        setMark(Mark::success);
        setStatusLines({ { QStringLiteral("Build complete") } });
        return;
    }
    // A null pointer here means the build itself failed. std::get would throw for any alternative
    // other than Failed, so a new kind of result needs its own branch before this.
    const auto* upload = std::get_if<Result::UploadFailed>(&m_record.result.value);
    const Failure failed = failure(upload != nullptr, upload ? upload->message : std::get<Result::Failed>(m_record.result.value), bundleID);
    setMark(Mark::failure);
    setStatusLines(failed.lines);
    setFixControl(fixButton(std::move(onFixit), failed.prompt));
}

} // namespace vorlix

/*
 * Shows the feedback sheet and sends its report. Edits to the description pass through an
 * observable to refresh(), which is the one place that sets the Submit button and the line counter
 * from the form's state. Submitting copies that state into a Report and starts a detached
 * coroutine, which gathers facts about the machine, converts the screenshots and calls the
 * session. The result comes back through a guarded pointer, so the form may be gone by then. Line
 * counting runs separately, through a task handle the form holds.
 */
#include "App/Feedback/FeedbackForm.h"

#include "App/Kit/BusyIndicator.h"
#include "App/Kit/OpenProject.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Base/Async/Background.h"
#include "Base/Async/Detach.h"
#include "Base/Settings/UserDefaults.h"
#include "Base/Text/Text.h"
#include "Service/Records/ImageMediaType.h"
#include "Service/Session/Session.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "Foundation/Settings/BringYourOwnKeySettings.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "UIShared/Controls/StandardButtons.h"
#include "UIShared/Controls/TextEditorField.h"
#include "Graphics/Images/ImageData.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/FeedbackAttachmentShelf.h"
#include "UIShared/Views/Alert.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

#ifndef VORLIX_SUPPORT_EMAIL
#define VORLIX_SUPPORT_EMAIL "support@vorlix.app"
#endif

namespace vorlix {

namespace {

constexpr int symbolSide = 16;

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// A symbol and its text in the secondary colour, the symbol in a box of the row symbols' size
// so the labels line up.
QWidget* rowLabel(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const Theme theme(parent->palette());
    auto* icon = new QLabel(row);
    icon->setFixedSize(symbolSide, symbolSide);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(symbolPixmap(symbol, symbolSide, theme.color(Theme::Role::SecondaryText), parent->devicePixelRatioF()));
    auto* label = new QLabel(text, row);
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    label->setPalette(secondary);
    layout->addWidget(icon);
    layout->addWidget(label);
    return row;
}

// Adds an empty framed box to the given layout; the caller puts its own layout inside.
QFrame* section(QVBoxLayout* into, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    into->addWidget(frame);
    return frame;
}

// The shelf gets just the id and picture of each attachment; the id is what it hands back when one
// is removed.
std::vector<FeedbackAttachmentShelf::Attachment> shelfItems(const std::vector<PhotoAttachment>& attachments)
{
    std::vector<FeedbackAttachmentShelf::Attachment> items;
    for (const auto& attachment : attachments)
        items.push_back({ attachment.id, attachment.nsImage });
    return items;
}

// Line feeds in every visible ".swift" file below the folder; unreadable entries are skipped.
std::int64_t swiftLineCount(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::int64_t lines = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return lines;
        const fs::path& path = it->path();
        // A hidden folder is left out with everything below it, so a ".build" folder adds nothing.
        // Without stopping the recursion here only the folder's own entry would be skipped.
        if (path.filename().string().starts_with('.')) {
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        if (path.extension() != ".swift" || !it->is_regular_file(error))
            continue;
        std::ifstream file(path, std::ios::binary);
        char buffer[64 * 1024];
        // The last read of a file usually comes up short and sets the fail state, but its bytes
        // still count. A file of 100 KiB gives one full block of 64 KiB and then 36 KiB with the
        // stream failed, which are counted before the break.
        while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
            // Line feeds are counted, not lines: "a\nb" adds 1, as its last line has no line feed.
            lines += std::count(buffer, buffer + file.gcount(), '\n');
            if (!file)
                break;
        }
    }
    return lines;
}

} // namespace

const QString FeedbackForm::defaultPrompt
    = QStringLiteral("Share a bug, idea, or anything on your mind. For bugs, please include steps to reproduce and expected behavior.");

// Everything the send needs, taken when Submit is pressed.
struct FeedbackForm::Report {
    // These are values, not references into the form, so the send can go on using them after the
    // form is destroyed.
    std::string title;
    std::string description;
    std::vector<PhotoAttachment> attachments;
    std::optional<ProjectReference> projectReference;
    std::vector<std::string> requestedFrameworks;
    std::optional<std::string> model;
    bool byosClaudeCode = false;
    bool byosCodex = false;
};

// The initialisers rely on the order in which the members are declared: m_options comes before the
// attachments copied from it, and m_description before the editor bound to it. The form edits its
// own copy of the attachments, so m_options.imageAttachments keeps the original list.
FeedbackForm::FeedbackForm(Options options, Services services, QWidget* parent)
    : QDialog(parent)
    , m_options(std::move(options))
    , m_services(std::move(services))
    , m_imageAttachments(m_options.imageAttachments)
    , m_editor(new TextEditorField(Binding<std::string>::of(m_description), std::nullopt,
          QString::fromStdString(m_options.descriptionPrompt.value_or(defaultPrompt.toStdString())), this))
    , m_submit(new ConfirmButton(
          QStringLiteral("Submit"), [this] { submit(); }, this))
    , m_cancel(new CancelButton([this] { reject(); }, this))
{
    setWindowTitle(QStringLiteral("Send Feedback"));
    setFixedWidth(formWidth);
    auto* outer = new QVBoxLayout(this);
    const Theme theme(palette());

    auto* describe = section(outer, this);
    auto* describeLayout = new QVBoxLayout(describe);
    describeLayout->addWidget(sectionTitle(QStringLiteral("Send Feedback"), describe));
    m_editor->setMinimumHeight(100);
    m_editor->editor()->setAccessibleName(QStringLiteral("Description"));
    describeLayout->addWidget(m_editor);

    if (!m_options.requestedFrameworks.empty()) {
        auto* frameworks = section(outer, this);
        auto* layout = new QVBoxLayout(frameworks);
        layout->addWidget(sectionTitle(QStringLiteral("Requested Frameworks"), frameworks));
        for (const auto& framework : m_options.requestedFrameworks) {
            auto* cell = new FrameworkCell(
                framework, false, true, [](const FrameworkAbstract&) {}, frameworks);
            layout->addWidget(cell);
            m_frameworkCells.push_back(cell);
        }
    }

    // Called in at most one of the two branches below, so the form has a single shelf, either
    // inside the project box or in a box of its own. Without screenshots m_shelf stays null, which
    // removeAttachment() checks for.
    auto makeShelf = [this](QWidget* within) {
        m_shelf = new FeedbackAttachmentShelf(
            shelfItems(m_imageAttachments), [this](const std::string& id) { removeAttachment(id); }, within);
        m_shelf->setAccessibleName(QStringLiteral("Screenshots"));
        return m_shelf;
    };
    if (m_options.projectReference) {
        auto* project = section(outer, this);
        auto* layout = new QVBoxLayout(project);
        auto* row = new QHBoxLayout();
        row->addWidget(rowLabel(QStringLiteral("paperclip"), QStringLiteral("Project Source"), project));
        row->addStretch(1);
        m_counting = new BusyIndicator(12, project);
        m_counting->setAccessibleName(QStringLiteral("Counting lines"));
        // The label and the busy indicator are made together and only for a project; refresh()
        // tests the label alone before using both.
        m_lines = new QLabel(project);
        QPalette tertiary = m_lines->palette();
        tertiary.setColor(QPalette::WindowText, theme.color(Theme::Role::Quaternary));
        m_lines->setPalette(tertiary);
        m_lines->setAccessibleName(QStringLiteral("Lines of code"));
        row->addWidget(m_counting);
        row->addWidget(m_lines);
        layout->addLayout(row);
        if (!m_imageAttachments.empty()) {
            auto* block = new QVBoxLayout();
            block->setSpacing(8);
            block->addWidget(rowLabel(QStringLiteral("photo"), QStringLiteral("Screenshots"), project));
            block->addWidget(makeShelf(project));
            layout->addLayout(block);
        }
        auto* footer
            = new QLabel(QStringLiteral("By submitting, you agree to share your app project name and code metadata to help us improve "
                                        "the experience. Please do not include personal or sensitive information in your code."),
                this);
        footer->setWordWrap(true);
        footer->setFont(theme.font(Theme::TypeSize::Footnote));
        QPalette secondary = footer->palette();
        secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
        footer->setPalette(secondary);
        outer->addWidget(footer);
    } else if (!m_imageAttachments.empty()) {
        auto* screenshots = section(outer, this);
        (new QVBoxLayout(screenshots))->addWidget(makeShelf(screenshots));
    }

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(m_submit, QDialogButtonBox::AcceptRole);
    // The confirm button's default action is cleared: Return types a line in the description.
    m_submit->setAutoDefault(false);
    m_submit->setDefault(false);
    m_cancel->setAutoDefault(false);
    adaptiveProminentButtonStyle(m_submit);
    outer->addWidget(buttons);

    // Typing re-evaluates the Submit button through this subscription. It is set up after the
    // buttons and labels exist because refresh() uses them.
    m_descriptionWatch = m_description->observe([this](const std::string&) { refresh(); });
    // Sets the first state by hand: Submit is disabled while the description is empty, and the
    // line count is hidden until there is one.
    refresh();
    // As wide as the form is made, as tall as its content.
    resize(formWidth, sizeHint().height());
}

FeedbackForm::~FeedbackForm() = default;

// Counting belongs to showing, not to construction, so a form that is built but not shown starts
// no count by itself. A further show event counts again.
void FeedbackForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_editor->editor()->setFocus(Qt::OtherFocusReason);
    countLinesOfCode();
}

// Picks the title in order: the override, then the project name, then the start of the
// description. With the project name "Notes" and no override the title is "Notes Feedback",
// whatever the user typed.
std::string FeedbackForm::feedbackTitle() const
{
    if (m_options.titleOverride)
        return *m_options.titleOverride;
    if (m_options.projectName)
        return *m_options.projectName + " Feedback";
    // Trimming comes before the cut, so leading blank lines do not produce an empty title.
    // "\nCrash on launch\nSteps" gives "Crash on launch". A long first line stops after 100 UTF-16
    // units.
    const QString first = QString::fromStdString(trimmed(m_description->value())).left(100);
    const qsizetype lineEnd = first.indexOf(QLatin1Char('\n'));
    return (lineEnd < 0 ? first : first.left(lineEnd)).toStdString();
}

// The title is checked as well because an override can be an empty string, which feedbackTitle()
// returns as it is; such a form cannot be submitted.
bool FeedbackForm::canSubmit() const
{
    return !trimmed(m_description->value()).empty() && !feedbackTitle().empty();
}

// Each missing link on the way from project to controller to conversation gives none, and the
// report then goes without a model.
std::optional<AIModel::Family> FeedbackForm::currentModelFamily() const
{
    if (!m_options.projectReference || !m_options.projectReference->isAgentProject() || !m_services.stateManager)
        return std::nullopt;
    const auto projectID = m_options.projectReference->agentProjectID();
    const auto controller = AgentProjectController::resolve(*m_options.projectReference, m_services.stateManager->agentProjectController());
    if (!projectID || !controller)
        return std::nullopt;
    const auto conversationID = controller->conversation().currentConversationID(*projectID);
    if (!conversationID)
        return std::nullopt;
    return controller->conversation().modelFamily(*projectID, *conversationID);
}

std::string FeedbackForm::composedDescription() const
{
    // An empty appended text is treated like a missing one, so the description does not end in a
    // stray blank line. The description itself goes untrimmed; trimming serves only the checks and
    // the title.
    if (m_options.appendedDescription && !m_options.appendedDescription->empty())
        return m_description->value() + "\n\n" + *m_options.appendedDescription;
    return m_description->value();
}

std::optional<FeedbackImage> FeedbackForm::feedbackImage(const PhotoAttachment& attachment)
{
    // Works on a downscaled copy, so the attachment in the report is left as it was.
    PhotoAttachment copy = attachment.downscaledCopy();
    if (const auto mediaType = imageMediaType(copy.contentType))
        return FeedbackImage { *mediaType, std::move(copy.data) };
    // Another type goes as PNG of its picture, or of the attachment's own image.
    std::optional<QImage> image = imageFromData(copy.data, attachmentAllocationLimitMegabytes);
    // The attachment's own image is the fallback when the copy's bytes cannot be decoded.
    if (!image && !attachment.nsImage.isNull())
        image = attachment.nsImage;
    if (!image)
        return std::nullopt;
    auto png = pngData(*image);
    if (!png)
        return std::nullopt;
    return FeedbackImage { ImageMediaType::png, std::move(*png) };
}

std::string FeedbackForm::runtimeText(const InstalledRuntime& runtime)
{
    return runtime.displayName() + " (" + runtime.build + ")";
}

// Has two paths: a classic project is answered at once from its live connection, while a local
// agent project is counted in the background and fills in the number later.
void FeedbackForm::countLinesOfCode()
{
    if (!m_options.projectReference)
        return;
    const ProjectReference reference = *m_options.projectReference;
    if (const auto classic = reference.classicProjectID()) {
        // Without a state manager, a state or a connection the classic count is 0, which shows as
        // "0 Lines" and not as still counting.
        const auto state = m_services.stateManager ? m_services.stateManager->state(OpenProject::existing(reference)) : nullptr;
        const auto& retained = state ? state->socketConnection.value() : std::nullopt;
        m_linesOfCode = retained && retained->connection ? static_cast<std::int64_t>(retained->connection->codeLineCount()) : 0;
        refresh();
        return;
    }
    // A project on another host has no folder here to count.
    const auto projectID = reference.localAgentProjectID();
    if (!projectID)
        return;
    // Assigning to m_counter replaces the handle of an earlier count, so the form holds one at a
    // time.
    m_counter = TaskHandle(this, [this, id = *projectID](std::stop_token stop) { return countAgentLines(this, id, std::move(stop)); });
}

Task<> FeedbackForm::countAgentLines(FeedbackForm* form, AgentProjectID projectID, std::stop_token stop)
{
    // No folder for projects counts nothing.
    const std::optional<std::filesystem::path> folder = ProjectStorage::projectURL(projectID);
    // Named rather than a temporary in the await, which g++ 12 destroys twice.
    auto count = [folder] { return folder ? swiftLineCount(*folder) : 0; };
    // The folder walk reads whole files and could stall the window, so it runs off the main
    // thread; the lambda owns its copy of the path.
    const std::int64_t lines = co_await runInBackground(std::move(count), std::move(stop));
    // The handle is the form's: it is still there when this resumes.
    form->m_linesOfCode = lines;
    form->refresh();
}

// An unknown id changes nothing. The shelf is given the whole remaining list again, so it matches
// what a later submit sends. Submit does not depend on the attachments, so no refresh() is needed.
void FeedbackForm::removeAttachment(const std::string& id)
{
    const auto found
        = std::find_if(m_imageAttachments.begin(), m_imageAttachments.end(), [&](const PhotoAttachment& a) { return a.id == id; });
    if (found == m_imageAttachments.end())
        return;
    m_imageAttachments.erase(found);
    if (m_shelf)
        m_shelf->setAttachments(shelfItems(m_imageAttachments));
}

// Takes the attachments as they are now, after removals, and reads the switches at the moment of
// submitting, not when the form was opened.
FeedbackForm::Report FeedbackForm::report() const
{
    Report report;
    report.title = feedbackTitle();
    report.description = composedDescription();
    report.attachments = m_imageAttachments;
    report.projectReference = m_options.projectReference;
    for (const auto& framework : m_options.requestedFrameworks)
        report.requestedFrameworks.push_back(framework.name);
    if (const auto family = currentModelFamily())
        report.model = AIModel::displayName(*family);
    const auto defaults = m_services.defaults ? m_services.defaults : UserDefaults::standard();
    // A switch that was never set is reported as off.
    report.byosClaudeCode = ClaudeCodeBringYourOwnKeySetting::read(*defaults).value_or(false);
    report.byosCodex = CodexBringYourOwnKeySetting::read(*defaults).value_or(false);
    return report;
}

void FeedbackForm::submit()
{
    // Repeats the button's condition because submit() is public and can be called without the
    // button. Without a session it returns before changing any state.
    if (!canSubmit() || m_isSubmitting || !m_services.session)
        return;
    // Set before the refresh so that the button is disabled during the send, and a second call
    // stops at the check above.
    m_isSubmitting = true;
    refresh();
    // Not tied to the sheet: a send that started runs to its end even when the sheet is closed.
    detach(send(QPointer<FeedbackForm>(this), m_services.session, report()), Logger("app.vorlix.vorlix", "FeedbackForm"));
}

// Static, with its parameters taken by value: the coroutine outlives the call that starts it, so
// it must not lean on `this` or on references to the caller's data. The form is touched only at
// the end, through the QPointer.
Task<> FeedbackForm::send(QPointer<FeedbackForm> form, VorlixClient::Session* session, Report report)
{
    const auto xcode = co_await DeveloperDirectory::xcodeVersion(false);
    std::optional<std::string> xcodeVersion;
    if (xcode)
        xcodeVersion = xcode->description();
    std::optional<std::vector<std::string>> runtimes;
    try {
        const auto installed = co_await SimulatorRuntimes::fetchInstalledRuntimes();
        // Created only after the fetch has succeeded. An empty list therefore means that no
        // runtimes are installed, and none means that they could not be read.
        runtimes.emplace();
        for (const auto& runtime : installed)
            runtimes->push_back(runtimeText(runtime));
    } catch (const Error&) {
        // The report goes without the list.
    }
    std::vector<FeedbackImage> images;
    for (const auto& attachment : report.attachments) {
        // A screenshot that cannot be converted is left out; the report still goes with the
        // others.
        if (auto image = feedbackImage(attachment))
            images.push_back(std::move(*image));
    }
    bool succeeded = true;
    try {
        co_await session->submitFeedback(report.title, report.description, std::move(images), report.projectReference, {},
            report.requestedFrameworks, xcodeVersion, runtimes, report.model, report.byosClaudeCode, report.byosCodex);
    } catch (const Error&) {
        // Neither shown nor logged: the alert says it failed, and the report is the user's own.
        succeeded = false;
    }
    // The user may have closed the sheet during one of the awaits above. The QPointer is null once
    // the form is destroyed, and the result is then dropped.
    if (form)
        form->sendEnded(succeeded);
}

void FeedbackForm::sendEnded(bool succeeded)
{
    // On success m_isSubmitting stays set, so the accepted form cannot send the same report twice.
    if (succeeded) {
        accept();
        return;
    }
    // Cleared before the refresh, which would otherwise leave Submit disabled. The text and
    // screenshots are still in place for another try.
    m_isSubmitting = false;
    refresh();
    showFailure();
}

void FeedbackForm::showFailure()
{
    // A form that was closed but not destroyed still gets the result; it raises no alert on its
    // own.
    if (!isVisible())
        return;
    m_alert = makeAlert(this,
        AlertContent { .windowTitle = QStringLiteral("Failed to Send Feedback"),
            .text = QStringLiteral("Failed to Send Feedback"),
            .informativeText =
                QStringLiteral("Please try again later. If the problem persists, contact us at %1.").arg(QStringLiteral(VORLIX_SUPPORT_EMAIL)),
            .buttons = { QMessageBox::Ok },
            .lifetime = AlertContent::Lifetime::deletedOnClose })
                  .box;
    // The box deletes itself when closed, so the pointer is cleared then; otherwise alert() would
    // return a dangling one.
    connect(m_alert, &QObject::destroyed, this, [this] { m_alert = nullptr; });
    // open() returns at once, unlike exec(), so the coroutine that led here can finish while the
    // alert is up.
    m_alert->open();
}

// Derives the widgets' state from the members alone, so it can be called at any time and as often
// as needed. Code that changes m_isSubmitting or m_linesOfCode and wants it seen calls this
// afterwards.
void FeedbackForm::refresh()
{
    m_submit->setEnabled(canSubmit() && !m_isSubmitting);
    if (m_lines) {
        // Either the busy indicator or the number is shown: no value means still counting, while 0
        // is a finished count.
        m_counting->setVisible(!m_linesOfCode);
        m_lines->setVisible(m_linesOfCode.has_value());
        if (m_linesOfCode)
            m_lines->setText(QLocale().toString(static_cast<qlonglong>(*m_linesOfCode)) + QStringLiteral(" Lines"));
    }
}

} // namespace vorlix

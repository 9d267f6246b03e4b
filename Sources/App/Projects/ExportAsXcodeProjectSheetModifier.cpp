/*
 * Runs an Xcode export as a chain of asynchronous steps. setProjectReference() starts
 * loadDocument(), which hands its document to present(); the chosen path starts write(), and
 * panelClosed() then clears the run's state and calls onFinished. A load that fails does this
 * clearing in loadDocument() itself. The user can pick another project, or the host can go, while
 * a step waits, so the resumed steps first check that the object still exists and that their
 * reference or document is still the current one.
 */
#include "App/Projects/ExportAsXcodeProjectSheetModifier.h"

#include "App/Kit/OKAlert.h"
#include "App/Projects/XcodeProjectFileDocument.h"
#include "UIShared/Views/Alert.h"
#include "Base/Async/Background.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "UIShared/Files/DialogFolder.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace vorlix {

ExportAsXcodeProjectSheetModifier::ChooseDestination ExportAsXcodeProjectSheetModifier::savePanel()
{
    return [](QWidget* host, const std::string& defaultName, std::function<void(std::optional<std::filesystem::path>)> chosen) {
        // The desktop's own panel (through its portal where one runs); the name typed there is
        // the new folder's.
        auto* panel = new QFileDialog(host, QStringLiteral("Export as Xcode Project"));
        panel->setObjectName(QStringLiteral("xcode-export-panel"));
        panel->setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile accepts a name that does not exist yet, which is the usual case for a new
        // folder.
        panel->setFileMode(QFileDialog::AnyFile);
        panel->setDirectory(dialogStartFolder());
        panel->selectFile(QString::fromStdString(defaultName));
        panel->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(panel, &QFileDialog::finished, panel, [panel, chosen](int result) {
            const QStringList files = panel->selectedFiles();
            // An accepted panel with no file in it is answered like a cancelled one, so front() is
            // never called on an empty list.
            if (result != QDialog::Accepted || files.isEmpty())
                chosen(std::nullopt);
            else
                chosen(std::filesystem::path(files.front().toStdString()));
        });
        // open() returns at once; the answer comes later through finished, and the panel then
        // deletes itself.
        panel->open();
    };
}

ExportAsXcodeProjectSheetModifier::ExportAsXcodeProjectSheetModifier(Services services, QWidget* host)
    : QObject(host)
    , m_services(std::move(services))
    , m_host(host)
{
    if (!m_services.chooseDestination)
        m_services.chooseDestination = savePanel();
}

ExportAsXcodeProjectSheetModifier::~ExportAsXcodeProjectSheetModifier()
{
    // The runs are dropped before the message boxes, so that neither goes on to use an object that
    // is being destroyed.
    m_task.reset();
    m_writeTask.reset();
    // The QPointer is null if the box has already been deleted, for example with its host, and
    // deleting null does nothing.
    delete m_alert.data();
    delete m_doneNote.data();
}

void ExportAsXcodeProjectSheetModifier::setProjectReference(std::optional<ProjectReference> reference)
{
    // Setting the reference of the export in progress again does not restart it. This is also why
    // the reference is cleared when an export ends: otherwise the same project could not be
    // exported a second time.
    if (reference == m_projectReference)
        return;
    m_projectReference = std::move(reference);
    // A run for an earlier reference is dropped with its result.
    m_task.reset();
    if (!m_projectReference) {
        // Without the document, an answer from a panel still open no longer matches and is
        // ignored, and so is the result of a write still running.
        m_document.reset();
        return;
    }
    m_task = std::make_unique<TaskHandle>(this, [self = QPointer(this), reference = *m_projectReference](std::stop_token stop) {
        return loadDocument(self, reference, std::move(stop));
    });
}

Task<> ExportAsXcodeProjectSheetModifier::loadDocument(
    QPointer<ExportAsXcodeProjectSheetModifier> self, ProjectReference reference, std::stop_token stop)
{
    std::shared_ptr<XcodeProjectFileDocument> document;
    std::exception_ptr failure;
    try {
        VorlixClient::Session* session = self->m_services.session ? self->m_services.session() : nullptr;
        if (!session)
            throw GenericError("Not signed in");
        auto connection = self->m_services.socketConnection ? self->m_services.socketConnection() : nullptr;
        document = co_await XcodeProjectFileDocument::load(reference, *session, std::move(connection), stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // The wait may have outlived the modifier, been stopped, or been overtaken by another
    // reference; in each case the result, good or bad, is dropped without a word.
    if (!self || stop.stop_requested() || self->m_projectReference != reference)
        co_return;
    if (failure) {
        if (isCancellation(failure))
            co_return;
        self->m_exportError = displayDescription(failure);
        self->m_document.reset();
        // Cleared before onFinished is called, so that the callback finds no export in progress
        // and can set a new one.
        self->m_projectReference.reset();
        self->showFailure();
        if (self->onFinished)
            self->onFinished();
        co_return;
    }
    self->m_document = std::move(document);
    self->present();
}

void ExportAsXcodeProjectSheetModifier::present()
{
    const std::string name = m_document ? m_document->defaultFilename : "Project";
    m_services.chooseDestination(m_host, name, [self = QPointer(this), document = m_document](std::optional<std::filesystem::path> chosen) {
        // Compares the pointers, not the contents: a second load of the same project makes another
        // document, and the earlier panel's answer does not apply to it.
        if (!self || self->m_document != document)
            return;
        if (!chosen) {
            self->panelClosed(std::nullopt);
            return;
        }
        // The loading run may be the caller: it is left to end on its own.
        self->m_writeTask = std::make_unique<TaskHandle>(self.data(),
            [self, document, target = *chosen](std::stop_token stop) { return write(self, document, target, std::move(stop)); });
    });
}

Task<> ExportAsXcodeProjectSheetModifier::write(QPointer<ExportAsXcodeProjectSheetModifier> self,
    std::shared_ptr<XcodeProjectFileDocument> document, std::filesystem::path target, std::stop_token stop)
{
    std::optional<std::string> failure;
    // The document is this run's alone until it comes back.
    auto work = [document, target] { document->exportTo(target); };
    try {
        co_await runInBackground(std::move(work), stop);
    } catch (...) {
        // A cancelled write is no failure to report: it leaves here without reaching panelClosed()
        // or an alert.
        if (isCancellation(std::current_exception()))
            throw;
        // The document's own generationError is preferred, as the text of the caught exception is
        // only the fallback.
        failure = document->generationError ? *document->generationError : displayDescription(std::current_exception());
    }
    if (!self || self->m_document != document)
        co_return;
    self->panelClosed(failure);
    // The panel closed before the writing began: without a word the user cannot tell whether,
    // or when, the folder is there.
    if (!failure)
        self->showDone(target);
}

void ExportAsXcodeProjectSheetModifier::panelClosed(std::optional<std::string> failure)
{
    if (failure)
        m_exportError = std::move(failure);
    m_document.reset();
    m_projectReference.reset();
    // Tests the stored error rather than the argument, so one the user has not dismissed yet
    // counts too.
    if (m_exportError)
        showFailure();
    if (onFinished)
        onFinished();
}

void ExportAsXcodeProjectSheetModifier::showFailure()
{
    if (!m_host)
        return;
    // One alert serves repeated failures: while it is still open, a new failure only replaces its
    // text. Closing it forgets the error and the pointer, and the next failure makes a new alert.
    if (!m_alert) {
        m_alert = makeOKAlert(m_host, QStringLiteral("xcode-export-failure"), QString::fromUtf8(failureTitle), [self = QPointer(this)] {
            if (!self)
                return;
            self->m_exportError.reset();
            self->m_alert = nullptr;
        });
    }
    m_alert->setInformativeText(QString::fromStdString(m_exportError.value_or(std::string())));
    if (!m_alert->isVisible())
        m_alert->open();
}

void ExportAsXcodeProjectSheetModifier::showDone(const std::filesystem::path& written)
{
    if (!m_host)
        return;
    // At most one note is kept; a later export replaces the note of an earlier one still open.
    delete m_doneNote.data();
    // For /work/apps/Weather the folder is "Weather" and the place "/work/apps", so the note reads
    // “Weather” is in /work/apps.
    const QString folder = QString::fromStdString(written.filename().string());
    const QString place = QString::fromStdString(written.parent_path().string());
    // The two-argument arg() fills both places in one pass, so a "%2" within the folder's name
    // stays as typed. Plain text keeps markup in a name or path from being interpreted.
    m_doneNote = makeAlert(m_host,
        AlertContent { .objectName = QStringLiteral("xcode-export-done"),
            .icon = QMessageBox::Information,
            .text = QStringLiteral("Exported as Xcode Project"),
            .informativeText = QStringLiteral("\u201C%1\u201D is in %2.").arg(folder, place),
            .textFormat = AlertContent::TextFormat::plain,
            .accessibleName = QStringLiteral("Exported as Xcode Project"),
            .buttons = { { QStringLiteral("OK"), QMessageBox::AcceptRole } },
            .defaultButton = 0,
            .escapeButton = 0,
            .modality = Qt::WindowModal,
            .lifetime = AlertContent::Lifetime::deletedOnClose })
                     .box;
    m_doneNote->open();
}

} // namespace vorlix

#include "App/Deploy/ExistingAccount.h"

#include "App/Deploy/AppStoreConnectSite.h"
#include "App/Deploy/DeployState.h"
#include "App/Deploy/DeployViewParts.h"
#include "Base/Async/Background.h"
#include "Base/Async/Detach.h"
#include "Base/Text/Text.h"
#include "Base/Text/UTF8.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "UIShared/Controls/StandardButtons.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Files/DialogFolder.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <fstream>

namespace vorlix {

namespace {

constexpr std::size_t issuerIDLength = 36;
constexpr int stepSymbolSize = 22;
constexpr int markSize = 16;
constexpr int issuerFieldWidth = 340;

// Not a read failure of its own: the file was never a key.
struct KeyFileTooLarge : std::exception {
    const char* what() const noexcept override { return "key file too large"; }
};

Data readKeyFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open the key file");
    // Checked on what is open, so a file swapped after the choice is judged as it is read.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        throw std::runtime_error("cannot size the key file");
    if (static_cast<std::size_t>(size) > ExistingAccount::maximumKeyFileSize)
        throw KeyFileTooLarge();
    in.seekg(0);
    Data bytes(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size))
        throw std::runtime_error("cannot read the key file");
    // Nothing more may follow what was sized.
    if (in.peek() != std::char_traits<char>::eof())
        throw KeyFileTooLarge();
    return bytes;
}

void addDivider(QVBoxLayout* column, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
}

void addStep(QVBoxLayout* column, QWidget* parent, int number, const QString& title, const QString& richText)
{
    column->addWidget(
        DeployViewParts::symbol(QString::number(number) + QStringLiteral(".circle.fill"), stepSymbolSize, Theme::Role::Accent, parent));
    column->addWidget(DeployViewParts::headline(title, parent));
    auto* text = DeployViewParts::text(richText, Theme::Role::SecondaryText, parent, true);
    text->setFont(Theme::current().font(Theme::TypeSize::Callout));
    column->addWidget(text);
}

void defaultChooseKeyFile(QWidget* parent, std::function<void(ExistingAccount::ImportResult)> chosen)
{
    auto* dialog = new QFileDialog(parent, QStringLiteral("Import Key"), dialogStartFolder());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({ QStringLiteral("Private Key (*.p8)"), QStringLiteral("Plain Text (*.txt *.text)") });
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [chosen, answered](const QStringList& files) {
        *answered = true;
        ExistingAccount::ImportResult result;
        for (const QString& file : files)
            result.files.emplace_back(file.toStdString());
        chosen(std::move(result));
    });
    // Closed without a choice: an empty list, which changes nothing.
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [chosen, answered] {
        if (!std::exchange(*answered, true))
            chosen({});
    });
    dialog->open();
}

} // namespace

ExistingAccount::ExistingAccount(Environment environment, QWidget* parent) : QDialog(parent), m_environment(std::move(environment))
{
    if (!m_environment.chooseKeyFile)
        m_environment.chooseKeyFile = &defaultChooseKeyFile;
    setObjectName(QStringLiteral("existing-account"));
    setWindowTitle(QStringLiteral("Developer Account"));
    setAccessibleName(windowTitle());
    const Theme theme = Theme::current();

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(Theme::compact);
    column->setContentsMargins(Theme::wide, Theme::wide, Theme::wide, Theme::wide);

    addStep(column, content, 1, QStringLiteral("Open App Store Connect"),
        QStringLiteral("Navigate to <i>Users &amp; Access</i> → <i>Integrations</i> → <i>App Store Connect API</i> → <i>Team Keys</i>."));
    m_openSite = DeployViewParts::linkButton(QStringLiteral("Open App Store Connect "), QStringLiteral("arrow.up.right"), content);
    m_openSite->setObjectName(QStringLiteral("open-app-store-connect"));
    column->addWidget(m_openSite, 0, Qt::AlignLeft);
    addDivider(column, content);
    addStep(column, content, 2, QStringLiteral("Generate an API Key"),
        QStringLiteral("Click the <b>+</b> button to generate an API key. Name it <i>Vorlix</i>, for Access choose <i>Admin</i>, then "
                       "click Generate."));
    addDivider(column, content);
    addStep(column, content, 3, QStringLiteral("Download & Import the API Key into Vorlix"),
        QStringLiteral(
            "Click the Download button for that key. Once the download finishes, click Import Key below and choose the .p8 file from "
            "your downloads."));
    auto* importRow = new QHBoxLayout;
    m_importButton = DeployViewParts::linkButton(QStringLiteral("Import Key "), QStringLiteral("square.and.arrow.down"), content);
    m_importButton->setObjectName(QStringLiteral("import-key"));
    importRow->addWidget(m_importButton);
    m_keyFileMark = new QLabel(content);
    m_keyFileMark->setObjectName(QStringLiteral("key-file-status"));
    importRow->addWidget(m_keyFileMark);
    importRow->addStretch(1);
    column->addLayout(importRow);
    addDivider(column, content);
    addStep(column, content, 4, QStringLiteral("Copy Issuer ID and paste it below"),
        QStringLiteral("In App Store Connect, click the Copy button next to the Issuer ID from App Store Connect, and paste it below."));
    auto* issuerRow = new QHBoxLayout;
    m_issuerField = new QLineEdit(content);
    m_issuerField->setObjectName(QStringLiteral("issuer-id"));
    m_issuerField->setAccessibleName(QStringLiteral("Issuer ID"));
    m_issuerField->setPlaceholderText(QStringLiteral("Issuer ID"));
    m_issuerField->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_issuerField->setFixedWidth(issuerFieldWidth);
    issuerRow->addWidget(m_issuerField);
    m_issuerMark = DeployViewParts::symbol(QStringLiteral("checkmark.circle.fill"), markSize, Theme::Role::Success, content);
    m_issuerMark->setObjectName(QStringLiteral("issuer-id-status"));
    issuerRow->addWidget(m_issuerMark);
    issuerRow->addStretch(1);
    column->addLayout(issuerRow);
    m_errorLine = DeployViewParts::text({}, Theme::Role::Failure, content);
    m_errorLine->setObjectName(QStringLiteral("setup-error"));
    m_errorLine->setFont(theme.font(Theme::TypeSize::Footnote));
    column->addWidget(m_errorLine);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto* toolbar = new QHBoxLayout;
    auto* trouble = DeployViewParts::text(QStringLiteral("Having trouble?"), Theme::Role::SecondaryText, this);
    trouble->setWordWrap(false);
    trouble->setFont(theme.font(Theme::TypeSize::Callout));
    toolbar->addWidget(trouble);
    m_emailSupport = DeployViewParts::linkButton(QStringLiteral("Email Support"), {}, this);
    m_emailSupport->setObjectName(QStringLiteral("email-support"));
    m_emailSupport->setFont(theme.font(Theme::TypeSize::Callout));
    toolbar->addSpacing(Theme::tight);
    toolbar->addWidget(m_emailSupport);
    toolbar->addStretch(1);
    auto* cancel = new CancelButton([this] { reject(); }, this);
    cancel->setObjectName(QStringLiteral("cancel"));
    toolbar->addWidget(cancel);
    m_setUpButton = new QPushButton(QStringLiteral("Set Up"), this);
    m_setUpButton->setObjectName(QStringLiteral("set-up"));
    m_setUpButton->setDefault(true);
    toolbar->addWidget(m_setUpButton);
    outer->addLayout(toolbar);

    DeployState& state = *m_environment.deployState;
    m_issuerField->setText(QString::fromStdString(state.issuerID()));
    connect(m_issuerField, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_environment.deployState->setIssuerID(text.toStdString()); });
    connect(m_importButton, &QPushButton::clicked, this, [this] { chooseKeyFile(); });
    connect(m_setUpButton, &QPushButton::clicked, this, [this] { setUp(); });
    connect(m_openSite, &QPushButton::clicked, this, [this] {
        if (m_environment.openURL)
            m_environment.openURL(AppStoreConnectSite::page(QStringLiteral("/access/integrations/api")));
    });
    connect(m_emailSupport, &QPushButton::clicked, this, [this] {
        if (auto url = emailSupportURL(); url && m_environment.openURL)
            m_environment.openURL(*url);
    });
    m_stateWatch = state.changes().observe([this](const auto&) { refresh(); });
    resize(520, 640);
    refresh();
}

ExistingAccount::~ExistingAccount() = default;

std::optional<QUrl> ExistingAccount::emailSupportURL()
{
    const QString text = QStringLiteral("mailto:") + QString::fromUtf8(VorlixClient::supportEmailAddress())
        + QStringLiteral("?subject=Help with Developer Account Setup&body=I'm having trouble setting up my Developer Account.\n");
    // The characters a query may hold stay as they are; spaces, the line feed and the rest are
    // encoded.
    const QByteArray encoded = QUrl::toPercentEncoding(text, "!$&'()*+,-./:;=?@_~");
    const QUrl url(QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool ExistingAccount::canSetUp() const
{
    const DeployState& state = *m_environment.deployState;
    return graphemeCount(state.issuerID()) == issuerIDLength && state.p8FileData().has_value() && state.keyID().has_value()
        && !m_isSettingUp;
}

QString ExistingAccount::keyFileStatus() const
{
    return m_keyFileStatus;
}

bool ExistingAccount::showsIssuerMark() const
{
    return !m_issuerMark->isHidden();
}

void ExistingAccount::refresh()
{
    const DeployState& state = *m_environment.deployState;
    const QString issuer = QString::fromStdString(state.issuerID());
    if (m_issuerField->text() != issuer)
        m_issuerField->setText(issuer);
    m_issuerMark->setVisible(graphemeCount(state.issuerID()) == issuerIDLength);
    const QString status = !state.p8FileData() ? QString()
        : state.keyID()                        ? QStringLiteral("checkmark.circle.fill")
                                               : QStringLiteral("xmark.circle.fill");
    if (status != m_keyFileStatus) {
        m_keyFileStatus = status;
        const Theme theme = Theme::current();
        if (status.isEmpty()) {
            m_keyFileMark->clear();
        } else {
            const QColor color = theme.color(state.keyID() ? Theme::Role::Success : Theme::Role::Failure);
            m_keyFileMark->setPixmap(symbolPixmap(status, markSize, color, devicePixelRatioF()));
        }
        m_keyFileMark->setAccessibleName(status);
    }
    m_keyFileMark->setVisible(!status.isEmpty());
    m_errorLine->setText(m_setupError ? QString::fromStdString(*m_setupError) : QString());
    m_errorLine->setVisible(m_setupError.has_value());
    m_setUpButton->setText(m_isSettingUp ? QStringLiteral("Setting Up…") : QStringLiteral("Set Up"));
    m_setUpButton->setEnabled(canSetUp());
}

void ExistingAccount::setSetupError(std::optional<std::string> error)
{
    m_setupError = std::move(error);
    refresh();
}

void ExistingAccount::chooseKeyFile()
{
    QPointer<ExistingAccount> self(this);
    m_environment.chooseKeyFile(this, [self](ImportResult result) {
        if (self)
            detach(self->importKeyFile(std::move(result)), self->m_logger);
    });
}

Task<> ExistingAccount::importKeyFile(ImportResult result, std::stop_token stop)
{
    if (result.error) {
        setSetupError("Import failed: " + displayDescription(result.error));
        co_return;
    }
    if (result.files.empty())
        co_return;
    // Linux has no security-scoped access to ask for: a file the user chose is readable as
    // their own files are, or not at all.
    const std::string name = result.files.front().filename().string();
    QPointer<ExistingAccount> self(this);
    DeployState* state = m_environment.deployState;
    // Failures stay on the worker: what the file held is the user's key, and only that it
    // could not be read is told.
    auto read = [file = result.files.front()]() -> std::optional<Data> {
        try {
            return readKeyFile(file);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    Task<std::optional<Data>> reading = runInBackground(std::move(read), stop);
    std::optional<Data> bytes = co_await std::move(reading);
    if (!bytes) {
        if (self) {
            self->m_logger.info("A chosen key file could not be read");
            self->setSetupError("Unable to read file");
        }
        co_return;
    }
    state->setP8FileData(std::move(bytes));
    state->setP8FileName(name);
}

void ExistingAccount::setUp()
{
    DeployState& state = *m_environment.deployState;
    const std::optional<std::string> keyID = state.keyID();
    const std::optional<Data>& bytes = state.p8FileData();
    if (!keyID || !bytes || !isWellFormedUTF8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
        setSetupError("Invalid key data");
        return;
    }
    m_isSettingUp = true;
    m_setupError.reset();
    refresh();
    detach(runSetUp(QPointer<ExistingAccount>(this), &state, m_environment.session, *keyID, state.issuerID(),
               std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size())),
        m_logger);
}

Task<> ExistingAccount::runSetUp(QPointer<ExistingAccount> self, DeployState* deployState, VorlixClient::Session* session,
    std::string keyID, std::string issuerID, std::string keyText)
{
    try {
        // The key's text lives in this call only: sent, then gone with it.
        AppStoreAccount account
            = co_await session->connectAppStoreAccount(std::move(keyID), std::move(issuerID), std::exchange(keyText, {}));
        deployState->setAppStoreAccount(std::move(account));
        // Registered: the service holds the key now, and nothing of it stays here.
        deployState->setP8FileData(std::nullopt);
        deployState->setP8FileName(std::nullopt);
        deployState->setIssuerID({});
        if (self) {
            self->accept();
            self->m_isSettingUp = false;
            self->refresh();
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self) {
            self->m_setupError = displayDescription(failure);
            self->m_isSettingUp = false;
            self->refresh();
        }
    }
}

} // namespace vorlix

#pragma once

#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "Base/Observation/Observable.h"
#include "Service/Session/VorlixClient.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorlix {

class DeployState;

// The manual way to connect the developer account: the user makes an API key on the App
// Store Connect site, imports its downloaded ".p8" file here, pastes the Issuer ID and sets
// up, which registers the key with the service and stores the linked account. The key's
// bytes, its file name and the Issuer ID live in the deploy state, so closing and reopening
// keeps them. Main thread.
class ExistingAccount : public QDialog {
public:
    // What the file chooser answers: the chosen files, or its failure.
    struct ImportResult {
        std::vector<std::filesystem::path> files;
        std::exception_ptr error;
    };
    using ChooseKeyFile = std::function<void(QWidget* parent, std::function<void(ImportResult)> chosen)>;

    struct Environment {
        VorlixClient::Session* session = nullptr;
        DeployState* deployState = nullptr;
        std::function<void(const QUrl&)> openURL {};
        // A file dialog for one ".p8" or text file when not set.
        ChooseKeyFile chooseKeyFile {};
    };

    // A key file is a few hundred bytes; anything this large is not one and is not read.
    static constexpr std::size_t maximumKeyFileSize = 64 * 1024;

    explicit ExistingAccount(Environment environment, QWidget* parent = nullptr);
    ~ExistingAccount() override;

    bool canSetUp() const;
    bool isSettingUp() const { return m_isSettingUp; }
    const std::optional<std::string>& setupError() const { return m_setupError; }

    // Shows the file chooser; its answer goes to importKeyFile.
    void chooseKeyFile();
    // Reads the chosen file off the main thread into the deploy state; ends once it has.
    Task<> importKeyFile(ImportResult result, std::stop_token stop = {});
    // Registers the key with the service; the outcome is written even when the sheet has
    // closed meanwhile.
    void setUp();

    QLineEdit* issuerField() const { return m_issuerField; }
    QPushButton* importButton() const { return m_importButton; }
    QPushButton* setUpButton() const { return m_setUpButton; }
    QPushButton* emailSupportButton() const { return m_emailSupport; }
    QPushButton* openSiteButton() const { return m_openSite; }
    // The symbol beside the import button: "checkmark.circle.fill", "xmark.circle.fill" or none.
    QString keyFileStatus() const;
    bool showsIssuerMark() const;
    QLabel* errorLine() const { return m_errorLine; }

    // "mailto:" with the support address, the subject and the body, as one encoded address.
    static std::optional<QUrl> emailSupportURL();

private:
    void refresh();
    void setSetupError(std::optional<std::string> error);
    static Task<> runSetUp(QPointer<ExistingAccount> self, DeployState* deployState, VorlixClient::Session* session, std::string keyID,
        std::string issuerID, std::string keyText);

    Environment m_environment;
    bool m_isSettingUp = false;
    std::optional<std::string> m_setupError;
    QLineEdit* m_issuerField = nullptr;
    QPushButton* m_importButton = nullptr;
    QLabel* m_keyFileMark = nullptr;
    QLabel* m_issuerMark = nullptr;
    QLabel* m_errorLine = nullptr;
    QPushButton* m_setUpButton = nullptr;
    QPushButton* m_emailSupport = nullptr;
    QPushButton* m_openSite = nullptr;
    QString m_keyFileStatus;
    ObservableSubscription m_stateWatch;
    Logger m_logger { "app.vorlix.vorlix", "ExistingAccount" };
};

} // namespace vorlix

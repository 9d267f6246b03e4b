#include "App/Icons/CustomAppIconFile.h"

#include "Foundation/PropertyList/PropertyListFile.h"
#include "Graphics/Images/ImageData.h"
#include "XcodeProject/Assets/ZipArchive.h"
#include "UIShared/Views/Alert.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeDatabase>

#include <algorithm>
#include <cctype>

namespace vorlix::CustomAppIconFile {

namespace {

std::string lowercasedExtension(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

} // namespace

std::variant<AppIcon, AlertType> read(const std::filesystem::path& file)
{
    if (lowercasedExtension(file) == "icon") {
        // No size rule: the document is drawn at whatever size is asked.
        auto archive = zipArchiveData(file);
        if (!archive)
            return AlertType::unsupportedFile;
        return AppIcon::make(AppIcon::MediaType::iconComposer, *archive);
    }
    const auto bytes = readBoundedFile(file, largestFile);
    if (!bytes)
        return AlertType::unsupportedFile;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.string()), QMimeDatabase::MatchExtension);
    const auto mediaType = AppIcon::mediaTypeFor(type);
    if (!mediaType)
        return AlertType::unsupportedFile;
    // Decoded under the allocation limit: a small file may claim a huge picture.
    const auto image = imageFromData(*bytes);
    if (!image)
        return AlertType::unsupportedFile;
    // Pixels count, not points.
    if (image->width() != iconPixels || image->height() != iconPixels)
        return AlertType::invalidSize;
    return AppIcon::make(*mediaType, *bytes);
}

QString alertTitle(AlertType type)
{
    return type == AlertType::invalidSize ? QStringLiteral("Invalid Image Size") : QStringLiteral("Unsupported File Type");
}

QString alertMessage(AlertType type)
{
    return type == AlertType::invalidSize ? QStringLiteral("App icons must be exactly 1024\u00d71024 pixels.")
                                          : QStringLiteral("Please select a PNG, JPEG image, or Icon Composer file (.icon).");
}

QMessageBox* openAlert(AlertType type, QWidget* parent, std::function<void()> dismissed)
{
    const QString title = alertTitle(type);
    auto* alert = makeAlert(parent,
        AlertContent {
            .icon = QMessageBox::Warning, .windowTitle = title, .text = alertMessage(type), .accessibleName = title, .buttons = { QMessageBox::Ok } })
                      .box;
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, dismissed = std::move(dismissed)] {
        if (dismissed)
            dismissed();
        alert->deleteLater();
    });
    alert->open();
    return alert;
}

std::optional<std::filesystem::path> openPanel(QWidget* parent)
{
    QFileDialog dialog(parent, {}, QDir::homePath());
    dialog.setLabelText(QFileDialog::LookIn, "Select an app icon image (PNG, JPEG) or Icon Composer file (.icon)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    // What the message asks for is what the list shows first; any other file can still be
    // picked, and is then refused with the alert that says why.
    dialog.setNameFilters({ QStringLiteral("App Icons (*.png *.jpg *.jpeg *.icon)"), QStringLiteral("All Files (*)") });
    // Our own dialog, so an ".icon" document, a folder, can be taken whole when it is entered.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    std::optional<std::filesystem::path> chosen;
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, [&](const QString& folder) {
        if (folder.endsWith(".icon", Qt::CaseInsensitive)) {
            chosen = folder.toStdString();
            static_cast<QDialog&>(dialog).done(QDialog::Accepted);
        }
    });
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    if (chosen)
        return chosen;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.front().toStdString();
}

} // namespace vorlix::CustomAppIconFile

#pragma once

#include "Service/Records/AppIcon.h"

#include <QString>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>

class QMessageBox;
class QWidget;

namespace vorlix {

// The file a person picks to replace a project's drawn icon: a PNG or JPEG of exactly
// 1024 × 1024 pixels, or an Icon Composer ".icon" document (of any size). The same rule and
// alerts serve every settings sheet that takes a custom icon. Main thread.
namespace CustomAppIconFile {

enum class AlertType { invalidSize, unsupportedFile };

// A picture file larger than this is no app icon, and is not read whole.
inline constexpr std::size_t largestFile = 20 * 1024 * 1024;
inline constexpr int iconPixels = 1024;

// The icon the file makes, or why it makes none. The extension decides the kind (".icon" in
// any case is an Icon Composer document); the type of a picture comes from its extension as
// written, and its size is the decoded image's in pixels, whatever size in points it claims.
std::variant<AppIcon, AlertType> read(const std::filesystem::path& file);

QString alertTitle(AlertType type);
QString alertMessage(AlertType type);
// The alert for a refused file, open over `parent` until it is answered with "OK"; it deletes
// itself then, after calling `dismissed`.
QMessageBox* openAlert(AlertType type, QWidget* parent, std::function<void()> dismissed);

// The file dialog: one existing file, where an ".icon" document, a folder, is taken whole
// when it is entered. None when the person cancels.
std::optional<std::filesystem::path> openPanel(QWidget* parent);

} // namespace CustomAppIconFile

} // namespace vorlix

#pragma once

#include "Base/Async/TaskHandle.h"
#include "UIShared/Views/FilePreview.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace vorlix {

// A preview of one file: images and the first page of a PDF as pictures, text files as plain
// text, anything else as its icon and name with "Open With…", which hands the file to the
// desktop's default application. Loading happens off the main thread; showing the same path
// again loads nothing. Nothing is opened without that button. Main thread.
class FilePreviewWidget : public QWidget {
    Q_OBJECT
public:
    using Opener = std::function<void(const QUrl&)>;

    // `opener` opens a file URL for the user; by default the desktop's URL opener.
    explicit FilePreviewWidget(QWidget* parent = nullptr, Opener opener = {});
    ~FilePreviewWidget() override;

    void setFilePath(const std::filesystem::path& path);
    const std::optional<std::filesystem::path>& filePath() const { return m_path; }

    // What is shown, once loaded; absent while loading or before a path is set.
    const std::optional<FilePreview>& preview() const { return m_preview; }
    int loadCount() const { return m_loadCount; }

signals:
    void previewLoaded();

private:
    // Over copies, so nothing of the widget is touched after the wait unless it still exists.
    static Task<> load(QPointer<FilePreviewWidget> self, std::filesystem::path path, QSize size, std::stop_token stop);
    void show(FilePreview preview);

    Opener m_opener;
    std::optional<std::filesystem::path> m_path;
    std::optional<FilePreview> m_preview;
    int m_loadCount = 0;
    TaskHandle m_load;
    QStackedWidget* m_pages;
    QLabel* m_picture;
    QPlainTextEdit* m_text;
    QWidget* m_other;
    QLabel* m_otherIcon;
    QLabel* m_otherName;
    QPushButton* m_openWith;
};

} // namespace vorlix

/*
 * Shows one file on one of four stacked pages: blank, picture, text, or icon with name and button.
 * setFilePath() clears the old preview, turns to the blank page and starts load(), which reads the
 * file in the background and passes the result to show(). show() fills the page that fits the
 * preview's kind, stores the preview and emits previewLoaded().
 */
#include "UIShared/Views/FilePreviewWidget.h"

#include "Base/Async/Background.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vorlix {

FilePreviewWidget::FilePreviewWidget(QWidget* parent, Opener opener)
    : QWidget(parent)
    , m_opener(opener ? std::move(opener) : Opener([](const QUrl& url) { QDesktopServices::openUrl(url); }))
    , m_pages(new QStackedWidget(this))
    , m_picture(new QLabel)
    , m_text(new QPlainTextEdit)
    , m_other(new QWidget)
    , m_otherIcon(new QLabel)
    , m_otherName(new QLabel)
    , m_openWith(new QPushButton("Open With…"))
{
    setAccessibleName("Preview");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setAccessibleName("Preview picture");
    m_text->setReadOnly(true);
    m_text->setAccessibleName("Preview text");
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* otherLayout = new QVBoxLayout(m_other);
    otherLayout->addStretch(1);
    otherLayout->addWidget(m_otherIcon, 0, Qt::AlignHCenter);
    otherLayout->addWidget(m_otherName, 0, Qt::AlignHCenter);
    otherLayout->addWidget(m_openWith, 0, Qt::AlignHCenter);
    otherLayout->addStretch(1);
    m_otherName->setAccessibleName("File name");
    m_openWith->setAccessibleName("Open With…");
    // Must be added first: setFilePath() selects this blank page by its index, 0. The stack takes
    // ownership of the pages, which were made without a parent.
    m_pages->addWidget(new QWidget);
    m_pages->addWidget(m_picture);
    m_pages->addWidget(m_text);
    m_pages->addWidget(m_other);
    // Reads m_path at the click, so the button opens the latest path, even while its preview is
    // loading.
    connect(m_openWith, &QPushButton::clicked, this, [this] {
        if (m_path)
            m_opener(QUrl::fromLocalFile(QString::fromStdString(m_path->string())));
    });
}

FilePreviewWidget::~FilePreviewWidget() = default;

void FilePreviewWidget::setFilePath(const std::filesystem::path& path)
{
    // The same file again would only restart the preview.
    if (m_path == path)
        return;
    m_path = path;
    // Dropped before the load starts, so preview() does not give the former file's content under
    // the new path.
    m_preview.reset();
    m_pages->setCurrentIndex(0);
    ++m_loadCount;
    // In device pixels, from at least 512 logical ones a side: a 300x800 widget at ratio 2 asks
    // for 1024x1600. It is taken once per path, and a later resize does not load again.
    const QSize size = this->size().expandedTo(QSize(512, 512)) * devicePixelRatioF();
    QPointer<FilePreviewWidget> self(this);
    // The captures go on as by-value parameters, which the coroutine keeps in its own frame, so
    // load() does not depend on this closure staying alive.
    m_load = TaskHandle(this, [self, path, size](std::stop_token stop) { return load(self, path, size, std::move(stop)); });
}

Task<> FilePreviewWidget::load(QPointer<FilePreviewWidget> self, std::filesystem::path path, QSize size, std::stop_token stop)
{
    // Named, not a temporary inside the co_await: g++ 12 destroys such a temporary twice.
    auto read = [path, size] { return FilePreview::load(path, size); };
    auto preview = co_await runInBackground(std::move(read), stop);
    if (self)
        self->show(std::move(preview));
}

void FilePreviewWidget::show(FilePreview preview)
{
    const Theme theme = Theme::current();
    switch (preview.kind) {
    case FilePreview::Kind::Image:
    case FilePreview::Kind::PDF: {
        QPixmap pixmap = QPixmap::fromImage(preview.image);
        // The image was sized in device pixels; without the ratio, 1024 pixels at ratio 2 would
        // take up 1024 logical pixels instead of 512.
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        m_picture->setPixmap(pixmap);
        m_pages->setCurrentWidget(m_picture);
        break;
    }
    case FilePreview::Kind::Text:
        m_text->setPlainText(preview.text);
        m_pages->setCurrentWidget(m_text);
        break;
    case FilePreview::Kind::Other: {
        // The icon is null when the desktop's theme has none for this type, and the "doc" symbol
        // is drawn instead.
        const QIcon themed = QIcon::fromTheme(QMimeDatabase().mimeTypeForName(preview.mimeType).iconName());
        m_otherIcon->setPixmap(themed.isNull() ? symbolPixmap("doc", 64, theme.color(Theme::Role::SecondaryText), devicePixelRatioF()) : themed.pixmap(64));
        m_otherName->setText(preview.name);
        m_pages->setCurrentWidget(m_other);
        break;
    }
    }
    // Moved last, as the cases above read from it, and stored before the signal so that slots find
    // preview() filled.
    m_preview = std::move(preview);
    emit previewLoaded();
}

} // namespace vorlix

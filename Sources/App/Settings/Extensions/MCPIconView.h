#pragma once

#include "AI/Model/UserMCPServer.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/Data.h"
#include "Service/MCP/MCPRegistryEntry.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

class MCPIconLoader;

// The rounded tile with one letter that stands in for a server's icon.
class MonogramTile {
public:
    explicit MonogramTile(QString letter) : m_letter(std::move(letter)) { }
    const QString& letter() const { return m_letter; }
    // Fills the whole of `square`.
    void paint(QPainter& painter, const QRectF& square, const QPalette& palette) const;

private:
    QString m_letter;
};

// The square icon at the start of a server row: a monogram at once, the server's own icon once
// the shared loader has bytes that decode as an image. The download starts when the view is
// shown and stops when it is hidden. Main thread.
class MCPIconView : public QWidget {
public:
    // What the icon is for: an entry of the registry or a server the user has.
    using Source = std::variant<MCPRegistryEntry, UserMCPServer>;

    static constexpr double cornerRadius = 6;
    // An image whose decoded pixels would take more than this is no icon.
    static constexpr std::size_t maximumDecodedSize = std::size_t(16) * 1024 * 1024;

    MCPIconView(Source source, int size, MCPIconLoader& loader, QWidget* parent = nullptr);
    ~MCPIconView() override;

    const Source& source() const { return m_source; }
    const std::optional<Data>& data() const { return m_data; }
    bool showsImage() const { return m_image.has_value(); }
    bool isLoadingIcon() const { return !m_load.isFinished(); }
    // What the tile shows while there is no image.
    QString monogramLetter() const { return letterFor(displayName(m_source)); }

    // The registry name of an entry, the slug of a server.
    static std::string key(const Source& source);
    static std::string displayName(const Source& source);
    // The first character upper-cased, "?" for an empty name.
    static QString letterFor(const std::string& displayName);
    // None for bytes that are not an image or would decode past maximumDecodedSize.
    static std::optional<QImage> decodedImage(const Data& bytes);
    // The largest rectangle of the image's shape that fits the square, centred in it.
    static QRectF fittedRect(const QSizeF& imageSize, const QRectF& square);

    QSize sizeHint() const override { return { m_side, m_side }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startLoading();
    void setData(std::optional<Data> data);

    Source m_source;
    int m_side;
    MCPIconLoader& m_loader;
    std::optional<Data> m_data;
    std::optional<QImage> m_image;
    TaskHandle m_load;
    std::string m_loadingKey;
};

} // namespace vorlix

#pragma once

#include "ProjectProtocol/Records/AgentAppIcon.h"
#include "Base/Async/TaskHandle.h"
#include "Service/Records/AppIcon.h"
#include "Graphics/Icons/ComposedIcon.h"

#include <QImage>
#include <QWidget>

#include <optional>
#include <string>

class QPainter;

namespace vorlix {

// The three ways a project's icon is shown in a square: its picture fitted and clipped to the
// icon outline, the neutral outline while a picture is on its way, or an icon composed from a
// symbol and colours.
namespace IconPresentation {
void paintImage(QPainter& painter, const QRectF& square, const QImage& image);
void paintPlaceholder(QPainter& painter, const QRectF& square, const QPalette& palette);
ComposedIcon composed(const SymbolAppIconConfiguration& configuration, double size);
// The scale snapshots are drawn at: the primary screen's, or 2 without a screen.
double snapshotScale();
// An image of `side` points drawn by `paint` into a square at the origin, at snapshotScale().
QImage snapshot(double side, const std::function<void(QPainter&, const QRectF&)>& paint);
} // namespace IconPresentation

// An agent project's icon as the project client hands it over. An Icon Composer icon shows
// the renderer's disk preview at once when there is one, the placeholder otherwise, then the
// rendered picture; a project without an icon shows a white star on blue.
class AgentProjectIconView : public QWidget {
    Q_OBJECT
public:
    AgentProjectIconView(std::optional<AgentAppIcon> appIcon, double size, QWidget* parent = nullptr);
    ~AgentProjectIconView() override;

    void setAppIcon(std::optional<AgentAppIcon> appIcon);
    const std::optional<AgentAppIcon>& appIcon() const { return m_appIcon; }
    const std::optional<QImage>& iconComposerPreview() const { return m_iconComposerPreview; }
    bool isRendering() const { return m_isRendering; }

    // What restarts the render: a file's URL, an archive's length and a hash of its first 32
    // bytes (never its whole content), nothing for the rest.
    static std::optional<std::string> previewTaskID(const std::optional<AgentAppIcon>& appIcon);
    // The icon as a flat picture clipped to the outline; nothing when an Icon Composer icon
    // cannot be rendered.
    static Task<std::optional<QImage>> snapshotImage(std::optional<AgentAppIcon> appIcon, double size, std::stop_token stop = {});
    static void paintIcon(QPainter& painter, const QRectF& square, const std::optional<AgentAppIcon>& appIcon,
        const std::optional<QImage>& preview, const QPalette& palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startRender();

    std::optional<AgentAppIcon> m_appIcon;
    double m_size;
    std::optional<QImage> m_iconComposerPreview;
    std::optional<std::string> m_taskID;
    TaskHandle m_render;
    bool m_isRendering = false;
};

// A service icon record, or, without one (or with a picture that does not decode), the icon
// composed from the symbol configuration. Icon Composer records show as AgentProjectIconView
// shows them.
class AppIconView : public QWidget {
    Q_OBJECT
public:
    AppIconView(std::optional<AppIcon> appIcon, double size, SymbolAppIconConfiguration iconConfiguration, QWidget* parent = nullptr);
    ~AppIconView() override;

    void setAppIcon(std::optional<AppIcon> appIcon);
    void setIconConfiguration(SymbolAppIconConfiguration iconConfiguration);
    const std::optional<QImage>& iconComposerPreview() const { return m_iconComposerPreview; }

    static Task<std::optional<QImage>> snapshotImage(
        std::optional<AppIcon> appIcon, double size, SymbolAppIconConfiguration iconConfiguration, std::stop_token stop = {});
    static void paintIcon(QPainter& painter, const QRectF& square, const std::optional<AppIcon>& appIcon,
        const SymbolAppIconConfiguration& iconConfiguration, const std::optional<QImage>& preview, const QPalette& palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startRender();

    std::optional<AppIcon> m_appIcon;
    double m_size;
    SymbolAppIconConfiguration m_iconConfiguration;
    std::optional<QImage> m_iconComposerPreview;
    std::optional<std::string> m_taskID;
    TaskHandle m_render;
};

} // namespace vorlix

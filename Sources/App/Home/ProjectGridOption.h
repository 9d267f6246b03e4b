#pragma once

#include "App/Kit/Icon.h"
#include "App/Kit/ProjectListItem.h"
#include "Foundation/Platforms/SupportedPlatforms.h"

#include <QAbstractItemDelegate>
#include <QFont>
#include <QTextLayout>

#include <memory>
#include <unordered_map>
#include <vector>

namespace vorlix {

class AgentProjectController;
class ProjectStateManager;

// Draws a project's name line by line, at most two lines centred in the tile's width; a
// selected name gets a rounded highlight behind each line, 2 points larger than the line.
class NameRenderer {
public:
    NameRenderer(QString name, bool githubMark, const QFont& font, double width);

    int lineCount() const { return m_layout.lineCount(); }
    double height() const;
    // Behind each line, in the renderer's own coordinates.
    std::vector<QRectF> highlightRects() const;
    void paint(QPainter& painter, QPointF origin, bool isSelected, const QPalette& palette) const;

private:
    void layOut(double width);

    QString m_text;
    bool m_githubMark;
    QFont m_font;
    QTextLayout m_layout;
};

// The grid tile of one project: its icon above its name, and below that a classic project's
// last update or an agent project's platforms. A delegate of the grid's model that paints
// only what it is asked to; names and decoded icons are kept per entry until told to forget
// them. Main thread only.
class ProjectGridOption : public QAbstractItemDelegate {
public:
    static constexpr double tileWidth = 96;
    static constexpr double iconSide = 96;
    static constexpr double iconSpacing = 16;
    static constexpr double textSpacing = 4;

    explicit ProjectGridOption(QObject* parent = nullptr);
    ~ProjectGridOption() override;

    void setController(std::shared_ptr<AgentProjectController> controller) { m_controller = std::move(controller); }
    void setProjectStateManager(std::shared_ptr<ProjectStateManager> manager) { m_projectStateManager = std::move(manager); }

    // Every tile is this tall: two name lines and the secondary line, so rows never move.
    double tileHeight() const;
    void paintTile(QPainter& painter, QPointF origin, const ProjectListItem& item, bool isSelected, const QPalette& palette);
    const NameRenderer& nameRenderer(const ProjectListItem& item);

    // The icon of the entry is read again at the next paint.
    void forgetIcon(const ProjectListEntryID& id) { m_icons.forget(id); }
    void forgetRenderedIcon(const std::string& key) { m_icons.forgetRendered(key); }
    void forgetAll();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct CachedName {
        std::string name;
        bool githubMark = false;
        std::unique_ptr<NameRenderer> renderer;
    };

    double secondaryHeight() const;

    std::shared_ptr<AgentProjectController> m_controller;
    std::shared_ptr<ProjectStateManager> m_projectStateManager;
    Icon::Cache m_icons { iconSide };
    std::unordered_map<ProjectListEntryID, CachedName> m_names;
};

} // namespace vorlix

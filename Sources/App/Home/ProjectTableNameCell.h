#pragma once

#include "App/Kit/Icon.h"
#include "App/Kit/ProjectListItem.h"

#include <QAbstractItemDelegate>

#include <memory>

namespace vorlix {

class AgentProjectController;

// The first column of the project table: the project's icon, its name on one line and, for a
// project imported from GitHub, the GitHub mark, left-aligned across the whole cell. A delegate
// of the browser's entries model (ProjectItemsModel). Main thread only.
class ProjectTableNameCell : public QAbstractItemDelegate {
public:
    enum class ImageScale { small, medium, large };

    // 20 points at the small image scale, else 30.
    static double iconSide(ImageScale scale) { return scale == ImageScale::small ? 20 : 30; }

    ProjectTableNameCell(std::shared_ptr<AgentProjectController> controller, ImageScale scale, QObject* parent = nullptr);

    ImageScale imageScale() const { return m_scale; }
    void forgetIcon(const ProjectListEntryID& id) { m_icons.forget(id); }
    void forgetRenderedIcon(const std::string& key) { m_icons.forgetRendered(key); }

    void paintCell(QPainter& painter, const QRectF& cell, const ProjectListItem& item, const QPalette& palette);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::shared_ptr<AgentProjectController> m_controller;
    ImageScale m_scale;
    Icon::Cache m_icons;
};

} // namespace vorlix

#pragma once

#include "App/Home/ProjectListItem.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace vorlix {

// The browser's entries in display order, already filtered and sorted, as a list model that
// the grid lays out and its delegate paints. Main thread only.
class ProjectItemsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setProjects(std::vector<ProjectListItem> projects);
    const std::vector<ProjectListItem>& projects() const { return m_projects; }
    const ProjectListItem& item(int row) const { return m_projects.at(static_cast<std::size_t>(row)); }
    // The first row of the entry.
    std::optional<int> row(const ProjectListEntryID& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ProjectListItem> m_projects;
};

} // namespace vorlix

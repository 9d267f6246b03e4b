#pragma once

#include "App/Kit/ProjectListItem.h"

#include <QAbstractListModel>
#include <QStringList>

#include <optional>
#include <vector>

namespace vorlix {

// The browser's entries in display order, already filtered and sorted, as a list model that
// the grid lays out and its delegate paints; the table shows it in as many columns as it sets.
// Main thread only.
class ProjectItemsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setProjects(std::vector<ProjectListItem> projects);
    const std::vector<ProjectListItem>& projects() const { return m_projects; }
    const ProjectListItem& item(int row) const { return m_projects.at(static_cast<std::size_t>(row)); }
    // The first row of the entry.
    std::optional<int> row(const ProjectListEntryID& id) const;

    // One column per header.
    void setColumnHeaders(QStringList headers) { m_headers = std::move(headers); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ProjectListItem> m_projects;
    QStringList m_headers;
};

} // namespace vorlix

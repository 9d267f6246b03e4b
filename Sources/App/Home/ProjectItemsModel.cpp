/*
 * Holds the entries as a flat list that is replaced as a whole. The views take rows and headers
 * from here, while the entries are read through item() and not through data().
 */
#include "App/Home/ProjectItemsModel.h"

#include <algorithm>

namespace vorlix {

void ProjectItemsModel::setProjects(std::vector<ProjectListItem> projects)
{
    // The vector must change between these two calls, since views drop their indexes and read the
    // rows anew.
    beginResetModel();
    m_projects = std::move(projects);
    endResetModel();
}

std::optional<int> ProjectItemsModel::row(const ProjectListEntryID& id) const
{
    for (std::size_t i = 0; i < m_projects.size(); ++i) {
        if (m_projects[i].id() == id)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

int ProjectItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_projects.size());
}

int ProjectItemsModel::columnCount(const QModelIndex& parent) const
{
    // At least one column even without headers, so a view that sets none still has its entries to
    // show.
    return parent.isValid() ? 0 : std::max(1, static_cast<int>(m_headers.size()));
}

QVariant ProjectItemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractListModel::headerData(section, orientation, role);
}

QVariant ProjectItemsModel::data(const QModelIndex&, int) const
{
    // The delegate reads the entries themselves: names of agent projects come from the
    // controller, which the model does not hold.
    return {};
}

} // namespace vorlix

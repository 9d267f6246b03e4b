#include "App/Home/ProjectItemsModel.h"

namespace vorlix {

void ProjectItemsModel::setProjects(std::vector<ProjectListItem> projects)
{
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

QVariant ProjectItemsModel::data(const QModelIndex&, int) const
{
    // The delegate reads the entries themselves: names of agent projects come from the
    // controller, which the model does not hold.
    return {};
}

} // namespace vorlix

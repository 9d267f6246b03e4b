#pragma once

#include "ProjectClient/Records/ProjectFileNode.h"
#include "UIShared/Files/FileRowLabel.h"

#include <QColor>
#include <QString>

#include <string>

namespace vorlix {

// One row of the project file list: a symbol that tells the file's kind, tinted by kind and
// appearance, beside the node's display name, whose part matching the filter text is marked.
// With an empty filter text it is also the drag preview of a file row.
struct ProjectFileNodeLabel {
    // The icon's tint for a node in a given environment.
    struct IconStyle {
        ProjectFileNode file;
        QColor resolve(const FileRowEnvironment& environment) const;
    };

    ProjectFileNode file;
    std::string filterQuery;

    QString symbolName() const;
    QString displayName() const;
    FileRowLabel label() const;
};

} // namespace vorlix

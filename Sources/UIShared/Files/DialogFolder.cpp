/*
 * Chooses a starting folder for file dialogs, taking the platform's Documents path only if it is
 * an existing directory.
 */
#include "UIShared/Files/DialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vorlix {

QString dialogStartFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

} // namespace vorlix

/*
 * Looks for the manual page on disk, first beside the program and then in Qt's generic data
 * folders.
 */
#include "app/Manual.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/ProgramFolder.h"

namespace pixtrimmo {

std::string InstalledManual() {
    const QString page = QStringLiteral("doc/pixtrimmo/pixtrimmo.html");
    // The path is joined without a separator, so ExecutableFolder() must end with '/'.
    const QString beside =
        QDir(QString::fromStdString(ExecutableFolder()) + QStringLiteral("../share"))
            .filePath(page);
    if (QFileInfo(beside).isFile())
        return QDir::cleanPath(beside).toStdString();
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation, page).toStdString();
}

} // namespace pixtrimmo

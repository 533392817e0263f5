/*
 * Shows Qt's standard dialogs over the active window and turns their answers into plain strings. A
 * message box or folder choice asked for by another thread is passed to the window's thread, and
 * the caller waits there for the result. Paths go through QFile's name coding in both directions,
 * captions through UTF-8.
 */
#include "app/QtDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

#include "platform/PrintableText.h"

namespace pixtrimmo {

namespace {

/// True in a thread other than the window's (a run's): dialogs are shown in
/// the window's thread while the caller waits.
bool OutsideWindowThread() {
    // Without an application object the answer is false, as there is no window thread to hand over
    // to.
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() != app->thread();
}

} // namespace

void QtDialogs::messageBox(const std::string& text) {
    if (OutsideWindowThread()) {
        // The second call runs in the window's thread and takes the direct way below. Capturing by
        // reference works because this thread blocks until the call is done; from the window's own
        // thread such a blocking call would deadlock.
        QMetaObject::invokeMethod(
            qApp, [this, &text] { messageBox(text); }, Qt::BlockingQueuedConnection);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                    QString::fromStdString(PrintableText(DisplayText(text))), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

std::optional<std::string> QtDialogs::chooseFolder(const std::string& caption,
                                                   const std::string& startFolder) {
    if (OutsideWindowThread()) {
        std::optional<std::string> chosen;
        QMetaObject::invokeMethod(
            qApp, [&] { chosen = chooseFolder(caption, startFolder); },
            Qt::BlockingQueuedConnection);
        return chosen;
    }
    const QString folder = QFileDialog::getExistingDirectory(
        QApplication::activeWindow(), QString::fromStdString(caption),
        QFile::decodeName(startFolder.c_str()), QFileDialog::ShowDirsOnly);
    // Qt returns an empty name when the user cancels.
    if (folder.isEmpty())
        return std::nullopt;
    return QFile::encodeName(folder).toStdString(); // the name as the file system has it
}

std::optional<std::string> QtDialogs::chooseSaveFile(const std::string& caption,
                                                     const std::string& suggested) {
    const QString file =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), QString::fromStdString(caption),
                                     QFile::decodeName(suggested.c_str()));
    if (file.isEmpty())
        return std::nullopt;
    return QFile::encodeName(file).toStdString();
}

} // namespace pixtrimmo

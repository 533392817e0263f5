#include <QApplication>

#include "Main.h"
#include "QtDialogs.h"
#include "QtMessageTarget.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pixtrimmo"));
    QtMessageTarget::InstallQtMessagePump();
    QtDialogs dialogs;
    InstallDialogs(&dialogs);

    TMainForm form;
    form.show();
    const int rc = app.exec();
    InstallDialogs(nullptr);
    return rc;
}

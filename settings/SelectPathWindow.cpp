/*
 * Edits the favourite folders of a combo box in a modal dialog. FormCreate copies the combo box's
 * entries into the list, the two buttons change that list and the enabled states, and FormClose
 * puts the list back into the combo box when the dialog ends. PathWindow points to the open
 * dialog, which lets ShowPathWindow bring it to the front instead of opening a second one.
 */
#include "SelectPathWindow.h"

#include <algorithm>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "BrowseForFolder.h"
#include "DbgMsg.h"
#include "FileSystem.h"

// Set by the constructor and reset by FormClose or the destructor; it does not own the dialog,
// which ShowPathWindow releases.
TPathWindow* PathWindow = nullptr;

namespace {
// The settings file also stores three folders (FolderKeys), so a larger number here needs a larger
// one there, or the additional folders are not saved.
constexpr int MaxFolders = 3;

// Names the control and gives it its bounds in the window.
template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}
} // namespace

// Accepts absolute paths with a single leading slash: "/" and "/home/a" pass, while "", "a/b" and
// "//server/share" do not.
bool IsLocalFolderPath(const std::string& folder) {
    return !folder.empty() && folder[0] == '/' && (folder.size() == 1 || folder[1] != '/');
}

TPathWindow::TPathWindow(QWidget* owner, QComboBox* comboBoxPath)
    : QDialog(owner), comboBoxPath_(comboBoxPath) {
    setObjectName("PathWindow");
    setWindowTitle("Verzeichnis-Liste bearbeiten");
    setFixedSize(373, 209);
    setSizeGripEnabled(false);

    Bevel1 = place(new QFrame(this), "Bevel1", 16, 16, 345, 145);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    LabelDescription = new QLabel("Verzeichnis - Liste", this);
    LabelDescription->setObjectName("LabelDescription");
    LabelDescription->move(24, 24);
    LabelDescription->adjustSize();
    PathListBox = place(new QListWidget(this), "PathListBox", 24, 40, 321, 81);
    PathListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    AddPathButton = place(new QPushButton("neues Verzeichnis hinzufügen", this), "AddPathButton",
                          24, 128, 161, 22);
    DeletePathButton = place(new QPushButton("Verzeichnis entfernen", this), "DeletePathButton",
                             192, 128, 153, 22);
    Button1 = place(new QPushButton("OK", this), "Button1", 16, 176, 345, 25);
    Button1->setDefault(true);

    connect(AddPathButton, &QPushButton::clicked, this, &TPathWindow::AddPathButtonClick);
    connect(DeletePathButton, &QPushButton::clicked, this, &TPathWindow::DeletePathButtonClick);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    PathWindow = this;
    FormCreate();
}

// Covers a dialog destroyed without passing through done; the comparison keeps a pointer to
// another dialog intact.
TPathWindow::~TPathWindow() {
    if (PathWindow == this)
        PathWindow = nullptr;
}

void TPathWindow::FormCreate() {
    const int n = std::min(comboBoxPath_->count(), MaxFolders);
    for (int i = 0; i < n; ++i) {
        const QString folder = comboBoxPath_->itemText(i);
        // A folder that does not exist at this moment is left out, and since FormClose writes back
        // only the list, it also disappears from the combo box.
        if (!folder.isEmpty() && DirectoryExists(folder.toStdString()))
            PathListBox->addItem(folder);
    }
    if (PathListBox->count() == MaxFolders)
        AddPathButton->setEnabled(false);
}

void TPathWindow::AddPathButtonClick() {
    if (PathListBox->count() >= MaxFolders)
        return;
    std::string folder;
    BrowseForFolder(folder);
    if (folder.empty() || !IsLocalFolderPath(folder))
        return;
    const QString entry = QString::fromStdString(folder);
    // Entries are compared as exact text, so "/a" and "/a/" count as two folders.
    const int known = std::min(PathListBox->count(), MaxFolders);
    for (int i = 0; i < known; ++i)
        if (PathListBox->item(i)->text() == entry)
            return;
    PathListBox->addItem(entry);
    if (PathListBox->count() == MaxFolders)
        AddPathButton->setEnabled(false);
    if (PathListBox->count() >= 1)
        DeletePathButton->setEnabled(true);
    comboBoxPath_->setEnabled(true);
}

void TPathWindow::DeletePathButtonClick() {
    // With nothing selected only the message is issued; the button states below are still brought
    // up to date.
    const QList<QListWidgetItem*> selected = PathListBox->selectedItems();
    if (selected.isEmpty())
        DbgMsg("TPathWindow.DeletePathButtonClick() - PathListBox.Items.Delete", 144);
    else
        delete PathListBox->takeItem(PathListBox->row(selected.front()));
    if (PathListBox->count() < MaxFolders)
        AddPathButton->setEnabled(true);
    // An empty list leaves nothing to remove here and nothing to choose in the main window; adding
    // a folder enables both controls again.
    if (PathListBox->count() == 0) {
        DeletePathButton->setEnabled(false);
        comboBoxPath_->setEnabled(false);
    }
}

// QDialog's accept and reject both end here, so OK, Escape and closing the window all keep the
// changes; the dialog has no way to discard them.
void TPathWindow::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TPathWindow::FormClose() {
    comboBoxPath_->clear();
    comboBoxPath_->clearEditText();
    // Read after the combo box is cleared, which is possible because the list holds its own copies
    // of the texts.
    const int n = std::min(PathListBox->count(), MaxFolders);
    for (int i = 0; i < n; ++i)
        comboBoxPath_->addItem(PathListBox->item(i)->text());
    comboBoxPath_->setCurrentIndex(-1); // appending selected the first item
    if (PathWindow == this)
        PathWindow = nullptr;
}

void ShowPathWindow(QWidget* owner, QComboBox* comboBoxPath) {
    if (PathWindow) {
        PathWindow->raise();
        PathWindow->activateWindow();
        return;
    }
    auto* window = new TPathWindow(owner, comboBoxPath);
    window->exec();
    // exec has returned, so done has already reset PathWindow; deleteLater frees the dialog once
    // control is back in the event loop.
    window->deleteLater();
}

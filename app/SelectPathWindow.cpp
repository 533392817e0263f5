/*
 * Lets the user edit a short list of folders that lives in a combo box of the owner window. The
 * constructor builds the controls and copies the combo box's entries into the list; the buttons
 * then change the list, and done() writes it back. In between, the combo box's items stay as they
 * were, but its enabled state follows the list at once. The global PathWindow marks the open
 * editor, so that ShowPathWindow() raises it instead of opening a second one.
 */
#include "app/SelectPathWindow.h"

#include <algorithm>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "app/Accelerators.h"
#include "app/BrowseForFolder.h"
#include "diagnostics/DbgMsg.h"
#include "platform/FileSystem.h"

namespace pixtrimmo {

TPathWindow* PathWindow = nullptr;

namespace {
constexpr int MaxFolders = 3;

// Names the control and gives it its bounds in the window.
template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}
} // namespace

bool IsLocalFolderPath(const std::string& folder) {
    return !folder.empty() && folder[0] == '/' && (folder.size() == 1 || folder[1] != '/');
}

TPathWindow::TPathWindow(QWidget* owner, QComboBox* comboBoxPath, const Captions& captions)
    : QDialog(owner), comboBoxPath_(comboBoxPath), folderDialogTitle_(captions.FolderDialogTitle) {
    const auto q = [](const std::string& text) { return QString::fromStdString(text); };
    setObjectName("PathWindow");
    if (owner)
        setFont(owner->font()); // the main window's narrow face
    setWindowTitle(q(captions.PathWindowTitle));
    setFixedSize(373, 209);
    setSizeGripEnabled(false);

    Bevel1 = place(new QFrame(this), "Bevel1", 16, 16, 345, 145);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    LabelDescription =
        place(new QLabel(q(captions.LabelDescription), this), "LabelDescription", 24, 22, 321, 16);
    PathListBox = place(new QListWidget(this), "PathListBox", 24, 40, 321, 81);
    PathListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    const QStringList buttons = WithAccelerators(
        {q(captions.AddPathButton), q(captions.DeletePathButton), q(captions.PathWindowOK)});
    AddPathButton = new QPushButton(buttons[0], this);
    AddPathButton->setObjectName("AddPathButton");
    DeletePathButton = new QPushButton(buttons[1], this);
    DeletePathButton->setObjectName("DeletePathButton");
    // The two buttons share the row below the list, each as wide as its
    // caption needs and at least as designed (161 and 153).
    const auto needed = [](const QPushButton* button, int designed) {
        // The '&' only marks the accelerator key and isn't drawn, so it must not count towards the
        // width.
        const QString shown = QString(button->text()).remove('&');
        return std::max(designed, button->fontMetrics().horizontalAdvance(shown) + 16);
    };
    const int gap = 7;
    const int addWidth = needed(AddPathButton, 161);
    const int deleteWidth = needed(DeletePathButton, 153);
    const int spare = 321 - gap - addWidth - deleteWidth;
    // The designed widths and the gap fill the 321 pixels exactly, so spare is at most 0. Captions
    // that need more shrink both buttons in proportion: needs of 200 and 180 give a spare of -66,
    // the first button gets 200 - 34 = 166 and the second the remaining 148.
    const int addFinal =
        spare >= 0 ? addWidth + spare / 2 : addWidth + spare * addWidth / (addWidth + deleteWidth);
    AddPathButton->setGeometry(24, 126, addFinal, 26);
    DeletePathButton->setGeometry(24 + addFinal + gap, 126, 321 - gap - addFinal, 26);
    Button1 = place(new QPushButton(buttons[2], this), "Button1", 16, 176, 345, 25);
    Button1->setDefault(true);

    connect(AddPathButton, &QPushButton::clicked, this, &TPathWindow::AddPathButtonClick);
    connect(DeletePathButton, &QPushButton::clicked, this, &TPathWindow::DeletePathButtonClick);
    connect(PathListBox, &QListWidget::itemSelectionChanged, this,
            &TPathWindow::UpdateDeleteButton);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    PathWindow = this;
    // Comes last because it fills the list and switches the buttons, which must exist by then.
    FormCreate();
}

TPathWindow::~TPathWindow() {
    // A newer editor may be registered by the time this one is deleted, and its pointer must
    // survive.
    if (PathWindow == this)
        PathWindow = nullptr;
}

// Looks at the first three entries only and skips folders that don't exist; a fourth entry does
// not move up into a free place. What is left out here is also gone from the combo box after
// closing, as FormClose() rewrites it from the list.
void TPathWindow::FormCreate() {
    const int n = std::min(comboBoxPath_->count(), MaxFolders);
    for (int i = 0; i < n; ++i) {
        const QString folder = comboBoxPath_->itemText(i);
        if (!folder.isEmpty() && DirectoryExists(folder.toStdString()))
            PathListBox->addItem(folder);
    }
    if (PathListBox->count() == MaxFolders)
        AddPathButton->setEnabled(false);
    UpdateDeleteButton();
}

void TPathWindow::UpdateDeleteButton() {
    DeletePathButton->setEnabled(!PathListBox->selectedItems().isEmpty());
}

void TPathWindow::AddPathButtonClick() {
    if (PathListBox->count() >= MaxFolders)
        return;
    std::string folder;
    BrowseForFolder(folder, folderDialogTitle_);
    // An empty folder means that none was chosen.
    if (folder.empty() || !IsLocalFolderPath(folder))
        return;
    const QString entry = QString::fromStdString(folder);
    const int known = std::min(PathListBox->count(), MaxFolders);
    // Duplicates are found by exact text, so "/a" and "/a/" count as two folders.
    for (int i = 0; i < known; ++i)
        if (PathListBox->item(i)->text() == entry)
            return;
    PathListBox->addItem(entry);
    if (PathListBox->count() == MaxFolders)
        AddPathButton->setEnabled(false);
    UpdateDeleteButton();
    comboBoxPath_->setEnabled(true);
}

void TPathWindow::DeletePathButtonClick() {
    const QList<QListWidgetItem*> selected = PathListBox->selectedItems();
    if (selected.isEmpty())
        DbgMsg("TPathWindow.DeletePathButtonClick() - PathListBox.Items.Delete", 144);
    else
        delete PathListBox->takeItem(PathListBox->row(selected.front()));
    if (PathListBox->count() < MaxFolders)
        AddPathButton->setEnabled(true);
    UpdateDeleteButton();
    // With no folder left there is nothing to pick; adding one enables the combo box again.
    if (PathListBox->count() == 0)
        comboBoxPath_->setEnabled(false);
}

void TPathWindow::done(int result) {
    // Runs before the base class ends the dialog, so the combo box is already up to date when
    // exec() returns.
    FormClose();
    QDialog::done(result);
}

void TPathWindow::FormClose() {
    comboBoxPath_->clear();
    comboBoxPath_->clearEditText();
    const int n = std::min(PathListBox->count(), MaxFolders);
    for (int i = 0; i < n; ++i)
        comboBoxPath_->addItem(PathListBox->item(i)->text());
    comboBoxPath_->setCurrentIndex(-1); // appending selected the first item
    if (PathWindow == this)
        PathWindow = nullptr;
}

void ShowPathWindow(QWidget* owner, QComboBox* comboBoxPath, const Captions& captions) {
    if (PathWindow) {
        PathWindow->raise();
        PathWindow->activateWindow();
        return;
    }
    auto* window = new TPathWindow(owner, comboBoxPath, captions);
    window->exec();
    // Deletion waits for the event loop, so events still under way for the window can finish
    // first.
    window->deleteLater();
}

} // namespace pixtrimmo

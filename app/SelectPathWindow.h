#pragma once

#include <string>

#include <QDialog>

#include "settings/Captions.h"

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

namespace pixtrimmo {

// Binding: in list mode the main window's ButtonPathClick calls
// ShowPathWindow(this, ComboBoxPath). The editor reads the combo box's items
// when it opens and hands the edited list back into it when it closes
// (clear, then append), so ComboBoxPathSelect belongs on the combo box's
// `activated` signal, which programmatic changes do not raise.

/// True for a folder the editor takes: an absolute local path; network
/// locations ("//host/...", "smb://...") are refused.
bool IsLocalFolderPath(const std::string& folder);

/// The editor of the favourite source folders (at most three).
class TPathWindow : public QDialog {
    Q_OBJECT
public:
    /// Creates the editor from the items of `comboBoxPath` (FormCreate),
    /// with the texts of the window's language.
    TPathWindow(QWidget* owner, QComboBox* comboBoxPath,
                const Captions& captions = DefaultCaptions());
    ~TPathWindow() override;

    void AddPathButtonClick();
    void DeletePathButtonClick();

    /// Closing by OK, the close box or Escape hands the list back (FormClose).
    void done(int result) override;

    QFrame* Bevel1;
    QLabel* LabelDescription;
    QListWidget* PathListBox;
    QPushButton* AddPathButton;
    QPushButton* DeletePathButton;
    QPushButton* Button1;

private:
    void FormCreate();
    void FormClose();
    /// Remove works on the selected entry: enabled only while there is one.
    void UpdateDeleteButton();

    QComboBox* comboBoxPath_;
    std::string folderDialogTitle_;
};

/// The open editor, or null; set on creation, cleared when it closes.
extern TPathWindow* PathWindow;

/// Opens the editor modally (or brings the open one to the front) and
/// returns when it has closed.
void ShowPathWindow(QWidget* owner, QComboBox* comboBoxPath,
                    const Captions& captions = DefaultCaptions());

} // namespace pixtrimmo

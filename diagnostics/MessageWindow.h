#pragma once

#include <cstdint>
#include <string>

#include <QDialog>

#include "diagnostics/RunLog.h"

class QPlainTextEdit;
class QPushButton;

namespace pixtrimmo {

/// The log window: shows the run log at the end of a run and saves it to
/// "LogFile.txt" in the program folder. At most one per main window, which
/// owns it; created on first need.
class TMessageForm : public QDialog {
    Q_OBJECT
public:
    /// The log window of `owner`, created on first need. `errorLogLines` is
    /// the owner's run log; the window reads it and OK empties it.
    static TMessageForm& Instance(QWidget* owner, ErrorLogLines& errorLogLines);
    /// The log window of `owner` if it exists, else null.
    static TMessageForm* Existing(QWidget* owner);

    TMessageForm(ErrorLogLines& errorLogLines, QWidget* owner);
    ~TMessageForm() override;

    /// The texts of the window in the program's language: the title and the
    /// two buttons' captions (with their accelerators).
    void SetCaptions(const QString& title, const QString& okButton, const QString& saveButton);

    /// End of an interactive run: shows the run log (the memo shows the list,
    /// replacing what it showed before) or hides the window when the list
    /// holds fewer than two entries. Failures are reported with DbgMsg.
    void ShowRunLog();

    // Event handlers.
    void FormResize();
    void OKbuttonClick();
    void SaveLogButtonClick();
    /// Escape; like the title bar's close button, it dismisses the window as OK does.
    void reject() override;
    /// An unattended run's progress: `fileNumber` from 1, a `total` of 0 at its end.
    void WMprogress(int fileNumber, int total);
    /// The file the unattended run converts.
    void WMcurrentFile(const std::string& path);
    const std::string& CurrentFileName() const { return currentFileName_; }

    QPlainTextEdit* ErrorLogMemo = nullptr;
    QPushButton* OKbutton = nullptr;
    QPushButton* SaveLogButton = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void dismiss();
    void fitButtons();
    void showListInMemo();
    void showCentred();
    void setSize(int width, int height);

    ErrorLogLines& errorLogLines_;
    std::string currentFileName_;
    bool placed_ = false;
    QSize laidOutSize_;
};

} // namespace pixtrimmo

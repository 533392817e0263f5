#pragma once

#include <cstdint>
#include <string>

#include <QDialog>

#include "diagnostics/RunLog.h"
#include "platform/WindowMessages.h"

class QPlainTextEdit;
class QPushButton;
class QtMessageTarget;

/// The name of the file that the engine reported last (WM_CURRENTFILE).
/// Both the main window's and the log window's handlers store into it.
extern std::string CurrentFileName;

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

    /// The handle to give the engine when this window shows a run's progress.
    WindowHandle Handle();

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
    void WMprogress(std::uintptr_t fileNumber, std::intptr_t total);
    void WMcurrentFile(std::uintptr_t wParam, const std::string& text);

    QPlainTextEdit* ErrorLogMemo = nullptr;
    QPushButton* OKbutton = nullptr;
    QPushButton* SaveLogButton = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void dispatch(const WindowMessage& message);
    void dismiss();
    void fitButtons();
    void showListInMemo();
    void showCentred();
    void setSize(int width, int height);

    ErrorLogLines& errorLogLines_;
    QtMessageTarget* target_ = nullptr;
    bool placed_ = false;
    QSize laidOutSize_;
};

/// Called by the main window's progress handler when a run has ended: creates
/// the log window of `owner` if needed and runs its ShowRunLog.
void ShowRunLog(QWidget* owner, ErrorLogLines& errorLogLines);

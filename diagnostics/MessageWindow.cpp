/*
 * Shows a run's log lines in a modeless window where they can be read, saved and dismissed.
 * ShowRunLog presents the log with an OK button, while WMprogress opens the window at the first
 * file of an unattended run and fills or hides it at the end. Whether the OK button is hidden
 * decides what closing does: with the button the log is cleared, without it the window just hides.
 * Children are placed by hand in FormResize, reached through setSize or a resize event.
 */
#include "diagnostics/MessageWindow.h"

#include <algorithm>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QStandardPaths>

#include "diagnostics/DbgMsg.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryFile.h"
#include "platform/PrintableText.h"

namespace pixtrimmo {

namespace {
constexpr int kDesignWidth = 276;
constexpr int kDesignHeight = 116;
constexpr int kRunLogWidth = 653;
constexpr int kUnattendedWidth = 553;
constexpr int kLogHeight = 211;
constexpr int kDismissedWidth = 353;

/// The memo's lines as the file holds them: each line followed by CR LF.
std::vector<std::uint8_t> LinesWithCrLf(const QString& text) {
    // "a\nb\n" splits into "a", "b" and an empty string, which is dropped, so the file gets two
    // lines. An empty memo gives an empty file.
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // a final line break ends the last line, it opens none
    std::string out;
    for (const QString& line : lines)
        out += line.toStdString() + "\r\n";
    return {out.begin(), out.end()};
}
} // namespace

TMessageForm& TMessageForm::Instance(QWidget* owner, ErrorLogLines& errorLogLines) {
    // An owner's existing form is reused, and errorLogLines is then ignored. A new form becomes
    // the owner's child, which Qt deletes along with it; without an owner each call makes a new
    // form.
    if (TMessageForm* form = Existing(owner))
        return *form;
    return *new TMessageForm(errorLogLines, owner);
}

TMessageForm* TMessageForm::Existing(QWidget* owner) {
    return owner ? owner->findChild<TMessageForm*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

TMessageForm::TMessageForm(ErrorLogLines& errorLogLines, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      errorLogLines_(errorLogLines) {
    setObjectName("MessageForm");
    setWindowTitle("Logfile Window");
    setModal(false);
    setMinimumHeight(32);

    ErrorLogMemo = new QPlainTextEdit(this);
    ErrorLogMemo->setObjectName("ErrorLogMemo");
    ErrorLogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    ErrorLogMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ErrorLogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ErrorLogMemo->setGeometry(6, 6, 263, 90);

    OKbutton = new QPushButton("OK", this);
    OKbutton->setObjectName("OKbutton");
    OKbutton->setGeometry(115, 102, 41, 15);
    // Auto-default buttons of a QDialog react to Enter; switching that off keeps the key from
    // dismissing or saving the log.
    OKbutton->setAutoDefault(false);
    OKbutton->hide();

    SaveLogButton = new QPushButton("Save this Log", this);
    SaveLogButton->setObjectName("SaveLogButton");
    SaveLogButton->setGeometry(173, 102, 77, 15);
    SaveLogButton->setAutoDefault(false);

    fitButtons();

    setTabOrder(ErrorLogMemo, OKbutton);
    setTabOrder(OKbutton, SaveLogButton);

    connect(OKbutton, &QPushButton::clicked, this, &TMessageForm::OKbuttonClick);
    connect(SaveLogButton, &QPushButton::clicked, this, &TMessageForm::SaveLogButtonClick);

    // The design size; the layout runs only when the size changes later.
    resize(kDesignWidth, kDesignHeight);
    // Noting the size here makes resizeEvent ignore an event for the design size, so the positions
    // set above remain.
    laidOutSize_ = size();
}

TMessageForm::~TMessageForm() = default;

void TMessageForm::SetCaptions(const QString& title, const QString& okButton,
                               const QString& saveButton) {
    setWindowTitle(title);
    OKbutton->setText(okButton);
    SaveLogButton->setText(saveButton);
    fitButtons(); // placed by the next layout
}

// Tall enough for the face's text, and as wide as the captions need (at
// least the design widths).
void TMessageForm::fitButtons() {
    const std::pair<QPushButton*, int> buttons[] = {{OKbutton, 41}, {SaveLogButton, 77}};
    for (const auto& [button, designWidth] : buttons) {
        // The & that marks a mnemonic is not drawn, so it is left out of the measured text.
        const QString shown = QString(button->text()).remove('&');
        // The 16 pixels are room around the text: a caption 90 wide needs 106 and exceeds 77,
        // while one 20 wide needs 36 and OK stays at 41.
        button->resize(std::max(designWidth, button->fontMetrics().horizontalAdvance(shown) + 16),
                       24);
    }
}

void TMessageForm::showListInMemo() {
    std::string text;
    // Entries are joined with nothing between them, so line breaks have to come from the entries
    // themselves.
    for (const std::string& entry : errorLogLines_)
        text += entry;
    ErrorLogMemo->setPlainText(QString::fromStdString(PrintableText(DisplayText(text))));
}

void TMessageForm::showCentred() {
    // Centring happens once, so a window the user has moved stays where it was put when it is
    // shown again.
    if (!placed_) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        placed_ = true;
    }
    show();
}

void TMessageForm::ShowRunLog() {
    try {
        // A log of no or one entry is not presented, and a window still open from before is
        // hidden; the lines themselves stay.
        if (errorLogLines_.size() < 2) {
            hide();
            return;
        }
        showListInMemo();
        // With the OK button shown, Escape and the close button clear the log from now on.
        OKbutton->show();
        setSize(kRunLogWidth, kLogHeight);
        showCentred();
    } catch (const std::exception&) {
        DbgMsg("TMainForm.WMprogress()", 614);
    }
}

void TMessageForm::FormResize() {
    const int w = width();
    const int h = height();
    // At 653 by 211 with an OK button of 41 by 24, OK lands at 306, 183 and the save button at 306
    // + 41 + 19 = 366. The memo ends at 4 + 167 = 171, above both.
    const int okLeft = (w - OKbutton->width()) / 2;
    const int top = h - OKbutton->height() - 4;
    OKbutton->move(okLeft, top);
    // Beside the OK button, from its right edge on.
    SaveLogButton->move(okLeft + OKbutton->width() + 19, top);
    ErrorLogMemo->setGeometry(4, 4, w - 18, h - 44);
    // WMprogress hides the memo while files are being worked on; the layout is what brings it
    // back.
    ErrorLogMemo->show();
    laidOutSize_ = size();
}

void TMessageForm::setSize(int w, int h) {
    // A hidden window gets its resize event only when shown: lay out now.
    resize(w, h);
    FormResize();
}

// Drops the shown text and the log lines together, so a log not saved before this is gone. The
// window shrinks in width but keeps its height.
void TMessageForm::OKbuttonClick() {
    hide();
    ErrorLogMemo->clear();
    errorLogLines_.clear();
    setSize(kDismissedWidth, height());
}

void TMessageForm::SaveLogButtonClick() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A documents folder that is unset or does not exist is replaced by the home folder, so the
    // suggested path starts in a usable place.
    if (documents.isEmpty() || !QDir(documents).exists())
        documents = QDir::homePath();
    QString caption = SaveLogButton->text();
    // Removes each & not followed by another: "&Save" becomes "Save" and "A && B" becomes "A & B",
    // as the button shows it.
    caption.remove(QRegularExpression("&(?!&)"));
    const std::optional<std::string> chosen = Dialogs().chooseSaveFile(
        caption.toStdString(), QFile::encodeName(documents + "/LogFile.txt").toStdString());
    if (!chosen)
        return;
    const std::string& path = *chosen;
    try {
        // What is saved is the memo's text, already made printable, and not the raw log lines.
        WriteFileAtomically(path, LinesWithCrLf(ErrorLogMemo->toPlainText()));
    } catch (const std::runtime_error& e) {
        ShowMessage("The log could not be saved to " + path + "\r\r" + e.what());
    }
}

void TMessageForm::WMprogress(int fileNumber, int total) {
    if (fileNumber == 1) {
        OKbutton->hide();
        ErrorLogMemo->hide();
        showCentred();
        // Lets the window be painted before the run goes on. Other waiting events are handled here
        // too, so the window may be dismissed during this call.
        QCoreApplication::processEvents();
    }
    if (total == 0) {
        if (errorLogLines_.empty()) {
            hide();
        } else {
            showListInMemo();
            setSize(kUnattendedWidth, kLogHeight);
            QCoreApplication::processEvents();
        }
    }
}

void TMessageForm::WMcurrentFile(const std::string& path) {
    currentFileName_ = path;
}

void TMessageForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A size already laid out by setSize needs no second pass; a size the user drags to differs
    // and is laid out here.
    if (event->size() != laidOutSize_)
        FormResize();
}

void TMessageForm::reject() {
    dismiss();
}

void TMessageForm::closeEvent(QCloseEvent* event) {
    // Ignoring the event stops Qt from closing the window itself, which leaves the choice between
    // hiding and clearing to dismiss.
    event->ignore();
    dismiss();
}

// Escape and the title bar's close button do what OK does. While an
// unattended run shows its progress (no OK button yet) they only hide the
// window and the run log stays.
void TMessageForm::dismiss() {
    // isHidden tells whether the button itself was hidden; isVisible would also be false whenever
    // the window around it is not shown.
    if (OKbutton->isHidden())
        hide();
    else
        OKbuttonClick();
}

} // namespace pixtrimmo

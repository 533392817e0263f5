/*
 * Drives the main window: its controls fill Model_, and the two run buttons turn Model_ into a
 * request for a conversion. FormCreate reads the command line and the stored settings; the first
 * show event then adds language, start folder, a possible unattended run and the final layout. A
 * run lives in ActiveRun_ from RunEngine to RunEnded, and its events pass through InOrder so that
 * they are handled one after another. Closing and stop signals look at ActiveRun_ and, while it is
 * set, cancel and wait for RunEnded. Captions_ and Status_ are kept so that texts can be made
 * again in another language.
 */
#include "engine/ConversionRun.h"
#include "app/Main.h"
#include "app/MainModel.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include "app/Accelerators.h"
#include "app/BrowseForFolder.h"
#include "rename/CameraRenamer.h"
#include "app/CommandLine.h"
#include "app/Manual.h"
#include "settings/ContactAddresses.h"
#include "app/Controls.h"
#include "diagnostics/DbgMsg.h"
#include "diagnostics/MessageWindow.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "settings/LanguageFiles.h"
#include "engine/run/MorePic.h"
#include "platform/ProgramFolder.h"
#include "platform/StopSignals.h"
#include "app/WindowRun.h"
#include "engine/run/RunModes.h"
#include "engine/run/RunHelpers.h"
#include "engine/run/RunTypes.h"
#include "app/SelectPathWindow.h"
#include "app/TabOrder.h"
#include "settings/SettingsFile.h"
#include "app/UnattendedRun.h"
#include "settings/LanguageChoice.h"

namespace pixtrimmo {

namespace {
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
std::string S(const QString& text) {
    return text.toStdString();
}

// Throws where MainModel::WholeNumber returns nothing, so that a handler under RunEventHandler
// ends with a message to the user.
int ReadWholeNumber(const QString& text) {
    const std::optional<int> value = MainModel::WholeNumber(S(text));
    if (!value)
        throw std::invalid_argument("'" + text.toStdString() + "' is not a valid integer value");
    return *value;
}
} // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    // With the customize hint Qt adds no buttons by itself; minimize and maximize are left out of
    // this list, so the window has neither.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint);
    setAcceptDrops(true);
    // The order matters. ConnectHandlers needs the controls of BuildForm, FormCreate needs the
    // handlers because the stored settings take effect partly through them, and NameControls needs
    // the run buttons that FormCreate makes.
    BuildForm();
    ConnectHandlers();
    FormCreate();
    NameControls();
}

TMainForm::~TMainForm() = default;

std::string TMainForm::VersionDateText() {
    const QDate date =
        QDate::fromString(QStringLiteral("2021/05/06"), QStringLiteral("yyyy/MM/dd"));
    return S(date.toString(QStringLiteral("yyyy-MM-dd")));
}

std::string TMainForm::StatusText() const {
    return S(StatusPanel->fullText());
}
void TMainForm::SetStatus(const StatusLine& line) {
    // Kept as data and not as finished text, so ApplyCaptions can word the same status in a new
    // language.
    Status_ = line;
    StatusPanel->setFullText(Q(StatusCaption(line, Captions_)));
}

void TMainForm::ConnectHandlers() {
    // These controls call RunEventHandler themselves for user actions, so the functions are stored
    // bare, unlike the Qt signals below.
    RadioGroupPixel->OnClick = [this] { RadioGroupPixelClick(); };
    RadioGroupKB->OnClick = [this] { RadioGroupKBClick(); };
    RadioGroupPath->OnClick = [this] { RadioGroupPathClick(); };
    TextCheckBox->OnClick = [this] { TextCheckBoxClick(); };
    PreViewCheckBox->OnClick = [this] { PreViewCheckBoxClick(); };
    QuellfixCheckBox->OnClick = [this] { QuellfixCheckBoxClick(); };
    // textChanged also fires for setText from code, so filling in a stored size runs this handler
    // too.
    for (QLineEdit* edit : {SizeEdit1, SizeEdit2})
        connect(edit, &QLineEdit::textChanged, this,
                [this] { RunEventHandler([this] { SizeEdit1Change(); }); });
    // textEdited comes from typing alone. With textChanged, the clear() in RadioGroupPathClick
    // would count as an edit and empty Model_.SourcePath.
    connect(PathEdit, &QLineEdit::textEdited, this,
            [this](const QString& text) { RunEventHandler([this, text] { PathEdited(text); }); });
    connect(ComboBoxPath, &QComboBox::editTextChanged, this, [this] { ComboBoxPathChange(); });
    connect(ComboBoxPath, &QComboBox::activated, this,
            [this](int index) { RunEventHandler([this, index] { ComboBoxPathSelect(index); }); });
    // activated comes from a choice by the user, so filling the list and setting its index in
    // FormShow does not run the handler.
    connect(ComboBoxLanguage, &QComboBox::activated, this,
            [this] { RunEventHandler([this] { ComboBoxLanguageChange(); }); });
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this] { RunEventHandler([this] { PageControl1Change(); }); });
    // The member pointer is captured by value, because the connection outlives this function.
    const auto onClick = [this](QAbstractButton* button, void (TMainForm::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { RunEventHandler([this, handler] { (this->*handler)(); }); });
    };
    onClick(ButtonPath, &TMainForm::ButtonPathClick);
    onClick(ButtonHelp, &TMainForm::ButtonHelpClick);
    onClick(ButtonHelp2, &TMainForm::ButtonHelpClick);
    onClick(EditFileNameButton, &TMainForm::EditFileNameButtonClick);
    onClick(AbbrechenBitBtn, &TMainForm::AbbrechenBitBtnClick);
    onClick(QuellfixButton, &TMainForm::QuellfixButtonClick);
}

// ---- Life cycle ----

void TMainForm::FormCreate() {
    // Has to come before Apply, which keeps the stored source folder out when the command line
    // brings its own or asks for an unattended run.
    CommandLineStep();
    setWindowTitle(Q("Pixtrimmo  1.55 - " + VersionDateText()));

    // The run buttons: placed from the help button and the path group.
    TColorButton** buttons[] = {&ResizeButton1, &ResizeButton2};
    QWidget* pages[] = {Page1, Page2};
    void (TMainForm::*handlers[])() = {&TMainForm::ResizeButton1Click,
                                       &TMainForm::ResizeButton2Click};
    // Both buttons get the same place, one on each page. With a path group 400 wide and a help
    // button 80 wide, the run button is 400 - 80 - 6 = 314 wide.
    for (int i = 0; i < 2; ++i) {
        auto* button = new TColorButton(pages[i]);
        button->setGeometry(14, ButtonHelp->y() - 2,
                            RadioGroupPath->width() - ButtonHelp->width() - 6, 25);
        button->setText(QStringLiteral("sdfsdf"));
        button->setFaceColor(QColor(0xBB, 0xBB, 0xBB));
        // Disabled until a source folder is known.
        SetRunButtonEnabled(button, false);
        auto handler = handlers[i];
        connect(button, &QPushButton::clicked, this,
                [this, handler] { RunEventHandler([this, handler] { (this->*handler)(); }); });
        *buttons[i] = button;
    }

    // Last, because selections made here set off handlers that use both run buttons.
    Apply(LoadSettingsAtCreate());
}

// Runs once, from the first show event; a second pass would add every language to the list again.
void TMainForm::FormShow() {
    RadioGroupPixelClick();
    ComboBoxPath->setEnabled(ComboBoxPath->count() >= 1);
    const std::vector<std::string> languages = LanguageNames();
    for (const std::string& name : languages)
        ComboBoxLanguage->addItem(Q(name));
    // The choice had to wait until now: Apply stored the saved name and code, but the list of
    // languages they refer to is read only here.
    LanguageCode =
        StartLanguageIndex(languages, SavedLanguage_, SavedLanguageCode_, SystemLanguage());
    // An index outside the list becomes -1, which selects nothing.
    ComboBoxLanguage->setCurrentIndex(
        LanguageCode >= 0 && LanguageCode < ComboBoxLanguage->count() ? LanguageCode : -1);
    LanguageFileName = "LANGUAGE_" + S(ComboBoxLanguage->currentText()) + ".ini";
    ApplyLanguage(S(ComboBoxLanguage->currentText()));
    // Written only now, since selecting the path entry in Apply clears this field.
    PathEdit->setText(Q(Model_.SourcePath));
    // The first entry added to an empty combo box becomes the current one; clearing the text keeps
    // it from looking chosen.
    ComboBoxPath->setEditText(QString());
    // Comes after the stored path was shown, so the folder from the command line replaces it.
    if (!StartFolder_.empty())
        ChooseSourceFolder(StartFolder_);

    // After ApplyLanguage, because the log window takes its captions from Captions_.
    UnattendedRunStep();

    // Layout: the progress panel lies exactly over the page control, and the
    // window shrinks to the two of them and the status bar.
    PageControl1->move(8, 8);
    // Gives the first page precedence over a page index restored by Apply. If the page changes,
    // PageControl1Change brings the shared controls along.
    PageControl1->setCurrentWidget(Page1);
    ProgressPanel->setGeometry(8, 8, PageControl1->width(), PageControl1->height());
    ProgressPanel->hide();
    ProgressPanel->lower();
    const QSize outer = LayoutOuterSize();
    QMargins frame;
    // LayoutOuterSize counts the window frame, while setFixedSize does not. An outer size of 516
    // by 436 with a frame of 1 at left, right and bottom and 30 on top gives 514 by 405. Without a
    // native window the margins stay zero.
    if (windowHandle())
        frame = windowHandle()->frameMargins();
    setFixedSize(outer.width() - frame.left() - frame.right(),
                 outer.height() - frame.top() - frame.bottom());
    HideRenamingPage();
    // After the geometry is settled, because the order is taken from the places of the controls.
    OrderTabs();
}

void TMainForm::HideRenamingPage() {
    // A hidden tab is still a step for Ctrl+Tab and its accelerator; a
    // disabled one is skipped by every key. The page itself stays usable.
    const int index = PageControl1->indexOf(FileNamesPage);
    PageControl1->setTabVisible(index, false);
    PageControl1->setTabEnabled(index, false);
    // setTabEnabled also disables the page widget itself, so the page is enabled again on its own.
    FileNamesPage->setEnabled(true);
}

QSize TMainForm::LayoutOuterSize() const {
    // The page control sits at 8, 8; 16 is that margin on both sides.
    return {PageControl1->width() + 16, PageControl1->height() + StatusBar1->height() + 16};
}

void TMainForm::FormClose() {
    WriteSettings(Collect());
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!Shown_) {
        // Set before FormShow, so a show event that arrives while it is running does not start it
        // again.
        Shown_ = true;
        RunEventHandler([this] { FormShow(); });
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // While a run is active the close is only noted: RunEnded sees CloseAfterRun_ and asks for the
    // close again.
    if (ActiveRun_) {
        // Let the current file finish; the window closes when the run has ended.
        ActiveRun_->cancel();
        CloseAfterRun_ = true;
        event->ignore();
        return;
    }
    // A std::exception while writing the settings is shown in a box, and the window closes all the
    // same.
    RunEventHandler([this] { FormClose(); });
    event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The status bar is in no layout, so it is put back at the lower edge by hand.
    StatusBar1->setGeometry(0, height() - StatusBar1->height(), width(), StatusBar1->height());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // Each page has a background picture that has to follow the size of its page.
        for (auto [page, image] : {std::pair{Page1, Image2}, std::pair{Page2, Image3},
                                   std::pair{AboutPage, Image5}, std::pair{FileNamesPage, Image1}})
            if (watched == page)
                image->setGeometry(page->rect());
    } else if (event->type() == QEvent::KeyRelease && ComboBoxPath &&
               watched == ComboBoxPath->lineEdit()) {
        RunEventHandler([this] { ComboBoxPathKeyUp(); });
    }
    // Also reached after the cases above, so the watched widget still gets its own event.
    return QWidget::eventFilter(watched, event);
}

namespace {

/// The picture options as the settings file has them, which the window only
/// keeps and writes back.
void CopyPictureOptions(const StoredSettings& from, StoredSettings& to) {
    // Used in both directions: Apply copies into Model_, Collect copies back. A picture option not
    // listed here would be missing from the settings written at close.
    to.Quality = from.Quality;
    to.NoEnlarge = from.NoEnlarge;
    to.StripGps = from.StripGps;
    to.Strip = from.Strip;
    to.ToSrgb = from.ToSrgb;
    to.Progressive = from.Progressive;
    to.Update = from.Update;
    to.ScaleFilter = from.ScaleFilter;
}

} // namespace

// Escape cancels a running run, as the cancel button does.
void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Outside a run the panel is hidden and Escape goes the usual way.
    if (event->key() == Qt::Key_Escape && ProgressPanel->isVisible()) {
        RunEventHandler([this] { AbbrechenBitBtnClick(); });
        return;
    }
    QWidget::keyPressEvent(event);
}

// The switches are read first; a refused command line shows its box and the
// start goes on interactively.
void TMainForm::CommandLineStep() {
    // Fills CommandLine_ in place. After a refusal its Unattended flag is false, so
    // UnattendedRunStep returns at once.
    const CommandLineOutcome outcome = ReadCommandLine(ProgramArguments(), CommandLine_);
    if (outcome.Verdict == CommandLineVerdict::Refused) {
        PrintCommandLineFaults(outcome);
        ShowMessage(outcome.Message);
    }
    // Only remembered here; FormShow chooses the folder once settings and captions are in place.
    if (outcome.Verdict == CommandLineVerdict::OpenFolder)
        StartFolder_ = outcome.Folder;
}

// Both unattended routines with the log window as their target; then the
// program ends, without FormClose, so the settings are not written.
void TMainForm::UnattendedRunStep() {
    if (!CommandLine_.Unattended)
        return;
    int exitCode = 1; // the program ends also when the run itself fails
    // The guard holds a reference and reads exitCode when the function is left: the result of
    // RunUnattended, or still 1 if that throws.
    const auto exitAfterwards = qScopeGuard([&exitCode] { RequestExit(exitCode); });
    LogWindow(); // with the captions of the language
    exitCode = RunUnattended(this, CommandLine_, ErrorLogLines_, NoDisplay(),
                             ScaleFilterNamed(Model_.PictureSettings.ScaleFilter.value_or("")),
                             Model_.Workers, Model_.PictureSettings.ToSrgb.value_or(false));
}

// ---- Handlers of the pages ----

void TMainForm::RadioGroupPixelClick() {
    Model_.ChoosePixelPreset(RadioGroupPixel->itemIndex());
}

void TMainForm::SizeEdit1Change() {
    // A typed value selects entry 3, the free one, whose text ResizeButton1Click reads at the
    // start of a run.
    RadioGroupPixel->setItemIndex(3);
}

void TMainForm::TextCheckBoxClick() {
    if (TextCheckBox->isChecked()) {
        Model_.StampText = S(PictureText->text());
        PictureText->setEnabled(true);
    } else {
        // Clears the stamp but leaves the text in PictureText, so ticking the box again brings it
        // back.
        Model_.StampText.clear();
        PictureText->setEnabled(false);
    }
}

void TMainForm::RadioGroupKBClick() {
    const int index = RadioGroupKB->itemIndex();
    if (index == 1) {
        const QString text = SizeEdit2->text();
        if (text.isEmpty())
            return;
        // Entry 1 is the free value, and a preset of 0 marks it for ResizeButton2Click. The number
        // read next is not kept; the call is there for the exception that reports a text that is
        // no number.
        Model_.KBPreset = 0;
        ReadWholeNumber(text);
    } else if (index >= 0) {
        // The preset is read out of the caption itself: "500 KB" loses its last three characters
        // and gives 500. A new caption therefore has to end in a blank and a two-letter unit, and
        // a caption under four characters is passed over.
        const QString caption = RadioGroupKB->item(index);
        if (caption.size() >= 4)
            Model_.KBPreset = ReadWholeNumber(caption.left(caption.size() - 3));
    }
}

void TMainForm::RadioGroupPathClick() {
    // Entry 0 is not kept as a selection. The call runs this handler again from inside, and the
    // rest then continues with entry 1.
    if (RadioGroupPath->itemIndex() == 0)
        RadioGroupPath->setItemIndex(1);
    if (RadioGroupPath->itemIndex() == 1) {
        PathEdit->show();
        // Clears the shown text only; as clear() is not an edit, PathEdited does not run.
        PathEdit->clear();
        ComboBoxPath->hide();
    } else if (RadioGroupPath->itemIndex() == 2) {
        PathEdit->hide();
        ComboBoxPath->show();
    }
    // The caption of the folder button depends on the selected entry, PathButton1 or PathButton2,
    // so the captions are applied again.
    ApplyLanguage(S(ComboBoxLanguage->currentText()));
    ComboBoxPath->setEditText(QString());
    // The path field or list is now empty, so the buttons wait for a new choice.
    SetRunButtonsEnabled(false);
}

void TMainForm::ComboBoxPathChange() {}

void TMainForm::ComboBoxPathKeyUp() {
    if (ComboBoxPath->currentText().isEmpty())
        ComboBoxPath->setEditText(Q(Captions_.ComboBoxPathPrompt));
}

void TMainForm::ComboBoxPathSelect(int index) {
    Model_.SourcePath = S(ComboBoxPath->itemText(index));
    if (!Model_.SourcePath.empty())
        SetRunButtonsEnabled(true);
}

void TMainForm::ComboBoxLanguageChange() {
    LanguageCode = ComboBoxLanguage->currentIndex();
    ApplyLanguage(S(ComboBoxLanguage->currentText()));
}

void TMainForm::ApplyLanguage(const std::string& name) {
    // When no captions can be read for the name, the ones in use stay.
    if (const std::optional<Captions> captions = ReadCaptions(name))
        ApplyCaptions(*captions);
}

void TMainForm::ButtonPathClick() {
    // Off while the choice is open. In the dialog case ChooseSourceFolder switches them on, or
    // FollowSourceFolder does after a cancel if the former folder still exists.
    SetRunButtonsEnabled(false);
    if (RadioGroupPath->itemIndex() == 1) {
        std::string folder;
        try {
            folder = SelectFolder(Model_.SourcePath);
        } catch (const std::exception&) {
            ShowMessage("EXCEPTION in TMainForm.ButtonPathClick() Line 1330:\r\r" +
                        Model_.SourcePath);
            // An empty folder takes the same way as a cancelled dialog.
            folder.clear();
        }
        if (!folder.empty())
            ChooseSourceFolder(folder);
        else
            FollowSourceFolder();
        return;
    }
    setCursor(Qt::WaitCursor);
    ShowPathWindow(this, ComboBoxPath, Captions_);
    unsetCursor();
    // The list opens with an empty text, so nothing is chosen until the user picks an entry;
    // ComboBoxPathSelect then enables the buttons.
    ComboBoxPath->showPopup();
    ComboBoxPath->setEditText(QString());
}

// The common end of dialog, drop and start folder. It enables the run buttons without a look at
// the disk, so callers pass an existing folder that ends in '/'. Its setText does not set off
// PathEdited.
void TMainForm::ChooseSourceFolder(const std::string& folder) {
    Model_.SourcePath = folder;
    PathEdit->setText(Q(Model_.SourcePath));
    PathMissingMark_->setVisible(false);
    SetRunButtonsEnabled(true);
    SetStatus({StatusLine::Kind::FolderChosen});
}

namespace {
// A folder with one separator at its end; the file-system root stays "/".
std::string WithOneSeparator(std::string folder) {
    // "/a//" becomes "/a" and then "/a/". An empty text would turn into the root, so both callers
    // rule it out first.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == "/")
        return folder;
    return folder + '/';
}
} // namespace

std::string TMainForm::SelectFolder(const std::string& initial) {
    const auto chosen = Dialogs().chooseFolder(Captions_.FolderDialogTitle, initial);
    if (!chosen || chosen->empty())
        return {};
    return WithOneSeparator(*chosen);
}

// Runs at each keystroke. On the way to "/home/x", the text "/home" exists and gives "/home/"; if
// "/home/x" does not exist, the source path becomes empty, the mark appears and the run buttons go
// off. An empty field shows no mark.
void TMainForm::PathEdited(const QString& text) {
    const std::string typed = S(text.trimmed());
    const bool exists = !typed.empty() && DirectoryExists(typed);
    Model_.SourcePath = exists ? WithOneSeparator(typed) : std::string();
    PathMissingMark_->setVisible(!typed.empty() && !exists);
    FollowSourceFolder();
}

bool TMainForm::SourceFolderUsable() const {
    // Looks at the disk each time, since the folder can disappear between two calls, for example
    // during a run.
    return !Model_.SourcePath.empty() && DirectoryExists(Model_.SourcePath);
}

void TMainForm::FollowSourceFolder() {
    SetRunButtonsEnabled(SourceFolderUsable());
}

namespace {
// Moves a control onto another page; its position and visibility stay.
void MoveToPage(QWidget* control, QWidget* page) {
    // isVisibleTo ignores whether the page itself is on show, which isVisible would not. The state
    // has to be taken first, because setParent hides the control.
    const bool visible = control->isVisibleTo(control->parentWidget());
    control->setParent(page);
    control->setVisible(visible);
}
} // namespace

void TMainForm::PageControl1Change() {
    QWidget* page = PageControl1->currentWidget();
    if (page == Page1 || page == Page2) {
        // The two resize pages share one set of these controls, which travels to whichever page is
        // opened. The about page takes none, so they stay where they were.
        const std::array<QWidget*, 8> shared{RadioGroupPath,  ComboBoxLanguage, PathEdit,
                                             ComboBoxPath,    ButtonPath,       ButtonHelp,
                                             GroupBoxOptions, PreViewCheckBox};
        for (QWidget* control : shared)
            MoveToPage(control, page);
        // The run button of the page stays above the moved path group.
        (page == Page1 ? ResizeButton1 : ResizeButton2)->raise();
    } else if (page == FileNamesPage) {
        // Only the language box goes along to the renaming page; opening a resize page fetches it
        // back.
        MoveToPage(ComboBoxLanguage, FileNamesPage);
    }
    OrderTabs();
}

bool TMainForm::PrepareRun() {
    if (Model_.SourcePath.empty())
        return false;
    // Keeps a second click from starting another run while processEvents handles waiting input or
    // the run is going on.
    SetRunButtonsEnabled(false);
    return true;
}

void TMainForm::ResizeButton1Click() {
    if (!PrepareRun())
        return;
    // Has to exist right after PrepareRun has switched the buttons off, since the early returns
    // below do not switch them on.
    const ButtonsBackUnlessStarted buttonsBack{*this};
    try {
        // The free entry reads its value now, also when an earlier run left
        // its value in the preset.
        if (Model_.PixelPreset == 0 || RadioGroupPixel->itemIndex() == 3) {
            const QString text = SizeEdit1->text();
            const std::optional<int> value = MainModel::FreeEdgeLength(S(text));
            // A text that gives no edge length ends the start with the message in the user's
            // language.
            if (!value) {
                ShowMessage(FillIn(Captions_.NumberError, S(text)));
                return;
            }
            Model_.PixelPreset = *value;
            // Shows the user the number that the run will really use.
            SizeEdit1->setText(QString::number(*value));
        }
        Model_.Overwrite = OverwriteCheckBox->isChecked();
        QCoreApplication::processEvents();
    } catch (...) {
        DbgMsg("TMainForm.ResizeButton1Click()", 803);
    }
    // The entries of the group must stand in the order of the EdgeKind values; SetEdgeLimit relies
    // on the same match.
    const RunRequest request = Model_.EdgeRequest(
        static_cast<EdgeKind>(RadioGroupMaxSize->itemIndex()), Model_.PixelPreset);
    // The routine captures nothing, so it cannot touch a widget from the run's thread; what it has
    // to report goes through events.
    RunEngine(request, [](ConversionRun& run, WindowRunEvents& events) {
        try {
            ConvertPICsWholeTree(run, events);
        } catch (...) {
            DbgMsg("TMainForm.ResizeButton1Click() - ConvertPICsWholeTree()", "846");
        }
    });
}

void TMainForm::ResizeButton2Click() {
    if (!PrepareRun())
        return;
    const ButtonsBackUnlessStarted buttonsBack{*this};
    // Evaluated again, because the free text may have changed since its entry was selected. If the
    // text is no number, the exception leaves this handler and no run starts.
    RadioGroupKBClick();
    int kb = Model_.KBPreset;
    // Zero stands for the free entry, so the value comes from the field; otherwise the preset is
    // used as it is.
    if (kb == 0) {
        const std::optional<int> value = MainModel::FreeTargetKB(S(SizeEdit2->text()));
        if (!value)
            return;
        kb = *value;
        SizeEdit2->setText(QString::number(kb));
    }
    QCoreApplication::processEvents();
    Model_.Overwrite = OverwriteCheckBox->isChecked();
    const RunRequest request = Model_.SizeRequest(kb);
    RunEngine(request, [](ConversionRun& run, WindowRunEvents& events) {
        try {
            run.run(events);
        } catch (...) {
            DbgMsg("TMainForm.ResizeButton2Click() - ConvertPICsWholeTree2()", 898);
        }
    });
}

// The panel shows at once; the file list is made and the files converted in
// the run's thread. A close request that came in meanwhile is carried out
// after the end message.
void TMainForm::RunEngine(const RunRequest& given,
                          const std::function<void(ConversionRun&, WindowRunEvents&)>& routine) {
    // A copy, because the thumbnail edge may be added. At a pixel ratio of 1.67, 40 points are
    // 66.8 pixels, and the added 0.5 makes the cast round to 67. With the preview off the edge
    // stays as given.
    RunRequest request = given;
    // Thumbnails of 40 by 40 points at the screen's pixel density.
    if (PreViewCheckBox->isChecked())
        request.thumbnailEdge = static_cast<int>(40 * ImgView[0]->devicePixelRatioF() + 0.5);
    // Forgets the last picture of the previous run, so it cannot appear beside a file of this one.
    ThumbnailPath_.clear();
    Thumbnail_ = QImage();
    FileNameLabel->setFullText(QString());
    ShowProgressPanel(0);
    ClearPreviews();
    ActiveRun_ = std::make_unique<WindowRun>(request, ErrorLogLines_, routine);
    // All connections are made before start(), otherwise the first events of the run could be
    // lost.
    WindowRunEvents& events = ActiveRun_->events();
    // The window is the context object, so these functions run in the window's thread although the
    // events come from the run's. Each captures its data by value, because InOrder may keep it
    // beyond the signal.
    connect(&events, &WindowRunEvents::statusChanged, this,
            [this](const RunStatus& status) { InOrder([this, status] { WMstatusText(status); }); });
    connect(&events, &WindowRunEvents::fileAnnounced, this, [this](const QString& path) {
        InOrder([this, path] { WMcurrentFile(path.toStdString()); });
    });
    connect(&events, &WindowRunEvents::thumbnailMade, this,
            [this](const QString& path, const QImage& picture) {
                InOrder([this, path, picture] { WMthumbnail(path.toStdString(), picture); });
            });
    connect(&events, &WindowRunEvents::progressed, this, [this](int number, int total) {
        InOrder([this, number, total] { WMprogress(number, total); });
    });
    // Goes through the same queue, so the end is handled after the progress events that came
    // before it.
    connect(ActiveRun_.get(), &WindowRun::ended, this,
            [this](bool sent) { InOrder([this, sent] { RunEnded(sent); }); });
    ActiveRun_->start();
}

void TMainForm::InOrder(std::function<void()> event) {
    RunEvents_.push_back(std::move(event));
    // A handler may run an event loop of its own, for instance in a message box, and new run
    // events then arrive inside it. Such an event is only queued: if A shows a box while B and C
    // come in, B and C are handled by the outer loop after A has returned.
    if (HandlingRunEvents_)
        return;
    HandlingRunEvents_ = true;
    while (!RunEvents_.empty()) {
        // Taken out of the queue before it runs, since the call may append to the queue.
        const std::function<void()> next = std::move(RunEvents_.front());
        RunEvents_.pop_front();
        next();
    }
    HandlingRunEvents_ = false;
}

// A run that ended without its end message (a refused one) still gives the
// pages back.
void TMainForm::RunEnded(bool endMessageSent) {
    // First of all, because closeEvent ignores a close as long as ActiveRun_ is set.
    ActiveRun_.reset();
    if (!endMessageSent && ProgressPanel->isVisible())
        RestorePages();
    // Gives the run buttons back, provided the source folder is still there.
    FollowSourceFolder();
    // A stop signal goes before a close request: the program then ends without closeEvent being
    // asked first.
    if (EndAfterRun_) {
        RequestExit(ExitStatusAfterStop(1));
        return;
    }
    if (CloseAfterRun_) {
        CloseAfterRun_ = false;
        // Queued, so the window closes after this handler and the loop in InOrder have returned.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TMainForm::StopSignalCaught() {
    // Without a run the program can end at once. Otherwise the run is cancelled and RunEnded asks
    // for the exit, with the same status.
    if (!ActiveRun_) {
        RequestExit(ExitStatusAfterStop(1));
        return;
    }
    ActiveRun_->cancel();
    EndAfterRun_ = true;
}

// The installed manual opens in the desktop's browser; without one (or
// without a browser) the message of old says where to ask.
void TMainForm::ButtonHelpClick() {
    qApp->setProperty("helpFile", Q(ProgramFolder() + "PIXTRIMMO.HLP"));
    if (const std::string manual = InstalledManual(); !manual.empty()) {
        // If the desktop opens nothing, the message names the path so that the user can open the
        // manual by hand.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Q(manual))))
            ShowMessage("The manual is installed at\r\r" + manual +
                        "\r\rbut no program was found to open it.");
        return;
    }
    ShowMessage("Sorry but a Help File is currently not available.\r\rIf You have any questions "
                "please send an Email to:   " +
                std::string(SupportEmailAddress));
}

void TMainForm::PaypalButtonClick() {
    QDesktopServices::openUrl(QUrl(Q(std::string(DonationWebAddress))));
}

void TMainForm::EditFileNameButtonClick() {
    // Off during the renaming, because the folder dialog runs an event loop in which a second
    // click would start it again.
    EditFileNameButton->setEnabled(false);
    // RenameCameraFiles asks for the folder through the callback, so the dialog carries the title
    // of the present language.
    SetStatus({StatusLine::Kind::Renamed,
               RenameCameraFiles(RadioGroup3->itemIndex(),
                                 [this](std::string& folder) { BrowseForFolder(folder); })});
    EditFileNameButton->setEnabled(true);
}

void TMainForm::NameControls() {
    // The page names are more than labels: ShowPage finds a page by its object name and
    // CurrentPage returns it.
    const std::pair<QWidget*, const char*> controls[] = {
        {PageControl1, "PageControl1"},
        {Page1, "Page1"},
        {Page2, "Page2"},
        {AboutPage, "AboutPage"},
        {FileNamesPage, "FileNamesPage"},
        {Image1, "Image1"},
        {Image2, "Image2"},
        {Image3, "Image3"},
        {Image5, "Image5"},
        {RadioGroupMaxSize, "RadioGroupMaxSize"},
        {RadioGroupPixel, "RadioGroupPixel"},
        {SizeEdit1, "SizeEdit1"},
        {GroupBoxOptions, "GroupBoxOptions"},
        {OverwriteCheckBox, "OverwriteCheckBox"},
        {TextCheckBox, "TextCheckBox"},
        {PictureText, "PictureText"},
        {RadioGroupPath, "RadioGroupPath"},
        {ButtonPath, "ButtonPath"},
        {ComboBoxLanguage, "ComboBoxLanguage"},
        {PathEdit, "PathEdit"},
        {ComboBoxPath, "ComboBoxPath"},
        {ButtonHelp, "ButtonHelp"},
        {PreViewCheckBox, "PreViewCheckBox"},
        {ResizeButton1, "ResizeButton1"},
        {RadioGroupKB, "RadioGroupKB"},
        {SizeEdit2, "SizeEdit2"},
        {ResizeButton2, "ResizeButton2"},
        {Panel3, "Panel3"},
        {Image4, "Image4"},
        {Image6, "Image6"},
        {WrittenByLabel, "WrittenByLabel"},
        {DonateLabel, "DonateLabel"},
        {SupportQuestionsLabel, "SupportQuestionsLabel"},
        {SupportLabel, "SupportLabel"},
        {GroupBox4, "GroupBox4"},
        {Label8, "Label8"},
        {Label9, "Label9"},
        {Label10, "Label10"},
        {Label11, "Label11"},
        {Label12, "Label12"},
        {GroupBox5, "GroupBox5"},
        {RadioGroup3, "RadioGroup3"},
        {EditFileNameButton, "EditFileNameButton"},
        {ButtonHelp2, "ButtonHelp2"},
        {StatusBar1, "StatusBar1"},
        {StatusPanel, "StatusPanel"},
        {ProgressPanel, "ProgressPanel"},
        {ProgressLabel, "ProgressLabel"},
        {FileNameLabel, "FileNameLabel"},
        {ProgressBar1, "ProgressBar1"},
        {Panel2, "Panel2"},
        {AbbrechenBitBtn, "AbbrechenBitBtn"},
        {QuellfixButton, "QuellfixButton"},
        {QuellfixEdit, "QuellfixEdit"},
        {QuellfixCheckBox, "QuellfixCheckBox"}};
    for (const auto& [control, name] : controls)
        control->setObjectName(QString::fromLatin1(name));
    // One index serves both arrays, so each preview needs its number label. The names count from
    // 0: ImgView0, NumLabel0.
    for (std::size_t k = 0; k < ImgView.size(); ++k) {
        ImgView[k]->setObjectName(QStringLiteral("ImgView%1").arg(k));
        NumLabel[k]->setObjectName(QStringLiteral("NumLabel%1").arg(k));
    }
}

// ---- Named actions ----

void TMainForm::SetEdgeLimit(EdgeKind kind, int pixelEntry, const std::string& freeValue) {
    RadioGroupMaxSize->setItemIndex(static_cast<int>(kind));
    // The text goes in before the entry is selected, since changing it selects entry 3 through
    // SizeEdit1Change and would overwrite pixelEntry. An empty freeValue leaves the field alone.
    if (!freeValue.empty())
        SizeEdit1->setText(Q(freeValue));
    RadioGroupPixel->setItemIndex(pixelEntry);
}

void TMainForm::SetSizeLimit(int kbEntry, const std::string& freeValue) {
    if (!freeValue.empty())
        SizeEdit2->setText(Q(freeValue));
    RadioGroupKB->setItemIndex(kbEntry);
}

void TMainForm::StartEdgeRun() {
    // click() does nothing on a disabled button, so this starts no run without a source folder or
    // during another run.
    ResizeButton1->click();
}

void TMainForm::StartSizeRun() {
    ResizeButton2->click();
}

void TMainForm::Cancel() {
    AbbrechenBitBtn->click();
}

std::string TMainForm::CurrentPage() const {
    return S(PageControl1->currentWidget()->objectName());
}

void TMainForm::ShowPage(const std::string& name) {
    // An unknown name leaves the current page open.
    if (auto* page = PageControl1->findChild<QWidget*>(Q(name)))
        PageControl1->setCurrentWidget(page);
}

void TMainForm::SetRunButtonsEnabled(bool enabled) {
    SetRunButtonEnabled(ResizeButton1, enabled);
    SetRunButtonEnabled(ResizeButton2, enabled);
}

void TMainForm::SetRunButtonEnabled(TColorButton* button, bool enabled) {
    button->setEnabled(enabled);
    // The face shows the state: a gradient when the button can be pressed, flat when it cannot.
    button->setGradient(enabled ? TColorButton::Gradient::Vertical : TColorButton::Gradient::None);
}

void TMainForm::BrowseForFolder(std::string& folder) const {
    pixtrimmo::BrowseForFolder(folder, Captions_.FolderDialogTitle);
}

// ---- Dropping a folder or a file from a file manager ----

namespace {
// The folder a drop names: the first local URL, a folder as it is, a file
// by its folder; empty when there is none.
std::string DroppedFolder(const QMimeData* data) {
    // Only the first URL counts, and a web address or a drop without URLs gives nothing.
    if (!data || !data->hasUrls() || data->urls().isEmpty() || !data->urls().front().isLocalFile())
        return {};
    const QFileInfo info(data->urls().front().toLocalFile());
    if (!info.exists())
        return {};
    // "/home/a/x.jpg" gives "/home/a". The root already ends in '/' and gets no second one below.
    QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!folder.endsWith('/'))
        folder += '/';
    return S(folder);
}
} // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted here shows the user that a drop will have no effect.
    if (!Running() && !DroppedFolder(event->mimeData()).empty())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    const std::string folder = DroppedFolder(event->mimeData());
    // Tested again, as a run may have begun or the folder may have gone since the drag entered the
    // window.
    if (Running() || folder.empty())
        return;
    event->acceptProposedAction();
    // The order counts: selecting the entry can clear the path field and disable the run buttons,
    // and ChooseSourceFolder then fills and enables them.
    RunEventHandler([this, folder] {
        RadioGroupPath->setItemIndex(1); // a dropped folder is chosen, not listed
        ChooseSourceFolder(folder);
    });
}

// ---- Stored settings ----

void TMainForm::Apply(const StoredSettings& s) {
    // A setting absent from the file leaves its control as it was built; the helpers below do the
    // same.
    const auto setText = [](QLineEdit* edit, const std::optional<std::string>& text) {
        if (text)
            edit->setText(Q(*text));
    };
    // The index has to fit the group, since setItemIndex throws for one outside it.
    const auto select = [](TRadioGroup* group, const std::optional<int>& index) {
        if (index)
            group->setItemIndex(*index);
    };
    const auto check = [](TCheckBox* box, const std::optional<bool>& checked) {
        if (checked)
            box->setChecked(*checked);
    };
    // The texts come before the selections: setting SizeEdit1 selects the free pixel entry, which
    // the stored selection then replaces.
    setText(PictureText, s.CopyrightText);
    setText(SizeEdit1, s.SizeEdit1);
    setText(SizeEdit2, s.SizeEdit2);
    select(RadioGroupPixel, s.SizeSelected1);
    select(RadioGroupKB, s.SizeSelected2);
    select(RadioGroup3, s.SizeSelected3);
    select(RadioGroupMaxSize, s.MaxSizeSelected);
    if (s.PathMode) {
        RadioGroupPath->setItemIndex(*s.PathMode);
        PathEdit->show();
        ComboBoxPath->hide();
    }
    LanguageCode = s.LanguageCode.value_or(LanguageCode);
    // Name and code are both kept for FormShow, which weighs them against the languages it finds.
    SavedLanguageCode_ = s.LanguageCode;
    SavedLanguage_ = s.Language;
    check(OverwriteCheckBox, s.Overwrite);
    check(TextCheckBox, s.CopyrightTextCheckbox);
    check(PreViewCheckBox, s.PreViewCheckBox);
    // The renaming page is not restored, because its tab gets hidden.
    if (s.ActivePageIndex && *s.ActivePageIndex != PageControl1->indexOf(FileNamesPage))
        PageControl1->setCurrentIndex(*s.ActivePageIndex);
    PreView = s.PreView.value_or(PreView);
    // The stored number stays in Jobs_ for Collect to write back; the model gets the worker count
    // derived from it.
    Jobs_ = s.Jobs.value_or(0);
    Model_.Workers = WorkersForJobs(Jobs_);
    CopyPictureOptions(s, Model_.PictureSettings);
    for (const std::string& folder : s.Folders)
        ComboBoxPath->addItem(Q(folder));
    // The command line's folder stays, for an unattended run and for a start
    // with a folder to open.
    if (s.SourcePath && !CommandLine_.Unattended && StartFolder_.empty())
        Model_.SourcePath = *s.SourcePath;
}

// The counterpart of Apply: a setting added there needs its line here too, or it will be missing
// from what is written at close.
StoredSettings TMainForm::Collect() const {
    StoredSettings s;
    s.CopyrightText = S(PictureText->text());
    s.SizeEdit1 = S(SizeEdit1->text());
    s.SizeEdit2 = S(SizeEdit2->text());
    s.SizeSelected1 = RadioGroupPixel->itemIndex();
    s.SizeSelected2 = RadioGroupKB->itemIndex();
    s.SizeSelected3 = RadioGroup3->itemIndex();
    s.MaxSizeSelected = RadioGroupMaxSize->itemIndex();
    s.PathMode = RadioGroupPath->itemIndex();
    s.LanguageCode = LanguageCode;
    // Without a selected language no name is stored, rather than an empty one.
    if (ComboBoxLanguage->currentIndex() >= 0)
        s.Language = OwnLanguageName(S(ComboBoxLanguage->currentText()));
    s.Overwrite = OverwriteCheckBox->isChecked();
    s.CopyrightTextCheckbox = TextCheckBox->isChecked();
    s.PreViewCheckBox = PreViewCheckBox->isChecked();
    s.ActivePageIndex = PageControl1->currentIndex();
    s.PreView = PreView;
    s.Jobs = Jobs_;
    CopyPictureOptions(Model_.PictureSettings, s);
    for (int i = 0; i < ComboBoxPath->count(); ++i)
        s.Folders.push_back(S(ComboBoxPath->itemText(i)));
    if (!Model_.SourcePath.empty())
        s.SourcePath = Model_.SourcePath;
    return s;
}

// ---- Captions ----

void TMainForm::ApplyCaptions(const Captions& c) {
    // Kept for texts that are made later, such as the dialog title and the number error, and
    // needed by ApplyLogWindowCaptions below.
    Captions_ = c;
    const std::pair<QWidget*, const std::string*> tabs[] = {{Page1, &c.Page1},
                                                            {Page2, &c.Page2},
                                                            {AboutPage, &c.AboutPage},
                                                            {FileNamesPage, &c.FileNamesPage}};
    // The index is looked up for each page, so the captions do not depend on the order of the
    // tabs.
    for (const auto& [page, text] : tabs)
        PageControl1->setTabText(PageControl1->indexOf(page), Q(*text));

    RadioGroupMaxSize->setTitle(Q(c.RadioGroupMaxSize));
    RadioGroupMaxSize->setItem(0, Q(c.MaxSizeItem0));
    RadioGroupMaxSize->setItem(1, Q(c.MaxSizeItem1));
    RadioGroupMaxSize->setItem(2, Q(c.MaxSizeItem2));
    RadioGroupPixel->setTitle(Q(c.RadioGroupPixel));
    RadioGroupPixel->setToolTip(Q(c.RadioGroupPixelHint));
    // The loop runs over the entries of the group, so this table needs a caption for each of them;
    // it holds eight.
    const std::string* pixelItems[] = {&c.PixelItem0, &c.PixelItem1, &c.PixelItem2, &c.PixelItem3,
                                       &c.PixelItem4, &c.PixelItem5, &c.PixelItem6, &c.PixelItem7};
    for (int i = 0; i < RadioGroupPixel->count(); ++i)
        RadioGroupPixel->setItem(i, Q(*pixelItems[i]));
    GroupBoxOptions->setTitle(Q(c.GroupBoxOptions));
    RadioGroupPath->setItem(1, Q(c.RadioGroupPathItem1));
    RadioGroupPath->setItem(2, Q(c.RadioGroupPathItem2));

    // The buttons of the two resize pages: the run button, the folder button
    // and the option boxes, each with an accelerator of its own.
    const QStringList page1 = WithAccelerators(
        {Q(c.ResizeButton1), Q(RadioGroupPath->itemIndex() == 1 ? c.PathButton1 : c.PathButton2),
         Q(c.OverwriteCheckBox), Q(c.TextCheckBox), Q(c.PreViewCheckBox)});
    ResizeButton1->setText(page1[0]);
    ButtonPath->setText(page1[1]);
    OverwriteCheckBox->setText(page1[2]);
    TextCheckBox->setText(page1[3]);
    PreViewCheckBox->setText(page1[4]);
    // The last four captions belong to controls that move between both resize pages, so the second
    // run button must avoid their letters. The letter of ResizeButton1 may be used again, as that
    // button stays on its page. A caption without an accelerator adds a null character, which
    // matches no letter.
    QString shared;
    for (int i = 1; i < page1.size(); ++i)
        shared += AcceleratorOf(page1[i]);
    ResizeButton2->setText(WithAccelerators({Q(c.ResizeButton2)}, shared).front());

    RadioGroupKB->setTitle(Q(c.RadioGroupKB));
    RadioGroupKB->setToolTip(Q(c.RadioGroupKBHint));

    WrittenByLabel->setText(Q(c.WrittenBy));
    DonateLabel->setText(Q(c.DonateText));
    SupportQuestionsLabel->setText(Q(c.SupportQuestions));
    SupportLabel->setText(Q(c.SupportWriteTo + std::string(SupportEmailAddress)));
    Image6->setAccessibleName(Q(c.DonateButton));
    Image6->update();

    GroupBox4->setTitle(Q(c.GroupBox4));
    const std::pair<QLabel*, const std::string*> labels[] = {{Label8, &c.Label8},
                                                             {Label9, &c.Label9},
                                                             {Label10, &c.Label10},
                                                             {Label11, &c.Label11},
                                                             {Label12, &c.Label12}};
    for (const auto& [label, text] : labels)
        label->setText(Q(*text));
    GroupBox5->setTitle(Q(c.GroupBox5));
    RadioGroup3->setTitle(Q(c.RadioGroup3));
    RadioGroup3->setItem(0, Q(c.RenameFormat0));
    RadioGroup3->setItem(1, Q(c.RenameFormat1));
    RadioGroup3->setItem(2, Q(c.RenameFormat2));
    EditFileNameButton->setText(WithAccelerators({Q(c.EditFileNameButton)}).front());

    AbbrechenBitBtn->setText(WithAccelerators({Q(c.AbbrechenBitBtn)}).front());
    ProgressLabel->setText(Q(ProgressCaption(c)));
    // Words the stored status again, so the line on show changes its language too.
    StatusPanel->setFullText(Q(StatusCaption(Status_, c)));
    // Existing makes no window, so changing the language does not bring up a log that nobody
    // opened.
    if (TMessageForm* log = TMessageForm::Existing(this))
        ApplyLogWindowCaptions(*log);
    // After the new texts are in, because their lengths differ between languages.
    FitCaptions();
}

void TMainForm::ApplyLogWindowCaptions(TMessageForm& log) const {
    // Both captions go through one call so that their letters differ: "OK" takes o, and the save
    // button gets one of the others.
    const QStringList buttons = WithAccelerators({"OK", Q(Captions_.SaveLogButton)});
    log.SetCaptions(Q(Captions_.MessageFormTitle), buttons[0], buttons[1]);
}

TMessageForm& TMainForm::LogWindow() {
    // Asked before Instance, which returns a window in either case. A new one needs its captions
    // here; an existing one gets them from ApplyCaptions.
    const bool created = TMessageForm::Existing(this) == nullptr;
    TMessageForm& log = TMessageForm::Instance(this, ErrorLogLines_);
    if (created)
        ApplyLogWindowCaptions(log);
    return log;
}

// The tab order of every page follows its controls from top to bottom and
// left to right, from the tab row on. Moving a control to another page puts
// it at the end of the order, so this runs again after every move.
void TMainForm::OrderTabs() {
    // Each page gets a chain of its own that starts at the tab row, including pages not on show.
    for (QWidget* page : {Page1, Page2, AboutPage, FileNamesPage})
        SetTabOrderByPlace(PageControl1->tabBar(), page);
}

} // namespace pixtrimmo

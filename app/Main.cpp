#include "Main.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include "CameraRenamer.h"
#include "CommandLine.h"
#include "ContactAddresses.h"
#include "Controls.h"
#include "DbgMsg.h"
#include "Dialogs.h"
#include "LanguageFiles.h"
#include "MorePic.h"
#include "ProgramFolder.h"
#include "QtMessageTarget.h"
#include "RunHelpers.h"
#include "SelectPathWindow.h"
#include "SettingsFile.h"
#include "UnattendedRun.h"

namespace {
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
std::string S(const QString& text) {
    return text.toStdString();
}

/// A whole number as the platform's integer conversion reads it.
bool ParseWholeNumber(const QString& text, int& value) {
    bool ok = false;
    value = text.trimmed().toInt(&ok, 10);
    return ok && !text.trimmed().isEmpty();
}

int ReadWholeNumber(const QString& text) {
    int value = 0;
    if (!ParseWholeNumber(text, value))
        throw std::invalid_argument("'" + text.toStdString() + "' is not a valid integer value");
    return value;
}
} // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint);
    Target_ = new QtMessageTarget([this](const WindowMessage& m) { DispatchMessage(m); }, this);
    BuildForm();
    ConnectHandlers();
    FormCreate();
}

TMainForm::~TMainForm() = default;

std::string TMainForm::VersionDateText() {
    const QDate date =
        QDate::fromString(QStringLiteral("2021/05/06"), QStringLiteral("yyyy/MM/dd"));
    return S(date.toString(QStringLiteral("yyyy-MM-dd")));
}

WindowHandle TMainForm::Handle() {
    return Target_;
}

std::string TMainForm::StatusText() const {
    return S(StatusPanel->text());
}
void TMainForm::SetStatusText(const std::string& text) {
    StatusPanel->setText(Q(text));
}

void TMainForm::ConnectHandlers() {
    RadioGroupPixel->OnClick = [this] { RadioGroupPixelClick(); };
    RadioGroupKB->OnClick = [this] { RadioGroupKBClick(); };
    RadioGroupPath->OnClick = [this] { RadioGroupPathClick(); };
    TextCheckBox->OnClick = [this] { TextCheckBoxClick(); };
    PreViewCheckBox->OnClick = [this] { PreViewCheckBoxClick(); };
    QuellfixCheckBox->OnClick = [this] { QuellfixCheckBoxClick(); };
    for (QLineEdit* edit : {SizeEdit1, SizeEdit2})
        connect(edit, &QLineEdit::textChanged, this,
                [this] { RunEventHandler([this] { SizeEdit1Change(); }); });
    connect(ComboBoxPath, &QComboBox::editTextChanged, this, [this] { ComboBoxPathChange(); });
    connect(ComboBoxPath, &QComboBox::activated, this,
            [this](int index) { RunEventHandler([this, index] { ComboBoxPathSelect(index); }); });
    connect(ComboBoxLanguage, &QComboBox::activated, this,
            [this] { RunEventHandler([this] { ComboBoxLanguageChange(); }); });
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this] { RunEventHandler([this] { PageControl1Change(); }); });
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
    CommandLineStep();
    setWindowTitle(Q("Pixtrimmo  1.55 - " + VersionDateText()));

    // The run buttons: placed from the help button and the path group.
    TColorButton** buttons[] = {&ResizeButton1, &ResizeButton2};
    QWidget* pages[] = {Page1, Page2};
    void (TMainForm::*handlers[])() = {&TMainForm::ResizeButton1Click,
                                       &TMainForm::ResizeButton2Click};
    for (int i = 0; i < 2; ++i) {
        auto* button = new TColorButton(pages[i]);
        button->setGeometry(14, ButtonHelp->y() - 2,
                            RadioGroupPath->width() - ButtonHelp->width() - 6, 25);
        button->setText(QStringLiteral("sdfsdf"));
        button->setFaceColor(QColor(0xBB, 0xBB, 0xBB));
        SetRunButtonEnabled(button, false);
        auto handler = handlers[i];
        connect(button, &QPushButton::clicked, this,
                [this, handler] { RunEventHandler([this, handler] { (this->*handler)(); }); });
        *buttons[i] = button;
    }

    LoadSettingsAtCreate(*this);
}

void TMainForm::FormShow() {
    RadioGroupPixelClick();
    ComboBoxPath->setEnabled(ComboBoxPath->count() >= 1);
    LanguageFileName = ShowLanguagesAtStart(*this);
    PathEdit->setEnabled(false);
    PathEdit->setText(Q(Job_.SourcePath));
    ComboBoxPath->setEditText(QString());

    UnattendedRunStep();

    // Layout: the progress panel lies exactly over the page control, and the
    // window shrinks to the two of them and the status bar.
    PageControl1->move(8, 8);
    PageControl1->setCurrentWidget(Page1);
    ProgressPanel->setGeometry(8, 8, PageControl1->width(), PageControl1->height());
    ProgressPanel->hide();
    ProgressPanel->lower();
    const QSize outer = LayoutOuterSize();
    QMargins frame;
    if (windowHandle())
        frame = windowHandle()->frameMargins();
    setFixedSize(outer.width() - frame.left() - frame.right(),
                 outer.height() - frame.top() - frame.bottom());
    PageControl1->setTabVisible(PageControl1->indexOf(FileNamesPage), false);
}

QSize TMainForm::LayoutOuterSize() const {
    return {PageControl1->width() + 16, PageControl1->height() + StatusBar1->height() + 16};
}

void TMainForm::FormClose() {
    WriteSettings(*this);
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!Shown_) {
        Shown_ = true;
        RunEventHandler([this] { FormShow(); });
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (Running_) {
        // Let the current file finish; the window closes when the run has ended.
        CancelRequested = true;
        CloseAfterRun_ = true;
        event->ignore();
        return;
    }
    RunEventHandler([this] { FormClose(); });
    event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    StatusBar1->setGeometry(0, height() - StatusBar1->height(), width(), StatusBar1->height());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        for (auto [page, image] : {std::pair{Page1, Image2}, std::pair{Page2, Image3},
                                   std::pair{AboutPage, Image5}, std::pair{FileNamesPage, Image1}})
            if (watched == page)
                image->setGeometry(page->rect());
    } else if (event->type() == QEvent::KeyRelease && ComboBoxPath &&
               watched == ComboBoxPath->lineEdit()) {
        RunEventHandler([this] { ComboBoxPathKeyUp(); });
    }
    return QWidget::eventFilter(watched, event);
}

// The switches are read first; a refused command line shows its box and the
// start goes on interactively.
void TMainForm::CommandLineStep() {
    const CommandLineOutcome outcome = ReadCommandLine(ProgramArguments(), Job_);
    if (outcome.Verdict == CommandLineVerdict::Refused)
        ShowMessage(outcome.Message);
}

// Both unattended routines with the log window as their target; then the
// program ends, without FormClose, so the settings are not written.
void TMainForm::UnattendedRunStep() {
    if (!Job_.Unattended)
        return;
    int exitCode = 1; // the program ends also when the run itself fails
    const auto exitAfterwards = qScopeGuard([&exitCode] { RequestExit(exitCode); });
    exitCode = RunUnattended(this, Job_, ErrorLogLines_, NoDisplay());
}

// ---- Handlers of the pages ----

void TMainForm::RadioGroupPixelClick() {
    Job_.MaxHeight = 0;
    static const int presets[] = {1920, 1024, 800, 0, 640, 400, 160, 64};
    const int index = RadioGroupPixel->itemIndex();
    if (index >= 0 && index < 8)
        Job_.PixelPreset = presets[index];
}

void TMainForm::SizeEdit1Change() {
    RadioGroupPixel->setItemIndex(3);
}

void TMainForm::TextCheckBoxClick() {
    if (TextCheckBox->isChecked()) {
        Job_.StampText = S(PictureText->text());
        PictureText->setEnabled(true);
    } else {
        Job_.StampText.clear();
        PictureText->setEnabled(false);
    }
}

void TMainForm::RadioGroupKBClick() {
    const int index = RadioGroupKB->itemIndex();
    if (index == 1) {
        const QString text = SizeEdit2->text();
        if (text.isEmpty())
            return;
        Job_.KBPreset = 0;
        ReadWholeNumber(text);
    } else if (index >= 0) {
        const QString caption = RadioGroupKB->item(index);
        if (caption.size() >= 4)
            Job_.KBPreset = ReadWholeNumber(caption.left(caption.size() - 3));
    }
}

void TMainForm::RadioGroupPathClick() {
    if (RadioGroupPath->itemIndex() == 0)
        RadioGroupPath->setItemIndex(1);
    if (RadioGroupPath->itemIndex() == 1) {
        PathEdit->show();
        PathEdit->clear();
        ComboBoxPath->hide();
    } else if (RadioGroupPath->itemIndex() == 2) {
        PathEdit->hide();
        ComboBoxPath->show();
    }
    ApplyLanguage(languageText(), *this);
    ComboBoxPath->setEditText(QString());
    SetRunButtonsEnabled(false);
}

void TMainForm::ComboBoxPathChange() {}

void TMainForm::ComboBoxPathKeyUp() {
    if (ComboBoxPath->currentText().isEmpty())
        ComboBoxPath->setEditText(QStringLiteral("- Bitte Verzeichnis wählen -"));
}

void TMainForm::ComboBoxPathSelect(int index) {
    Job_.SourcePath = S(ComboBoxPath->itemText(index));
    if (!Job_.SourcePath.empty())
        SetRunButtonsEnabled(true);
}

void TMainForm::ComboBoxLanguageChange() {
    ::ComboBoxLanguageChange(*this);
}

void TMainForm::ButtonPathClick() {
    SetRunButtonsEnabled(false);
    if (RadioGroupPath->itemIndex() == 1) {
        std::string folder;
        try {
            folder = SelectFolder(Job_.SourcePath);
        } catch (const std::exception&) {
            ShowMessage("EXCEPTION in TMainForm.ButtonPathClick() Line 1330:\r\r" +
                        Job_.SourcePath);
            folder.clear();
        }
        if (!folder.empty()) {
            Job_.SourcePath = folder;
            PathEdit->setText(Q(Job_.SourcePath));
            PathEdit->setEnabled(true);
            SetRunButtonsEnabled(true);
            SetStatusText("Letzte Aktion = Verzeichnis gewählt");
        }
        return;
    }
    setCursor(Qt::WaitCursor);
    ShowPathWindow(this, ComboBoxPath);
    unsetCursor();
    ComboBoxPath->showPopup();
    ComboBoxPath->setEditText(QString());
}

std::string TMainForm::SelectFolder(const std::string& initial) {
    const auto chosen = Dialogs().chooseFolder("Bitte wählen Sie einen Ordner aus:", initial);
    if (!chosen || chosen->empty())
        return {};
    std::string folder = *chosen;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == "/")
        return folder;
    return folder + '/';
}

namespace {
// Moves a control onto another page; its position and visibility stay.
void MoveToPage(QWidget* control, QWidget* page) {
    const bool visible = control->isVisibleTo(control->parentWidget());
    control->setParent(page);
    control->setVisible(visible);
}
} // namespace

void TMainForm::PageControl1Change() {
    QWidget* page = PageControl1->currentWidget();
    if (page == Page1 || page == Page2) {
        const std::array<QWidget*, 8> shared{RadioGroupPath,  ComboBoxLanguage, PathEdit,
                                             ComboBoxPath,    ButtonPath,       ButtonHelp,
                                             GroupBoxOptions, PreViewCheckBox};
        for (QWidget* control : shared)
            MoveToPage(control, page);
        // The run button of the page stays above the moved path group.
        (page == Page1 ? ResizeButton1 : ResizeButton2)->raise();
    } else if (page == FileNamesPage) {
        MoveToPage(ComboBoxLanguage, FileNamesPage);
    }
}

bool TMainForm::PrepareRun() {
    if (Job_.SourcePath.empty())
        return false;
    CancelRequested = false;
    SetRunButtonsEnabled(false);
    ComboBoxPath->setEditText(QString());
    PathEdit->clear();
    return true;
}

void TMainForm::ResizeButton1Click() {
    if (!PrepareRun())
        return;
    try {
        // The custom entry reads its value now, also when an earlier run left
        // its value in PixelPreset.
        if (Job_.PixelPreset == 0 || RadioGroupPixel->itemIndex() == 3) {
            const QString text = SizeEdit1->text();
            int value = 0;
            if (!ParseWholeNumber(text, value)) {
                ShowMessage("Bitte geben Sie statt " + S(text) + " eine Zahl ein");
                SetRunButtonEnabled(ResizeButton1, false);
                return;
            }
            value = std::clamp(value, 32, 1920);
            Job_.PixelPreset = value;
            SizeEdit1->setText(QString::number(value));
        }
        const auto preset = static_cast<std::uint32_t>(Job_.PixelPreset);
        switch (RadioGroupMaxSize->itemIndex()) {
        case 0:
            Job_.MaxWidth = preset;
            Job_.MaxHeight = 0;
            break;
        case 1:
            Job_.MaxWidth = 0;
            Job_.MaxHeight = preset;
            break;
        case 2:
            Job_.MaxWidth = preset;
            Job_.MaxHeight = preset;
            break;
        default:
            break;
        }
        Job_.DestinationPath.clear();
        Job_.Overwrite = OverwriteCheckBox->isChecked();
        Job_.PixelSize = static_cast<std::int32_t>(Job_.MaxWidth);
        ProcessPendingMessages();
        Job_.StampPosition = 3;
    } catch (...) {
        DbgMsg("TMainForm.ResizeButton1Click()", 803);
    }
    RunEngine([this] {
        try {
            ConvertPICsWholeTree(Handle(), Job_.SourcePath, Job_.DestinationPath, Job_.MaxWidth,
                                 Job_.MaxHeight, Job_.StampText, Job_.StampPosition, WM_PROGRESS,
                                 WM_CURRENTFILE, Job_.Overwrite, Job_.Unattended, ErrorLogLines_);
        } catch (...) {
            DbgMsg("TMainForm.ResizeButton1Click() - ConvertPICsWholeTree()", "846");
        }
    });
}

void TMainForm::ResizeButton2Click() {
    if (!PrepareRun())
        return;
    RadioGroupKBClick();
    if (Job_.KBPreset == 0) {
        int value = 0;
        if (!ParseWholeNumber(SizeEdit2->text(), value)) {
            SetRunButtonEnabled(ResizeButton2, false);
            return;
        }
        value = std::clamp(value, 5, 2048);
        Job_.TargetKB = static_cast<std::uint32_t>(value);
        SizeEdit2->setText(QString::number(value));
    } else {
        Job_.TargetKB = static_cast<std::uint32_t>(Job_.KBPreset);
    }
    ProcessPendingMessages();
    Job_.StampPosition = 3;
    RunEngine([this] {
        try {
            ConvertPICsWholeTree2(Handle(), Job_.SourcePath, std::string(), std::string(),
                                  Job_.TargetKB, Job_.StampText, Job_.StampPosition, WM_PROGRESS,
                                  WM_CURRENTFILE, OverwriteCheckBox->isChecked(), Job_.Unattended,
                                  ErrorLogLines_);
        } catch (...) {
            DbgMsg("TMainForm.ResizeButton2Click() - ConvertPICsWholeTree2()", 898);
        }
    });
}

// A tree routine runs nested in the handler; a close request that came in
// meanwhile is carried out after the end message.
void TMainForm::RunEngine(const std::function<void()>& routine) {
    Running_ = true;
    routine();
    Running_ = false;
    if (CloseAfterRun_) {
        CloseAfterRun_ = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TMainForm::ButtonHelpClick() {
    qApp->setProperty("helpFile", Q(ProgramFolder() + "PIXTRIMMO.HLP"));
    ShowMessage("Sorry but a Help File is currently not available.\r\rIf You have any questions "
                "please send an Email to:   " +
                std::string(SupportEmailAddress));
}

void TMainForm::PaypalButtonClick() {
    QDesktopServices::openUrl(QUrl(Q(std::string(DonationWebAddress))));
}

void TMainForm::EditFileNameButtonClick() {
    EditFileNameButton->setEnabled(false);
    SetStatusText(RunCameraRenaming(RadioGroup3->itemIndex()));
    EditFileNameButton->setEnabled(true);
}

void TMainForm::SetRunButtonsEnabled(bool enabled) {
    SetRunButtonEnabled(ResizeButton1, enabled);
    SetRunButtonEnabled(ResizeButton2, enabled);
}

void TMainForm::SetRunButtonEnabled(TColorButton* button, bool enabled) {
    button->setEnabled(enabled);
    button->setGradient(enabled ? TColorButton::Gradient::Vertical : TColorButton::Gradient::None);
}

// ---- The controls as the settings file sees them ----

QLineEdit* TMainForm::TextEdit(SettingsText control) const {
    switch (control) {
    case SettingsText::PictureText:
        return PictureText;
    case SettingsText::SizeEdit1:
        return SizeEdit1;
    case SettingsText::SizeEdit2:
        return SizeEdit2;
    }
    return PictureText;
}

TRadioGroup* TMainForm::Choice(SettingsChoice control) const {
    switch (control) {
    case SettingsChoice::RadioGroupPixel:
        return RadioGroupPixel;
    case SettingsChoice::RadioGroupKB:
        return RadioGroupKB;
    case SettingsChoice::RadioGroup3:
        return RadioGroup3;
    case SettingsChoice::RadioGroupPath:
        return RadioGroupPath;
    }
    return RadioGroupPixel;
}

TCheckBox* TMainForm::Check(SettingsCheck control) const {
    switch (control) {
    case SettingsCheck::OverwriteCheckBox:
        return OverwriteCheckBox;
    case SettingsCheck::TextCheckBox:
        return TextCheckBox;
    case SettingsCheck::PreViewCheckBox:
        return PreViewCheckBox;
    }
    return OverwriteCheckBox;
}

std::string TMainForm::text(SettingsText control) const {
    return S(TextEdit(control)->text());
}
void TMainForm::setText(SettingsText control, const std::string& text) {
    TextEdit(control)->setText(Q(text));
}
int TMainForm::itemIndex(SettingsChoice control) const {
    return Choice(control)->itemIndex();
}
int TMainForm::itemCount(SettingsChoice control) const {
    return Choice(control)->count();
}
void TMainForm::setItemIndex(SettingsChoice control, int index) {
    Choice(control)->setItemIndex(index);
}
bool TMainForm::checked(SettingsCheck control) const {
    return Check(control)->isChecked();
}
void TMainForm::setChecked(SettingsCheck control, bool checked) {
    Check(control)->setChecked(checked);
}
int TMainForm::activePageIndex() const {
    return PageControl1->currentIndex();
}
int TMainForm::pageCount() const {
    return PageControl1->count();
}
void TMainForm::setActivePageIndex(int index) {
    PageControl1->setCurrentIndex(index);
}
void TMainForm::showPathEditMode() {
    PathEdit->show();
    ComboBoxPath->hide();
}
std::vector<std::string> TMainForm::folderItems() const {
    std::vector<std::string> items;
    for (int i = 0; i < ComboBoxPath->count(); ++i)
        items.push_back(S(ComboBoxPath->itemText(i)));
    return items;
}
void TMainForm::appendFolderItem(const std::string& folder) {
    ComboBoxPath->addItem(Q(folder));
}

// ---- The controls as the language files see them ----

void TMainForm::setCaption(Caption control, const std::string& text) {
    const QString t = Q(text);
    switch (control) {
    case Caption::Page1:
        PageControl1->setTabText(PageControl1->indexOf(Page1), t);
        break;
    case Caption::Page2:
        PageControl1->setTabText(PageControl1->indexOf(Page2), t);
        break;
    case Caption::AboutPage:
        PageControl1->setTabText(PageControl1->indexOf(AboutPage), t);
        break;
    case Caption::FileNamesPage:
        PageControl1->setTabText(PageControl1->indexOf(FileNamesPage), t);
        break;
    case Caption::ButtonPath:
        ButtonPath->setText(t);
        break;
    case Caption::RadioGroupPathItem1:
        RadioGroupPath->setItem(1, t);
        break;
    case Caption::RadioGroupPathItem2:
        RadioGroupPath->setItem(2, t);
        break;
    case Caption::RadioGroupPixel:
        RadioGroupPixel->setTitle(t);
        break;
    case Caption::GroupBoxOptions:
        GroupBoxOptions->setTitle(t);
        break;
    case Caption::OverwriteCheckBox:
        OverwriteCheckBox->setText(t);
        break;
    case Caption::TextCheckBox:
        TextCheckBox->setText(t);
        break;
    case Caption::ResizeButton1:
        ResizeButton1->setText(t);
        break;
    case Caption::RadioGroupKB:
        RadioGroupKB->setTitle(t);
        break;
    case Caption::ResizeButton2:
        ResizeButton2->setText(t);
        break;
    case Caption::GroupBox4:
        GroupBox4->setTitle(t);
        break;
    case Caption::Label8:
        Label8->setText(t);
        break;
    case Caption::Label9:
        Label9->setText(t);
        break;
    case Caption::Label10:
        Label10->setText(t);
        break;
    case Caption::Label11:
        Label11->setText(t);
        break;
    case Caption::Label12:
        Label12->setText(t);
        break;
    case Caption::RadioGroup3:
        RadioGroup3->setTitle(t);
        break;
    case Caption::EditFileNameButton:
        EditFileNameButton->setText(t);
        break;
    case Caption::GroupBox5:
        GroupBox5->setTitle(t);
        break;
    }
}

int TMainForm::pathModeIndex() const {
    return RadioGroupPath->itemIndex();
}

void TMainForm::setLanguageItems(const std::vector<std::string>& names) {
    ComboBoxLanguage->clear();
    for (const auto& name : names)
        ComboBoxLanguage->addItem(Q(name));
}

void TMainForm::setLanguageIndex(int index) {
    ComboBoxLanguage->setCurrentIndex(index >= 0 && index < ComboBoxLanguage->count() ? index : -1);
}

int TMainForm::languageIndex() const {
    return ComboBoxLanguage->currentIndex();
}
std::string TMainForm::languageText() const {
    return S(ComboBoxLanguage->currentText());
}

#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "settings/Captions.h"
#include "app/CommandLine.h"
#include "app/MainModel.h"
#include "diagnostics/RunLog.h"
#include "settings/SettingsFile.h"
#include "app/StatusLine.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QAction;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
namespace pixtrimmo {

class ConversionRun;
class TCheckBox;
class TColorButton;
class TElidedLabel;
class TImage;
class TMessageForm;
class TRadioGroup;
class WindowRun;
class WindowRunEvents;

/// The main window: four pages to choose a folder, a size and the options,
/// the two run buttons, and the progress panel that replaces the pages while
/// a run goes on. A run button shows the panel at once and starts the run in
/// a thread of its own (WindowRun); the run's typed events are handled here,
/// in the window's thread, in the order the run told them.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    /// "2021-05-06": the version date of the title.
    static std::string VersionDateText();

    /// What the controls say about the runs, and the run log, owned by the window.
    MainModel& Model() { return Model_; }
    /// The command line asked for an unattended run.
    bool UnattendedStart() const { return CommandLine_.Unattended; }
    ErrorLogLines& ErrorLog() { return ErrorLogLines_; }
    /// True from a run button's click until its run has ended.
    bool Running() const { return ActiveRun_ != nullptr; }
    /// The outer size that the show-time layout gives the window.
    QSize LayoutOuterSize() const;

    /// The text of the status bar's only panel, as shown (whole, also when
    /// the panel shortens it).
    std::string StatusText() const;
    /// Shows a status in the chosen language.
    void SetStatus(const StatusLine& line);

    /// The controls take the stored values; an unset value leaves its control
    /// as it is. The source folder stays when the command line gave one.
    void Apply(const StoredSettings& settings);
    /// The values to store, taken from the controls.
    StoredSettings Collect() const;
    /// Sets every translated text of the window.
    void ApplyCaptions(const Captions& captions);
    const Captions& CurrentCaptions() const { return Captions_; }
    /// Applies the language of that entry of the language box; a name without
    /// a file or built-in texts changes nothing.
    void ApplyLanguage(const std::string& name);
    /// The steps of the folder button once a folder was chosen: the folder
    /// becomes the source folder and the run buttons are enabled.
    void ChooseSourceFolder(const std::string& folder);
    /// A folder typed or pasted into the path field: taken when it exists,
    /// else marked, and the run buttons follow.
    void PathEdited(const QString& text);

    // Life cycle.
    void FormCreate();
    void FormShow();
    void FormClose();
    /// Start-up step of the command line (first step of FormCreate).
    void CommandLineStep();
    /// The unattended run (step 8 of FormShow).
    void UnattendedRunStep();

    // Event handlers.
    void RadioGroupPixelClick();
    void SizeEdit1Change();
    void TextCheckBoxClick();
    void RadioGroupKBClick();
    void RadioGroupPathClick();
    void ComboBoxPathChange();
    void ComboBoxPathKeyUp();
    void ComboBoxPathSelect(int index);
    void ComboBoxLanguageChange();
    void ButtonPathClick();
    void PageControl1Change();
    bool PrepareRun();
    /// At the end of a run button's handler: a refused number or a failure
    /// before the start keeps the folder, and the run buttons follow it.
    struct ButtonsBackUnlessStarted {
        TMainForm& form;
        ~ButtonsBackUnlessStarted() {
            if (!form.ActiveRun_)
                form.FollowSourceFolder();
        }
    };
    void ResizeButton1Click();
    void ResizeButton2Click();
    void ButtonHelpClick();
    void PaypalButtonClick();
    void Image4Click() {}
    void QuellfixButtonClick() {}
    void QuellfixCheckBoxClick() {}
    void EditFileNameButtonClick();
    void PreViewCheckBoxClick();
    void AbbrechenBitBtnClick();
    /// A stop signal came (SIGINT, SIGTERM, SIGHUP): the run in hand is
    /// cancelled, and once it has ended the program ends with 128 + the
    /// signal's number, without writing the settings.
    void StopSignalCaught();

    // A run's events.
    /// `fileNumber` counts from 1; a `total` of 0 ends the run.
    void WMprogress(int fileNumber, int total);
    /// A file was written.
    void WMcurrentFile(const std::string& path);
    void WMstatusText(const RunStatus& status);
    /// The thumbnail of the file written to `path`, shown with its progress.
    void WMthumbnail(const std::string& path, const QImage& picture);
    /// The file announced last.
    const std::string& CurrentFileName() const { return CurrentFileName_; }

    // Helpers.
    void ShowFileProgress(int fileNumber, int total, const std::string& path);
    void ClearPreviews();
    std::string SelectFolder(const std::string& initial);
    /// Enables or disables both run buttons, with the gradient as the cue.
    void SetRunButtonsEnabled(bool enabled);
    /// The source folder is set and exists.
    bool SourceFolderUsable() const;
    /// The run buttons enabled exactly when the source folder is usable.
    void FollowSourceFolder();

    // Language state.
    int LanguageCode = 0;
    std::string LanguageFileName;
    /// A stored flag of the settings that nothing else uses.
    bool PreView = false;
    /// Worker processes of a run, as stored (0 = one per core).
    int Jobs_ = 0;

    /// The log window, created on first need with the captions of the language.
    TMessageForm& LogWindow();

    /// The picture a slot of the preview strip shows (null when none).
    QImage PreviewPicture(int slot) const;

    // Named actions, as a person takes them on the window.
    /// The edge-length page's limit: the edges of `kind`, the entry
    /// `pixelEntry` of the pixel choice (3: the free value, typed as `freeValue`).
    void SetEdgeLimit(EdgeKind kind, int pixelEntry, const std::string& freeValue = {});
    /// The file-size page's entry `kbEntry` (1: the free value, typed as `freeValue`).
    void SetSizeLimit(int kbEntry, const std::string& freeValue = {});
    /// Clicks the run button of the edge-length page, of the file-size page.
    void StartEdgeRun();
    void StartSizeRun();
    /// Clicks the progress panel's cancel button.
    void Cancel();
    /// The object name of the page shown ("Page1", "Page2", "AboutPage", "FileNamesPage").
    std::string CurrentPage() const;
    /// Shows the page of that object name.
    void ShowPage(const std::string& name);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Pages.
    QTabWidget* PageControl1 = nullptr;
    QWidget* Page1 = nullptr;
    QWidget* Page2 = nullptr;
    QWidget* AboutPage = nullptr;
    QWidget* FileNamesPage = nullptr;
    TImage* Image1 = nullptr;
    TImage* Image2 = nullptr;
    TImage* Image3 = nullptr;
    TImage* Image5 = nullptr;

    // Page 1 (the shared controls move to the active resize page).
    TRadioGroup* RadioGroupMaxSize = nullptr;
    TRadioGroup* RadioGroupPixel = nullptr;
    QLineEdit* SizeEdit1 = nullptr;
    QGroupBox* GroupBoxOptions = nullptr;
    TCheckBox* OverwriteCheckBox = nullptr;
    TCheckBox* TextCheckBox = nullptr;
    QLineEdit* PictureText = nullptr;
    TRadioGroup* RadioGroupPath = nullptr;
    QPushButton* ButtonPath = nullptr;
    QComboBox* ComboBoxLanguage = nullptr;
    QLineEdit* PathEdit = nullptr;
    QComboBox* ComboBoxPath = nullptr;
    QToolButton* ButtonHelp = nullptr;
    TCheckBox* PreViewCheckBox = nullptr;
    TColorButton* ResizeButton1 = nullptr;

    // Page 2.
    TRadioGroup* RadioGroupKB = nullptr;
    QLineEdit* SizeEdit2 = nullptr;
    TColorButton* ResizeButton2 = nullptr;

    // Page 3.
    QFrame* Panel3 = nullptr;
    TImage* Image4 = nullptr;
    TImage* Image6 = nullptr;
    QLabel* WrittenByLabel = nullptr;
    QLabel* DonateLabel = nullptr;
    QLabel* SupportQuestionsLabel = nullptr;
    QLabel* SupportLabel = nullptr;

    // Page 4, the camera file renaming.
    QGroupBox* GroupBox4 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    TRadioGroup* RadioGroup3 = nullptr;
    QPushButton* EditFileNameButton = nullptr;
    QToolButton* ButtonHelp2 = nullptr;

    // Status bar and progress panel.
    QStatusBar* StatusBar1 = nullptr;
    TElidedLabel* StatusPanel = nullptr;
    QFrame* ProgressPanel = nullptr;
    QLabel* ProgressLabel = nullptr;
    TElidedLabel* FileNameLabel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QFrame* Panel2 = nullptr;
    std::array<QLabel*, 5> ImgView{};  // "ImgView0" to "ImgView4"
    std::array<QLabel*, 5> NumLabel{}; // "NumLabel0" to "NumLabel4"
    QPushButton* AbbrechenBitBtn = nullptr;
    QPushButton* QuellfixButton = nullptr;
    QLineEdit* QuellfixEdit = nullptr;
    TCheckBox* QuellfixCheckBox = nullptr;

    static void SetRunButtonEnabled(TColorButton* button, bool enabled);
    /// Gives every control its member's name as its object name.
    void NameControls();

    // Form construction (MainLayout.cpp).
    void BuildForm();
    void BuildPage1();
    void BuildPage2();
    void BuildAboutPage();
    void BuildFileNamesPage();
    void BuildProgressPanel();
    void ConnectHandlers();
    /// Sizes the controls whose captions change with the language.
    void FitCaptions();

    void OrderTabs();
    /// No tab, key or accelerator leads to the renaming page.
    void HideRenamingPage();
    /// The progress panel in place of the pages, the bar at `total` files
    /// (0: not yet known), Cancel in the focus.
    void ShowProgressPanel(int total);
    /// The pages in place of the progress panel, the strip blank.
    void RestorePages();
    /// Handles a run's event after those that came before it, also when an
    /// earlier one is still being handled further up the stack.
    void InOrder(std::function<void()> event);
    void RunEnded(bool endMessageSent);
    void ApplyLogWindowCaptions(TMessageForm& log) const;
    void ShowPreview(int slot, const QImage& picture);
    /// Shows the progress panel and starts the request in its own thread
    /// with the window's events; `routine` is the run itself, guarded as its
    /// button's handler says.
    void RunEngine(const RunRequest& request,
                   const std::function<void(ConversionRun&, WindowRunEvents&)>& routine);
    void BrowseForFolder(std::string& folder) const;

    MainModel Model_;
    CommandLineJob CommandLine_; // what the command line gave
    ErrorLogLines ErrorLogLines_;
    Captions Captions_ = DefaultCaptions();
    StatusLine Status_;                           // the status as set, before translation
    std::string StartFolder_;                     // the folder the command line names
    std::unique_ptr<WindowRun> ActiveRun_;        // the run that Cancel stops
    std::deque<std::function<void()>> RunEvents_; // told, not yet handled
    bool HandlingRunEvents_ = false;
    // The thumbnail told last and the file it belongs to.
    std::string ThumbnailPath_;
    /// The warning shown in the path field while its folder does not exist.
    QAction* PathMissingMark_ = nullptr;
    QImage Thumbnail_;
    std::string CurrentFileName_;
    // The language choice as stored; neither is set at a first start.
    std::optional<std::string> SavedLanguage_;
    std::optional<int> SavedLanguageCode_;
    std::array<QImage, 5> Previews_{};
    bool Shown_ = false;
    bool CloseAfterRun_ = false;
    bool EndAfterRun_ = false; // a stop signal came while a run went on
};

} // namespace pixtrimmo

#pragma once

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "app/Controls.h"
#include "app/Main.h"
#include "platform/ProgramFolder.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

/// The window's control of that object name, as a `T` (null, and a failed
/// test, when there is none).
template <class T> T* Control(const QWidget& form, const QString& name) {
    auto* found = dynamic_cast<T*>(form.findChild<QWidget*>(name));
    if (!found)
        ADD_FAILURE() << "no control named " << name.toStdString();
    return found;
}

/// The labels "<name>0" to "<name>4" of the preview strip.
inline std::array<QLabel*, 5> StripLabels(const QWidget& form, const QString& name) {
    std::array<QLabel*, 5> labels{};
    for (std::size_t k = 0; k < labels.size(); ++k)
        labels[k] = Control<QLabel>(form, name + QString::number(k));
    return labels;
}

/// The window's controls, found by their object names, for the tests that
/// look at or key a control itself.
struct FormControls {
    explicit FormControls(const QWidget& window) : form(window) {}
    const QWidget& form;
    QTabWidget* PageControl1 = Control<QTabWidget>(form, "PageControl1");
    QWidget* Page1 = Control<QWidget>(form, "Page1");
    QWidget* Page2 = Control<QWidget>(form, "Page2");
    QWidget* AboutPage = Control<QWidget>(form, "AboutPage");
    QWidget* FileNamesPage = Control<QWidget>(form, "FileNamesPage");
    TImage* Image1 = Control<TImage>(form, "Image1");
    TImage* Image2 = Control<TImage>(form, "Image2");
    TImage* Image3 = Control<TImage>(form, "Image3");
    TImage* Image5 = Control<TImage>(form, "Image5");
    TRadioGroup* RadioGroupMaxSize = Control<TRadioGroup>(form, "RadioGroupMaxSize");
    TRadioGroup* RadioGroupPixel = Control<TRadioGroup>(form, "RadioGroupPixel");
    QLineEdit* SizeEdit1 = Control<QLineEdit>(form, "SizeEdit1");
    QGroupBox* GroupBoxOptions = Control<QGroupBox>(form, "GroupBoxOptions");
    TCheckBox* OverwriteCheckBox = Control<TCheckBox>(form, "OverwriteCheckBox");
    TCheckBox* TextCheckBox = Control<TCheckBox>(form, "TextCheckBox");
    QLineEdit* PictureText = Control<QLineEdit>(form, "PictureText");
    TRadioGroup* RadioGroupPath = Control<TRadioGroup>(form, "RadioGroupPath");
    QPushButton* ButtonPath = Control<QPushButton>(form, "ButtonPath");
    QComboBox* ComboBoxLanguage = Control<QComboBox>(form, "ComboBoxLanguage");
    QLineEdit* PathEdit = Control<QLineEdit>(form, "PathEdit");
    QComboBox* ComboBoxPath = Control<QComboBox>(form, "ComboBoxPath");
    QToolButton* ButtonHelp = Control<QToolButton>(form, "ButtonHelp");
    TCheckBox* PreViewCheckBox = Control<TCheckBox>(form, "PreViewCheckBox");
    TColorButton* ResizeButton1 = Control<TColorButton>(form, "ResizeButton1");
    TRadioGroup* RadioGroupKB = Control<TRadioGroup>(form, "RadioGroupKB");
    QLineEdit* SizeEdit2 = Control<QLineEdit>(form, "SizeEdit2");
    TColorButton* ResizeButton2 = Control<TColorButton>(form, "ResizeButton2");
    QFrame* Panel3 = Control<QFrame>(form, "Panel3");
    TImage* Image4 = Control<TImage>(form, "Image4");
    TImage* Image6 = Control<TImage>(form, "Image6");
    QLabel* WrittenByLabel = Control<QLabel>(form, "WrittenByLabel");
    QLabel* DonateLabel = Control<QLabel>(form, "DonateLabel");
    QLabel* SupportQuestionsLabel = Control<QLabel>(form, "SupportQuestionsLabel");
    QLabel* SupportLabel = Control<QLabel>(form, "SupportLabel");
    QGroupBox* GroupBox4 = Control<QGroupBox>(form, "GroupBox4");
    QLabel* Label8 = Control<QLabel>(form, "Label8");
    QLabel* Label9 = Control<QLabel>(form, "Label9");
    QLabel* Label10 = Control<QLabel>(form, "Label10");
    QLabel* Label11 = Control<QLabel>(form, "Label11");
    QLabel* Label12 = Control<QLabel>(form, "Label12");
    QGroupBox* GroupBox5 = Control<QGroupBox>(form, "GroupBox5");
    TRadioGroup* RadioGroup3 = Control<TRadioGroup>(form, "RadioGroup3");
    QPushButton* EditFileNameButton = Control<QPushButton>(form, "EditFileNameButton");
    QToolButton* ButtonHelp2 = Control<QToolButton>(form, "ButtonHelp2");
    QStatusBar* StatusBar1 = Control<QStatusBar>(form, "StatusBar1");
    TElidedLabel* StatusPanel = Control<TElidedLabel>(form, "StatusPanel");
    QFrame* ProgressPanel = Control<QFrame>(form, "ProgressPanel");
    QLabel* ProgressLabel = Control<QLabel>(form, "ProgressLabel");
    TElidedLabel* FileNameLabel = Control<TElidedLabel>(form, "FileNameLabel");
    QProgressBar* ProgressBar1 = Control<QProgressBar>(form, "ProgressBar1");
    QFrame* Panel2 = Control<QFrame>(form, "Panel2");
    QPushButton* AbbrechenBitBtn = Control<QPushButton>(form, "AbbrechenBitBtn");
    QPushButton* QuellfixButton = Control<QPushButton>(form, "QuellfixButton");
    QLineEdit* QuellfixEdit = Control<QLineEdit>(form, "QuellfixEdit");
    TCheckBox* QuellfixCheckBox = Control<TCheckBox>(form, "QuellfixCheckBox");
    std::array<QLabel*, 5> ImgView = StripLabels(form, "ImgView");
    std::array<QLabel*, 5> NumLabel = StripLabels(form, "NumLabel");
};

inline FormControls Controls(const QWidget& form) {
    return FormControls(form);
}

/// Calls `step` whenever the window handles its pending events, also in the
/// middle of a run, for as long as it lives.
class DuringEvents {
public:
    explicit DuringEvents(std::function<void()> step) {
        QObject::connect(&timer_, &QTimer::timeout, std::move(step));
        timer_.start(0);
    }

private:
    QTimer timer_;
};

/// Handles the window's events until the run it started has ended and its
/// last messages are handled.
/// The files written below `folder` (none when it is not there).
inline std::size_t FilesIn(const std::string& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        n += e.is_regular_file();
    return n;
}

inline void WaitForRun(TMainForm& f) {
    while (f.Running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

/// A button's caption without its accelerator mark.
inline std::string Caption(const QAbstractButton* button) {
    return QString(button->text()).remove('&').toStdString();
}

/// The locale variables that choose the language of a first start, set to
/// one locale for a scope and put back at its end.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& lang) {
        for (const char* name : Names) {
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
            ::unsetenv(name);
        }
        ::setenv("LANG", lang.c_str(), 1);
    }
    ~ScopedLocale() {
        for (const char* name : Names)
            ::unsetenv(name);
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    static constexpr const char* Names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

/// A main window created on a program folder without settings, its dialogs
/// recorded. A first start comes up in English (the locale is en_US).
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(ProgramFolder(), ec))
            std::filesystem::remove_all(entry.path(), ec);
        locale = std::make_unique<ScopedLocale>("en_US.UTF-8");
    }
    void TearDown() override {
        form.reset();
        QCoreApplication::processEvents();
        locale.reset();
    }

    /// Creates and shows the window (FormCreate, then FormShow); a first
    /// start has the preview off. The language is then chosen in the
    /// language box, German (the design texts) unless another is named;
    /// null keeps the language of the start.
    TMainForm& Open(bool preview = false, const char* language = "German") {
        form = std::make_unique<TMainForm>();
        form->show();
        Controls(*form).PreViewCheckBox->setChecked(preview);
        if (language)
            UseLanguage(language);
        return *form;
    }

    /// Chooses a language in the language box, as a person would.
    void UseLanguage(const std::string& name) {
        Controls(*form).ComboBoxLanguage->setCurrentText(QString::fromStdString(name));
        ASSERT_EQ(Controls(*form).ComboBoxLanguage->currentText().toStdString(), name);
        form->ComboBoxLanguageChange();
    }

    /// Chooses `folder` with the folder button, as a person would.
    void ChooseFolder(const std::string& folder) {
        dialogs.folderAnswers.push_back(folder);
        Controls(*form).ButtonPath->click();
    }

    /// Waits for the end of a run the window started and lets the messages
    /// left after it be handled.
    void Settle() {
        if (form)
            WaitForRun(*form);
        QCoreApplication::processEvents();
    }

    RecordingDialogs dialogs;
    std::unique_ptr<ScopedLocale> locale;
    std::unique_ptr<TMainForm> form;
};

} // namespace pixtrimmo

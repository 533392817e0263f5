#pragma once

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
#include <QTimer>

#include "app/Main.h"
#include "platform/ProgramFolder.h"
#include "tests/support/TestSupport.h"

namespace pixtrimmo {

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
        form->PreViewCheckBox->setChecked(preview);
        if (language)
            UseLanguage(language);
        return *form;
    }

    /// Chooses a language in the language box, as a person would.
    void UseLanguage(const std::string& name) {
        form->ComboBoxLanguage->setCurrentText(QString::fromStdString(name));
        ASSERT_EQ(form->ComboBoxLanguage->currentText().toStdString(), name);
        form->ComboBoxLanguageChange();
    }

    /// Chooses `folder` with the folder button, as a person would.
    void ChooseFolder(const std::string& folder) {
        dialogs.folderAnswers.push_back(folder);
        form->ButtonPath->click();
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

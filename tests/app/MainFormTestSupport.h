#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QTimer>

#include "app/Main.h"
#include "platform/ProgramFolder.h"
#include "tests/support/TestSupport.h"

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

/// A main window created on a program folder without settings, its dialogs
/// recorded.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(ProgramFolder(), ec))
            std::filesystem::remove_all(entry.path(), ec);
    }
    void TearDown() override {
        form.reset();
        QCoreApplication::processEvents();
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

    /// Lets the messages left after a run (its end message) be handled.
    static void Settle() { QCoreApplication::processEvents(); }

    RecordingDialogs dialogs;
    std::unique_ptr<TMainForm> form;
};

// Every caption of the windows comes in the chosen language.
#include <map>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>

#include "app/Controls.h"
#include "diagnostics/MessageWindow.h"
#include "tests/app/MainFormTestSupport.h"

namespace pixtrimmo {

namespace {
using Texts = std::map<const QWidget*, QString>;

// The captions that `top` shows: labels, buttons, group boxes, and the
// window title when it is a window.
Texts ShownCaptions(const QWidget* top) {
    Texts texts;
    if (top->isWindow())
        texts[top] = top->windowTitle();
    // The search goes down through all levels, so a label inside a group box on a page is found
    // from the page.
    for (const QWidget* w : top->findChildren<QWidget*>()) {
        // Visibility is asked relative to `top`, so a page on a tab that is not in front still
        // gives its captions, while a control hidden on that page is left out.
        if (!w->isVisibleTo(top))
            continue;
        // Radio buttons and check boxes are abstract buttons too and need no branch of their own.
        // The & marks a shortcut letter; it is removed so that a moved shortcut alone does not
        // pass for a translation.
        if (const auto* label = qobject_cast<const QLabel*>(w))
            texts[w] = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            texts[w] = QString(button->text()).remove('&');
        else if (const auto* group = qobject_cast<const QGroupBox*>(w))
            texts[w] = group->title();
    }
    return texts;
}

// Names and numbers read the same in every language.
bool NameOrNumber(const QString& text) {
    // Matches "1920", "20 kB" and the empty text, but not "1920 pixels", whose unit has to be
    // translated.
    static const QRegularExpression number(QStringLiteral("^[0-9 ]*( kB)?$"));
    return number.match(text).hasMatch() || text == "OK";
}
} // namespace

// Collects the captions widget by widget in German, switches the open window to English and
// collects them again. The widget pointer is the key, so a caption is compared with the one the
// same control showed before.
TEST_F(MainFormTest, EveryCaptionOfTheEnglishWindowDiffersFromTheGermanOne) {
    TMainForm& f = Open(false, "German");
    // Gives the progress panel a count to show. The call is repeated with the same numbers after
    // the switch, so a difference in that text comes from its words.
    f.ShowFileProgress(3, 7, "");
    const std::vector<const QWidget*> tops{Controls(f).Page1,
                                           Controls(f).Page2,
                                           Controls(f).AboutPage,
                                           Controls(f).FileNamesPage,
                                           Controls(f).ProgressPanel,
                                           Controls(f).StatusBar1,
                                           &f.LogWindow()};
    // Lies under the folder button: never seen.
    const QWidget* covered = Controls(f).RadioGroupPath->button(0);
    // merge() keeps an entry that is already there, so a widget found under two tops counts once.
    // Tab titles are not the text of a child widget the scan reads; they are entered under the
    // page they belong to.
    const auto shown = [&] {
        Texts all;
        for (const QWidget* top : tops)
            all.merge(ShownCaptions(top));
        for (int i = 0; i < Controls(f).PageControl1->count(); ++i)
            all[Controls(f).PageControl1->widget(i)] = Controls(f).PageControl1->tabText(i);
        all.erase(covered);
        return all;
    };
    // The shared controls of the two resize pages on each of them.
    Texts german;
    // A control that moves along with the page keeps the caption found on Page2, because merge()
    // does not replace it. The English round has to use the same order, or captions from different
    // pages would be compared.
    for (QWidget* page : {Controls(f).Page2, Controls(f).Page1}) {
        Controls(f).PageControl1->setCurrentWidget(page);
        german.merge(shown());
    }
    UseLanguage("English");
    f.ShowFileProgress(3, 7, "");
    Texts english;
    for (QWidget* page : {Controls(f).Page2, Controls(f).Page1}) {
        Controls(f).PageControl1->setCurrentWidget(page);
        english.merge(shown());
    }
    // Stops here if a control is shown in one language only: german[widget] below would insert an
    // empty text for it, and the comparison would then pass without having compared anything.
    ASSERT_EQ(english.size(), german.size());
    int compared = 0;
    for (const auto& [widget, text] : english) {
        if (text.isEmpty() || NameOrNumber(text))
            continue;
        ++compared;
        EXPECT_NE(text, german[widget])
            << widget->metaObject()->className() << " " << widget->objectName().toStdString()
            << ": " << text.toStdString();
    }
    // Guards against a scan or filter that lets nearly nothing through, which would leave the loop
    // above with nothing to fail on.
    EXPECT_GT(compared, 40);
    // The donation page, the log window and the pixel unit by name.
    EXPECT_EQ(Controls(f)
                  .PageControl1->tabText(Controls(f).PageControl1->indexOf(Controls(f).AboutPage))
                  .toStdString(),
              "Donate");
    EXPECT_EQ(f.LogWindow().windowTitle().toStdString(), "Logfile Window");
    EXPECT_EQ(Caption(f.LogWindow().SaveLogButton), "Save this Log");
    EXPECT_EQ(Controls(f).RadioGroupPixel->item(0).toStdString(), "1920 pixels");
    // Switching back has to bring the German texts again in the same window, so captions may not
    // be set just once when it opens.
    UseLanguage("German");
    EXPECT_EQ(Controls(f)
                  .PageControl1->tabText(Controls(f).PageControl1->indexOf(Controls(f).AboutPage))
                  .toStdString(),
              "Spenden");
    EXPECT_EQ(f.LogWindow().windowTitle().toStdString(), "Protokoll");
}

TEST_F(MainFormTest, TheProgressPanelSpeaksTheLanguageFromItsFirstFrame) {
    TMainForm& f = Open(false, "English");
    EXPECT_EQ(Controls(f).ProgressLabel->text().toStdString(), "Progress:");
    f.ShowFileProgress(2, 9, "");
    UseLanguage("Dutch");
    // The language change sets the bare caption; the count 2 of 9 is no longer in the label.
    EXPECT_EQ(Controls(f).ProgressLabel->text().toStdString(), "Voortgang:");
    // A run begins: the panel's first frame shows no count of an earlier run
    // and no design text.
    f.ShowFileProgress(9, 9, "");
    std::string firstFrame;
    {
        // Keeps the first state in which the panel can be seen. The bar makes the string non-empty
        // even when both labels are empty, so a later event cannot overwrite it. The watch ends
        // with the block, before the results are checked.
        DuringEvents watch([&] {
            if (Controls(f).ProgressPanel->isVisible() && firstFrame.empty())
                firstFrame = Controls(f).ProgressLabel->text().toStdString() + "|" +
                             Controls(f).FileNameLabel->fullText().toStdString();
        });
        f.WMprogress(1, 4);
    }
    // Nothing after the colon means no old count such as 9 of 9, and nothing after the bar means
    // no file name yet.
    EXPECT_EQ(firstFrame, "Voortgang:|");
    EXPECT_EQ(Controls(f).ProgressLabel->text().toStdString(), "Voortgang:  1 van  4  bestanden");
}

} // namespace pixtrimmo

// Every caption of the windows fits its control, in every built-in language.
// Registered twice: at 100 % and, with QT_SCALE_FACTOR=2, at 200 %.
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>

#include "app/Controls.h"
#include "tests/app/MainFormTestSupport.h"
#include "diagnostics/MessageWindow.h"
#include "app/SelectPathWindow.h"

namespace pixtrimmo {

namespace {
// UseLanguage gets these names one after the other. A language that is not listed here is not
// measured by the two tests that loop over them.
const char* const Languages[] = {"German", "English", "Dutch", "Polish1", "Polish2"};

// Falls back to the class name, so that a control without an object name can still be told apart
// in a failure message.
std::string Name(const QWidget* w) {
    return (w->objectName().isEmpty() ? std::string(w->metaObject()->className())
                                      : w->objectName().toStdString());
}

// The width the control has for its caption's text.
int TextRoom(const QAbstractButton* button) {
    // The style is asked for the contents rectangle of radio buttons and check boxes, which leaves
    // out the indicator and its spacing. Both depend on the style and the scale, so a fixed margin
    // would not do for them.
    QStyleOptionButton option;
    option.initFrom(button);
    // initFrom copies the widget's rectangle, state and font metrics but not its caption, so the
    // text is set by hand.
    option.text = button->text();
    if (qobject_cast<const QRadioButton*>(button))
        return button->style()
            ->subElementRect(QStyle::SE_RadioButtonContents, &option, button)
            .width();
    if (qobject_cast<const QCheckBox*>(button))
        return button->style()
            ->subElementRect(QStyle::SE_CheckBoxContents, &option, button)
            .width();
    // A button 88 wide therefore has room for 80 of text.
    return button->width() - 8; // a push button's face keeps a margin at both ends
}

// Every label, button, check box, radio entry and group caption below `top`
// that is shown, with the text wider than its room.
std::vector<std::string> CutCaptions(const QWidget* top, const std::vector<QWidget*>& covered) {
    // The findings are collected as sentences instead of a yes or no. Compared with an empty
    // vector, a failing test then prints all cut captions of a window at once, with the width
    // needed and the width present.
    std::vector<std::string> cut;
    // Measures the text as one line in the control's own font. A text that is exactly as wide as
    // its room still fits: 80 needed and 80 present is not reported, 81 is.
    const auto report = [&](const QWidget* w, const QString& text, int room) {
        const int needed = w->fontMetrics().horizontalAdvance(text);
        if (needed > room)
            cut.push_back(Name(w) + " \"" + text.toStdString() + "\" needs " +
                          std::to_string(needed) + ", has " + std::to_string(room));
    };
    // findChildren descends through all levels, so controls inside group boxes and panels are
    // measured too. `top` itself is not among them.
    for (const QWidget* w : top->findChildren<QWidget*>()) {
        // isVisibleTo(top) asks whether the control would show if `top` were shown. This lets a
        // window that is not open be measured, while controls hidden on purpose are passed over.
        if (!w->isVisibleTo(top) || std::find(covered.begin(), covered.end(), w) != covered.end())
            continue;
        const auto* label = qobject_cast<const QLabel*>(w);
        // Only a label without word wrap must fit in its width. A wrapped one can grow downwards,
        // so its height is what decides.
        if (label && !label->wordWrap()) {
            report(label, label->text(), label->contentsRect().width());
        } else if (label) {
            // A wrapped text takes no more lines than the label's height holds.
            const int needed = label->heightForWidth(label->contentsRect().width());
            if (needed > label->contentsRect().height())
                cut.push_back(Name(w) + " \"" + label->text().toStdString() + "\" needs " +
                              std::to_string(needed) + " high, has " +
                              std::to_string(label->contentsRect().height()));
        }
        if (label)
            continue;
        // The '&' marks the shortcut letter and takes no room on the screen: "&Start" is measured
        // as "Start".
        if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            report(button, button->text().remove('&'), TextRoom(button));
        else if (const auto* group = qobject_cast<const QGroupBox*>(w))
            report(group, group->title(), group->width() - 16);
    }
    return cut;
}

// Positions are relative to a widget's parent, so rectangles of controls with different parents
// cannot be compared directly. Mapping them to the page gives them one common origin.
QRect InPage(const QWidget* w, const QWidget* page) {
    return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
}

// The rectangle of the round indicator, in the button's own coordinates. Callers must move it by
// the button's position before comparing it with something on the page.
QRect Circle(const QRadioButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    return button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
}
} // namespace

using CaptionFit = MainFormTest;

// One window is kept open and switched from language to language. The checks are EXPECTs, so a
// caption that is cut in one language does not hide those in the languages after it.
TEST_F(CaptionFit, EveryCaptionFitsInEveryLanguage) {
    TMainForm& f = Open(false);
    // Entries whose captions an edit covers on purpose (the custom values).
    const std::vector<QWidget*> covered{Controls(f).RadioGroupPixel->button(3),
                                        Controls(f).RadioGroupKB->button(1)};
    f.ShowFileProgress(1000, 1000, ""); // the longest counts the panel shows
    Controls(f).ProgressPanel->show();
    for (const char* language : Languages) {
        SCOPED_TRACE(language);
        UseLanguage(language);
        for (QWidget* page : {Controls(f).Page1, Controls(f).Page2, Controls(f).AboutPage,
                              Controls(f).FileNamesPage}) {
            // A tab widget shows just its current page, so the page is brought to the front before
            // its controls are measured.
            Controls(f).PageControl1->setCurrentWidget(page);
            EXPECT_EQ(CutCaptions(page, covered), std::vector<std::string>{}) << Name(page);
        }
        f.ShowPage("Page1");
        // The call before the loop ran before this language was chosen, so the counts are set
        // again for the measurement that follows.
        f.ShowFileProgress(1000, 1000, "");
        EXPECT_EQ(CutCaptions(Controls(f).ProgressPanel, covered), std::vector<std::string>{});
        EXPECT_EQ(CutCaptions(Controls(f).StatusBar1, covered), std::vector<std::string>{});
        // A hidden tab has a null rectangle and would fail the width check whatever its caption,
        // so hidden tabs are left out.
        const QTabBar* tabs = Controls(f).PageControl1->tabBar();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i)) {
                EXPECT_GE(tabs->tabRect(i).width(),
                          tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)))
                    << tabs->tabText(i).toStdString();
            }

        // Built anew in each round, because it takes its captions when it is constructed. It is
        // measured without being shown.
        TPathWindow editor(&f, Controls(f).ComboBoxPath, f.CurrentCaptions());
        EXPECT_EQ(CutCaptions(&editor, covered), std::vector<std::string>{});
        TMessageForm& log = f.LogWindow();
        EXPECT_EQ(CutCaptions(&log, covered), std::vector<std::string>{});
    }
}

TEST_F(CaptionFit, CustomValueEditsSitOnTheirEntriesAndOptionsInsideTheirGroup) {
    TMainForm& f = Open(false);
    for (const char* language : Languages) {
        SCOPED_TRACE(language);
        UseLanguage(language);
        // `entry` is the index of the entry whose caption the edit covers, `below` that of the
        // entry underneath. The distance differs between the groups, 3 to 4 in RadioGroupPixel and
        // 1 to 3 in RadioGroupKB, so both are written out.
        struct Custom {
            QLineEdit* edit;
            TRadioGroup* group;
            int entry, below;
            QWidget* page;
        } customs[] = {
            {Controls(f).SizeEdit1, Controls(f).RadioGroupPixel, 3, 4, Controls(f).Page1},
            {Controls(f).SizeEdit2, Controls(f).RadioGroupKB, 1, 3, Controls(f).Page2}};
        for (const Custom& c : customs) {
            const QRadioButton* entry = c.group->button(c.entry);
            const QRect edit = InPage(c.edit, c.page);
            // An indicator at (0, 3) in an entry that sits at (10, 60) of the page becomes (10,
            // 63), which can be compared with the edit.
            const QRect circle = Circle(entry).translated(InPage(entry, c.page).topLeft());
            EXPECT_FALSE(edit.intersects(circle)) << Name(c.edit);
            // Centres are rounded to whole pixels, so a difference of one is accepted.
            EXPECT_NEAR(edit.center().y(), InPage(entry, c.page).center().y(), 1) << Name(c.edit);
            const QRadioButton* next = c.group->button(c.below);
            // The edit may be taller than its entry, but must not reach down over the circle of
            // the entry below.
            EXPECT_FALSE(edit.intersects(Circle(next).translated(InPage(next, c.page).topLeft())))
                << Name(c.edit);
            EXPECT_LE(edit.bottom(), InPage(c.group, c.page).bottom());
        }
        // The option boxes sit below the group's caption line, the stamp text
        // beside the text box's caption.
        const int captionLine = Controls(f).GroupBoxOptions->fontMetrics().height();
        EXPECT_GE(Controls(f).OverwriteCheckBox->y(), captionLine);
        // geometry() counts from the parent. These comparisons have a meaning only while the boxes
        // and the text edit are direct children of the same group box.
        EXPECT_FALSE(
            Controls(f).TextCheckBox->geometry().intersects(Controls(f).PictureText->geometry()));
        EXPECT_FALSE(Controls(f).OverwriteCheckBox->geometry().intersects(
            Controls(f).TextCheckBox->geometry()));
        EXPECT_LE(Controls(f).PictureText->geometry().right(),
                  Controls(f).GroupBoxOptions->width() - 4);
    }
}

// A picture of 400 x 300 gives a thumbnail of 40 x 30 in layout units. At a scale of 2 it must
// hold 80 x 60 real pixels, otherwise it would be stretched and look blurred.
TEST_F(CaptionFit, ThumbnailsAreMadeAtThePixelDensityOfTheScreen) {
    TempDir dir;
    WritePicture(dir / "src/wide.jpg", 400, 300);
    TMainForm& f = Open(true);
    ChooseFolder(dir / "src");
    f.StartEdgeRun();
    Settle();
    // The strip is blanked at the end; its picture keeps the thumbnail's size.
    const QImage shown = f.PreviewPicture(1);
    // The ratio is taken from the control that shows the picture, so the same expectations serve
    // the run at 100 % and the one at 200 %.
    const qreal ratio = Controls(f).ImgView[0]->devicePixelRatioF();
    EXPECT_EQ(shown.devicePixelRatio(), ratio);
    // The pixel size divided by the ratio: 80 x 60 at a ratio of 2 is 40 x 30 again.
    EXPECT_EQ(shown.deviceIndependentSize().toSize(), QSize(40, 30));
    EXPECT_EQ(shown.size(), QSize(qRound(40 * ratio), qRound(30 * ratio)));
}

} // namespace pixtrimmo

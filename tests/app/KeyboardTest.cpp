// Accelerators, the tab order, and the keys of the windows.
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "app/Accelerators.h"
#include "app/Controls.h"
#include "app/SelectPathWindow.h"
#include "app/TabOrder.h"
#include "diagnostics/MessageWindow.h"
#include "tests/app/MainFormTestSupport.h"

namespace pixtrimmo {

// Records the addresses that the desktop would open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Kept in the order of arrival, so a test can check both how many addresses were opened and
    // which ones.
    std::vector<std::string> urls;
public slots:
    // QDesktopServices finds this slot at run time by the string "open", so renaming it would
    // still compile and then make every opening fail.
    void open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }
};

namespace {
// UseLanguage() gets these names one at a time; a language that is not listed here is not covered
// by the tests that loop over them.
const char* const Languages[] = {"German", "English", "Dutch", "Polish1", "Polish2"};

// The push buttons and check boxes of `top` that can be seen there, by
// their captions.
std::vector<QString> ButtonCaptions(const QWidget* top) {
    std::vector<QString> captions;
    // findChildren() searches the whole tree, so buttons inside group boxes count as well.
    // isVisibleTo(top) asks whether a button would show together with `top`, which also works for
    // a window that is not on the screen. Radio buttons and tool buttons fail both casts and are
    // left out.
    for (const QAbstractButton* b : top->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(top) && !b->text().isEmpty() &&
            (qobject_cast<const QPushButton*>(b) || qobject_cast<const QCheckBox*>(b)))
            captions.push_back(b->text());
    return captions;
}

// Each caption has an accelerator, and no two share one.
void ExpectOwnAccelerators(const std::vector<QString>& captions, const std::string& where) {
    // The key is what AcceleratorOf() returns, a lower-case letter for "A&USFÜHREN", so "&OK" and
    // "o&k" are different keys but "&OK" and "&open" would collide.
    std::map<QChar, QString> seen;
    for (const QString& caption : captions) {
        const QChar key = AcceleratorOf(caption);
        EXPECT_FALSE(key.isNull()) << where << ": " << caption.toStdString();
        // A missing accelerator has been reported just above; entering the null key would make the
        // next caption without one look like a duplicate too.
        if (key.isNull())
            continue;
        // emplace() leaves an existing entry alone, so on a clash `at` is the earlier caption and
        // the message can name both.
        const auto [at, fresh] = seen.emplace(key, caption);
        EXPECT_TRUE(fresh) << where << ": " << caption.toStdString() << " and "
                           << at->second.toStdString();
    }
}
} // namespace

// The captions of a case are served in order and each letter is given out once. For "Größe ändern
// AUSFÜHREN" with "g" taken, G is gone and ä is no plain letter, so the A of the third word is
// marked. For "Über" and "übel" with "b" taken, the first gets e, which leaves only l for the
// second.
TEST(Accelerators, EachCaptionGetsAFreeLetterWordStartsAndPlainLettersFirst) {
    struct Case {
        QStringList captions;
        // Letters that are in use before the first caption is looked at.
        QString taken;
        QStringList marked;
    } cases[] = {
        {{"Select Path", "Show Preview"}, {}, {"&Select Path", "Show &Preview"}},
        {{"Overwrite", "Options"}, {}, {"&Overwrite", "O&ptions"}},
        {{"Größe ändern AUSFÜHREN"}, "g", {"Größe ändern &AUSFÜHREN"}},
        {{"Über", "übel"}, "b", {"Üb&er", "übe&l"}},
        {{"Tom & Jerry"}, "t", {"Tom && &Jerry"}},
        {{"OK", "ok"}, {}, {"&OK", "o&k"}},
        {{"ab", "ba", "ab"}, {}, {"&ab", "&ba", "ab"}}, // no letter left
        {{"64 piksele"}, {}, {"&64 piksele"}},
        {{"äöü"}, {}, {"&äöü"}}, // no plain letter at all
    };
    for (const Case& c : cases) {
        // Joining the lists makes a failure print all captions of the case at once, since the
        // choice for one depends on those before it.
        EXPECT_EQ(WithAccelerators(c.captions, c.taken).join('|').toStdString(),
                  c.marked.join('|').toStdString());
    }
    // A doubled ampersand is a literal one and must be skipped; with nothing else marked the
    // result is the null QChar.
    EXPECT_EQ(AcceleratorOf("Tom && &Jerry"), QChar('j'));
    EXPECT_EQ(AcceleratorOf("Tom && Jerry"), QChar());
    EXPECT_EQ(AcceleratorOf("A&USFÜHREN"), QChar('u'));
}

TEST(TabOrder, RowsFromTopToBottomEachFromLeftToRight) {
    // A button and a box beside it whose tops differ a little, an edit below
    // them, and a wide row of three.
    const std::vector<QRect> places{{300, 246, 96, 23}, {19, 244, 154, 24}, {101, 269, 296, 23},
                                    {14, 13, 100, 20},  {200, 15, 100, 20}, {120, 12, 60, 20}};
    // Tops of 13, 12 and 15 count as one row, so the left edges 14, 120 and 200 decide: 3, 5, 4. A
    // plain sort by top would put 5 before 3. The tops 244 and 246 form the next row, 1 before 0,
    // and the edit at 269 comes last.
    EXPECT_EQ(ReadingOrder(places), (std::vector<int>{3, 5, 4, 1, 0, 2}));
    EXPECT_EQ(ReadingOrder({}), std::vector<int>{});
}

TEST_F(MainFormTest, EveryButtonHasAnAcceleratorOfItsOwnOnItsPageInEveryLanguage) {
    TMainForm& f = Open();
    for (const char* language : Languages) {
        SCOPED_TRACE(language);
        UseLanguage(language);
        for (int mode : {1, 2}) { // the folder button's two captions
            Controls(f).RadioGroupPath->setItemIndex(mode);
            for (QWidget* page :
                 {Controls(f).Page1, Controls(f).Page2, Controls(f).FileNamesPage}) {
                // The shared controls move to the page that becomes current, so the page has to be
                // switched before its captions are collected.
                Controls(f).PageControl1->setCurrentWidget(page);
                ExpectOwnAccelerators(ButtonCaptions(page), page->objectName().toStdString());
            }
        }
        f.ShowPage("Page1");
        // With a single caption this only checks that there is an accelerator at all.
        ExpectOwnAccelerators({Controls(f).AbbrechenBitBtn->text()}, "progress panel");
        TMessageForm& log = f.LogWindow();
        ExpectOwnAccelerators({log.OKbutton->text(), log.SaveLogButton->text()}, "log window");
        // Built anew for each language, because it takes its captions from the window when it is
        // constructed.
        TPathWindow editor(&f, Controls(f).ComboBoxPath, f.CurrentCaptions());
        ExpectOwnAccelerators(ButtonCaptions(&editor), "folder list");
    }
}

TEST_F(MainFormTest, TabGoesThroughEachPageFromTopToBottomAndLeftToRight) {
    TMainForm& f = Open();
    // QApplication::focusWidget() belongs to the active window; without one it may be null, and
    // the key events would have no receiver.
    QApplication::setActiveWindow(&f);
    f.activateWindow();
    const auto tabChain = [&](QWidget* page) {
        Controls(f).PageControl1->setCurrentWidget(page);
        // The tab bar is the stop before the page, so the first Tab lands on the first control of
        // the page.
        Controls(f).PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> chain;
        // The limit ends the loop if the focus goes round inside the page and never leaves it.
        for (int i = 0; i < 40; ++i) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(QApplication::focusWidget(), &tab);
            QWidget* now = QApplication::focusWidget();
            // The first stop outside the page ends the chain and is not part of it.
            if (!now || !page->isAncestorOf(now))
                break;
            chain.push_back(now);
        }
        return chain;
    };
    // Moving the shared controls from page to page keeps the order.
    for (QWidget* page :
         {Controls(f).Page1, Controls(f).Page2, Controls(f).Page1, Controls(f).FileNamesPage}) {
        SCOPED_TRACE(page->objectName().toStdString());
        const std::vector<QWidget*> chain = tabChain(page);
        // A chain that is too short would pass the loop below without comparing anything.
        ASSERT_GE(chain.size(), page == Controls(f).FileNamesPage ? 2u : 6u);
        for (std::size_t i = 1; i < chain.size(); ++i) {
            // The controls have different parents, so their positions are comparable only in the
            // coordinates of the page.
            const QRect before(chain[i - 1]->mapTo(page, QPoint()), chain[i - 1]->size());
            const QRect now(chain[i]->mapTo(page, QPoint()), chain[i]->size());
            // A stop is in a lower row once its top reaches the middle of the one before.
            // Otherwise the middles may differ by less than half the height plus 4, which is 14
            // for a control 20 high, and the left edge must be further right.
            const bool lowerRow = now.top() >= before.center().y();
            const bool sameRowFurtherRight =
                std::abs(now.center().y() - before.center().y()) < before.height() / 2 + 4 &&
                now.left() > before.left();
            EXPECT_TRUE(lowerRow || sameRowFurtherRight)
                << chain[i - 1]->metaObject()->className() << " at " << before.x() << ","
                << before.y() << " then " << chain[i]->metaObject()->className() << " at "
                << now.x() << "," << now.y();
        }
        if (page == Controls(f).Page1) { // the first stop is the first row, not the language box
            EXPECT_NE(chain.front(), Controls(f).ComboBoxLanguage);
        }
    }
}

TEST_F(MainFormTest, NoKeyFromAnyPageReachesTheHiddenRenamingPage) {
    TMainForm& f = Open();
    QApplication::setActiveWindow(&f);
    f.activateWindow();
    QTabWidget* tabs = Controls(f).PageControl1;
    const int renaming = tabs->indexOf(Controls(f).FileNamesPage);
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool onTabBar; // else on the page control, as from a control of the page
    };
    const std::vector<Key> moves{{Qt::Key_Tab, Qt::ControlModifier, false},
                                 {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false},
                                 {Qt::Key_PageDown, Qt::ControlModifier, false},
                                 {Qt::Key_PageUp, Qt::ControlModifier, false},
                                 {Qt::Key_Left, Qt::NoModifier, true},
                                 {Qt::Key_Right, Qt::NoModifier, true},
                                 {Qt::Key_Home, Qt::NoModifier, true},
                                 {Qt::Key_End, Qt::NoModifier, true}};
    for (const char* language : Languages) {
        SCOPED_TRACE(language);
        UseLanguage(language);
        // A fresh copy for each language, so the tab accelerators of one language are not pressed
        // in the next.
        std::vector<Key> keys = moves;
        for (int i = 0; i < tabs->count(); ++i) // the tabs' own accelerators, if any
            if (const QKeySequence key = QKeySequence::mnemonic(tabs->tabText(i)); !key.isEmpty())
                keys.push_back({key[0].key(), key[0].keyboardModifiers(), false});
        for (int start = 0; start < tabs->count(); ++start) {
            // Starting there would open the very page that the keys must not reach.
            if (start == renaming)
                continue;
            for (const Key& k : keys) {
                for (int press = 0; press < tabs->count(); ++press) { // all the way round
                    // Only the first press sets the page; the later ones go on from wherever the
                    // key has led, so a wrap past either end is covered.
                    if (press == 0)
                        tabs->setCurrentIndex(start);
                    QWidget* to = k.onTabBar ? static_cast<QWidget*>(tabs->tabBar()) : tabs;
                    QTest::keyClick(to, static_cast<Qt::Key>(k.key), k.modifiers);
                    ASSERT_NE(tabs->currentIndex(), renaming)
                        << "from page " << start << " with key " << k.key << " pressed "
                        << press + 1 << " times";
                }
            }
        }
    }
    // The renaming page itself still works when opened on purpose.
    f.ShowPage("FileNamesPage");
    EXPECT_TRUE(Controls(f).EditFileNameButton->isEnabled());
}

TEST_F(MainFormTest, TheDonatePictureIsReachedWithTabAndPressedWithTheSpaceBar) {
    OpenedUrls opened;
    // Addresses with this scheme now go to the recorder and no browser is started.
    QDesktopServices::setUrlHandler("https", &opened, "open");
    TMainForm& f = Open();
    QApplication::setActiveWindow(&f);
    f.activateWindow();
    f.ShowPage("AboutPage");
    auto* donate = f.findChild<QWidget*>("Image6");
    ASSERT_NE(donate, nullptr);
    Controls(f).PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
    // Ten steps at most; if the picture is not reached by then, the assertion below fails instead
    // of the loop running on.
    for (int i = 0; i < 10 && QApplication::focusWidget() != donate; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), donate);
    EXPECT_FALSE(donate->accessibleName().isEmpty());
    QTest::keyClick(donate, Qt::Key_Space);
    QTest::keyClick(donate, Qt::Key_Return);
    // One address for the space bar and one for the Return key.
    EXPECT_EQ(opened.urls, std::vector<std::string>(2, "https://pixtrimmo.example/donate"));
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(MainFormTest, HelpOpensTheInstalledManualInTheBrowserElseTheMessage) {
    TempDir data;
    // Both variables are redirected into the temporary folder, so a manual installed on the
    // machine cannot be found.
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    const QByteArray system = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data / "home"));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(data / "system"));
    OpenedUrls opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    TMainForm& f = Open();

    Controls(f).ButtonHelp->click(); // no manual installed
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].rfind("Sorry but a Help File is currently not available.", 0),
              0u);
    EXPECT_TRUE(opened.urls.empty());

    // Written while the window is already open: the manual is looked up at the click, not at the
    // start.
    const std::string manual = data / "system/doc/pixtrimmo/pixtrimmo.html";
    WriteTextFile(manual, "<html><title>pixtrimmo(1)</title></html>");
    Controls(f).ButtonHelp->click();
    f.ShowPage("FileNamesPage");
    Controls(f).ButtonHelp2->click();
    EXPECT_EQ(opened.urls, std::vector<std::string>(2, "file://" + manual));
    // Still the one message from the first click; opening the manual shows none.
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(Controls(f).ButtonHelp->shortcut(), QKeySequence(QKeySequence::HelpContents));

    // Nothing on the desktop can open it: the message says where it is.
    QDesktopServices::setUrlHandler("file", &opened, "noSuchSlot");
    // Qt cannot call a slot of that name, so the opening is reported as failed.
    Controls(f).ButtonHelp->click();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_NE(dialogs.messages[1].find(manual), std::string::npos) << dialogs.messages[1];

    QDesktopServices::unsetUrlHandler("file");
    // A variable that was unset comes back as an empty one, which the XDG rules treat the same
    // way.
    qputenv("XDG_DATA_HOME", home);
    qputenv("XDG_DATA_DIRS", system);
}

} // namespace pixtrimmo

#include "KeyboardTest.moc"

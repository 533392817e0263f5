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
    std::vector<std::string> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }
};

namespace {
const char* const Languages[] = {"German", "English", "Dutch", "Polish1", "Polish2"};

// The push buttons and check boxes of `top` that can be seen there, by
// their captions.
std::vector<QString> ButtonCaptions(const QWidget* top) {
    std::vector<QString> captions;
    for (const QAbstractButton* b : top->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(top) && !b->text().isEmpty() &&
            (qobject_cast<const QPushButton*>(b) || qobject_cast<const QCheckBox*>(b)))
            captions.push_back(b->text());
    return captions;
}

// Each caption has an accelerator, and no two share one.
void ExpectOwnAccelerators(const std::vector<QString>& captions, const std::string& where) {
    std::map<QChar, QString> seen;
    for (const QString& caption : captions) {
        const QChar key = AcceleratorOf(caption);
        EXPECT_FALSE(key.isNull()) << where << ": " << caption.toStdString();
        if (key.isNull())
            continue;
        const auto [at, fresh] = seen.emplace(key, caption);
        EXPECT_TRUE(fresh) << where << ": " << caption.toStdString() << " and "
                           << at->second.toStdString();
    }
}
} // namespace

TEST(Accelerators, EachCaptionGetsAFreeLetterWordStartsAndPlainLettersFirst) {
    struct Case {
        QStringList captions;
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
        EXPECT_EQ(WithAccelerators(c.captions, c.taken).join('|').toStdString(),
                  c.marked.join('|').toStdString());
    }
    EXPECT_EQ(AcceleratorOf("Tom && &Jerry"), QChar('j'));
    EXPECT_EQ(AcceleratorOf("Tom && Jerry"), QChar());
    EXPECT_EQ(AcceleratorOf("A&USFÜHREN"), QChar('u'));
}

TEST(TabOrder, RowsFromTopToBottomEachFromLeftToRight) {
    // A button and a box beside it whose tops differ a little, an edit below
    // them, and a wide row of three.
    const std::vector<QRect> places{{300, 246, 96, 23}, {19, 244, 154, 24}, {101, 269, 296, 23},
                                    {14, 13, 100, 20},  {200, 15, 100, 20}, {120, 12, 60, 20}};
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
                Controls(f).PageControl1->setCurrentWidget(page);
                ExpectOwnAccelerators(ButtonCaptions(page), page->objectName().toStdString());
            }
        }
        f.ShowPage("Page1");
        ExpectOwnAccelerators({Controls(f).AbbrechenBitBtn->text()}, "progress panel");
        TMessageForm& log = f.LogWindow();
        ExpectOwnAccelerators({log.OKbutton->text(), log.SaveLogButton->text()}, "log window");
        TPathWindow editor(&f, Controls(f).ComboBoxPath, f.CurrentCaptions());
        ExpectOwnAccelerators(ButtonCaptions(&editor), "folder list");
    }
}

TEST_F(MainFormTest, TabGoesThroughEachPageFromTopToBottomAndLeftToRight) {
    TMainForm& f = Open();
    QApplication::setActiveWindow(&f);
    f.activateWindow();
    const auto tabChain = [&](QWidget* page) {
        Controls(f).PageControl1->setCurrentWidget(page);
        Controls(f).PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> chain;
        for (int i = 0; i < 40; ++i) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(QApplication::focusWidget(), &tab);
            QWidget* now = QApplication::focusWidget();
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
        ASSERT_GE(chain.size(), page == Controls(f).FileNamesPage ? 2u : 6u);
        for (std::size_t i = 1; i < chain.size(); ++i) {
            const QRect before(chain[i - 1]->mapTo(page, QPoint()), chain[i - 1]->size());
            const QRect now(chain[i]->mapTo(page, QPoint()), chain[i]->size());
            const bool lowerRow = now.top() >= before.center().y();
            const bool sameRowFurtherRight =
                std::abs(now.center().y() - before.center().y()) < before.height() / 2 + 4 &&
                now.left() > before.left();
            EXPECT_TRUE(lowerRow || sameRowFurtherRight)
                << chain[i - 1]->metaObject()->className() << " at " << before.x() << ","
                << before.y() << " then " << chain[i]->metaObject()->className() << " at "
                << now.x() << "," << now.y();
        }
        if (page == Controls(f).Page1) // the first stop is the first row, not the language box
            EXPECT_NE(chain.front(), Controls(f).ComboBoxLanguage);
    }
}

TEST_F(MainFormTest, HelpOpensTheInstalledManualInTheBrowserElseTheMessage) {
    TempDir data;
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

    const std::string manual = data / "system/doc/pixtrimmo/pixtrimmo.html";
    WriteTextFile(manual, "<html><title>pixtrimmo(1)</title></html>");
    Controls(f).ButtonHelp->click();
    f.ShowPage("FileNamesPage");
    Controls(f).ButtonHelp2->click();
    EXPECT_EQ(opened.urls, std::vector<std::string>(2, "file://" + manual));
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(Controls(f).ButtonHelp->shortcut(), QKeySequence(QKeySequence::HelpContents));

    QDesktopServices::unsetUrlHandler("file");
    qputenv("XDG_DATA_HOME", home);
    qputenv("XDG_DATA_DIRS", system);
}

} // namespace pixtrimmo

#include "KeyboardTest.moc"

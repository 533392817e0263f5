// The controls of the main window with their design values.
#include "app/Main.h"

#include <string>

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

#include "settings/ContactAddresses.h"
#include "app/Controls.h"
#include "app/PagePictures.h"

namespace pixtrimmo {

namespace {
// Children of a group box sit below its caption line and inside its frame.
const QPoint kGroupInset(6, 12);

// Returns the widget it was given, with its own type, so that creating, placing and storing a
// control fit in one expression. The position counts from the top-left corner of the widget's
// parent.
template <typename W> W* Place(W* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

// Shifts design coordinates, which count from inside the frame, by kGroupInset: (0, 0) becomes (6,
// 12) in the group box, and RadioGroup3's (-2, 2) becomes (4, 14).
template <typename W> W* PlaceInGroup(W* widget, int left, int top, int width, int height) {
    widget->setGeometry(left + kGroupInset.x(), top + kGroupInset.y(), width, height);
    return widget;
}

// The room inside a group box below its caption line and within its frame.
QRect GroupContents(const QGroupBox* group) {
    // The top follows the font, unlike the fixed kGroupInset. With a font height of 14, a group of
    // 398 by 64 gives the rectangle (8, 15) with 382 by 45 pixels.
    const int top = group->fontMetrics().height() + 1;
    return {8, top, group->width() - 16, group->height() - top - 4};
}

// Lays an edit over the caption of a radio entry, from the end of its
// circle on and centred on its row; the caption ends where the edit begins.
void PlaceOverCaption(QLineEdit* edit, TRadioGroup* group, int index, int width) {
    // The edit and the group must have the same parent, since the edit's position is the group's
    // position plus that of the button within it. The button needs its final geometry before this
    // runs.
    const QRadioButton* button = group->button(index);
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect circle =
        button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
    // QRect::right() is the last pixel inside the circle, so adding 5 leaves four free pixels
    // between circle and edit.
    const int left = button->x() + circle.right() + 5;
    group->setItemEnd(index, left);
    // A row lower than 23 pixels shrinks the edit to its own height. In a row of 30 the edit keeps
    // 23 and starts (30 - 23) / 2 = 3 pixels down.
    const int height = std::min(23, button->height());
    edit->setGeometry(group->x() + left, group->y() + button->y() + (button->height() - height) / 2,
                      width, height);
}

QLabel* MakeLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Mouse events pass through the label to the widget beneath it, so the text does not block
    // clicks there.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

TImage* PageBackground(QWidget* page) {
    auto* image = new TImage(DrawPageBackground, page);
    // The picture goes to the bottom of the stacking order, so that the page's controls are drawn
    // over it.
    image->lower();
    return image;
}

QString Support() {
    // The length is passed along, so the address need not end with a null character.
    return QString::fromUtf8(SupportEmailAddress.data(), SupportEmailAddress.size());
}
} // namespace

// Builds the window from the outside in: font and colours, the tab pages, the controls on them,
// the progress panel and the status bar. The builders use the page pointers as parents, so the
// pages must exist first.
void TMainForm::BuildForm() {
    setObjectName("MainForm");
    // A narrow face keeps the captions within the form's control widths.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    // The size is in pixels, not points, so the text keeps its proportion to the control
    // positions, which are fixed in pixels too.
    font.setPixelSize(12);
    setFont(font);
    // The background is the system's highlight-text colour.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::HighlightedText));
    setPalette(pal);
    setAutoFillBackground(true);
    resize(885, 435);

    PageControl1 = Place(new QTabWidget(this), 0, 0, 432, 408);
    // The pages are made without a parent; addTab() hands them to the tab widget, which owns them
    // from then on.
    Page1 = new QWidget;
    Page2 = new QWidget;
    AboutPage = new QWidget;
    FileNamesPage = new QWidget;
    PageControl1->addTab(Page1, QString::fromUtf8("Größe ändern"));
    PageControl1->addTab(Page2, QString::fromUtf8("Dateigröße ändern"));
    PageControl1->addTab(AboutPage, QStringLiteral("Donate"));
    PageControl1->addTab(FileNamesPage, QStringLiteral("Dateinamen anpassen"));
    Image2 = PageBackground(Page1);
    Image3 = PageBackground(Page2);
    Image5 = PageBackground(AboutPage);
    Image1 = PageBackground(FileNamesPage);
    Page1->setObjectName("Page1");
    Page2->setObjectName("Page2");
    AboutPage->setObjectName("AboutPage");
    FileNamesPage->setObjectName("FileNamesPage");
    // The form gets each page's events in its eventFilter() before the page itself does.
    for (QWidget* page : {Page1, Page2, AboutPage, FileNamesPage})
        page->installEventFilter(this);

    BuildPage1();
    BuildPage2();
    BuildAboutPage();
    BuildFileNamesPage();
    BuildProgressPanel();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    // addWidget() makes the status bar the parent of this label, and the stretch of 1 lets it take
    // the free width.
    StatusPanel = new TElidedLabel(QString::fromStdString(StatusCaption(Status_, Captions_)));
    StatusBar1->addWidget(StatusPanel, 1);
    StatusBar1->setFixedHeight(23);
    // Comes last because it measures captions in the form's font and moves controls that
    // BuildPage1 and BuildPage2 have made.
    FitCaptions();
}

void TMainForm::BuildPage1() {
    // The entries stand in the order of EdgeKind: width, height, both. Moving one here means
    // changing the enum as well.
    RadioGroupMaxSize =
        Place(new TRadioGroup(QStringLiteral("maximale ..."),
                              {QStringLiteral("Breite (X)"), QString::fromUtf8("Höhe (Y)"),
                               QString::fromUtf8("Breite und Höhe ")},
                              3, TRadioGroup::Fill::TopToBottom, Page1),
              13, 13, 398, 44);
    RadioGroupMaxSize->setItemIndex(0);

    // The order must match the table in MainModel::ChoosePixelPreset. The caption of the fourth
    // entry, "500 Pixel", is never the value used: that entry stands for the free length, and
    // SizeEdit1 is laid over it.
    RadioGroupPixel = Place(new TRadioGroup(QStringLiteral("Pixel"),
                                            {"1920 Pixel", "1024 Pixel", "800 Pixel", "500 Pixel",
                                             "640 Pixel", "400 Pixel", "160 Pixel", "64 Pixel"},
                                            3, TRadioGroup::Fill::TopToBottom, Page1),
                            13, 61, 398, 92);
    RadioGroupPixel->setToolTip(
        QStringLiteral("Hier stellen Sie die maximale Seitenlänge eines Bildes ein."));
    // Has no geometry yet; FitCaptions places it. The starting value lies within the 32 to 1920
    // that FreeEdgeLength allows.
    SizeEdit1 = new QLineEdit(QStringLiteral("720"), Page1);

    GroupBoxOptions = Place(new QGroupBox(QStringLiteral("Optionen"), Page1), 13, 157, 398, 64);
    // The geometry of the three controls in this group is only a start; FitCaptions sets it anew
    // from the measured captions.
    OverwriteCheckBox =
        PlaceInGroup(new TCheckBox(QString::fromUtf8("Dateien überschreiben falls schon vorhanden"),
                                   GroupBoxOptions),
                     0, 0, 300, 27);
    TextCheckBox =
        PlaceInGroup(new TCheckBox(QStringLiteral("Text ins Bild einkopieren :"), GroupBoxOptions),
                     0, 20, 162, 27);
    PictureText = PlaceInGroup(
        new QLineEdit(QStringLiteral("Foto Copyright Karl Beispiel X"), GroupBoxOptions), 163, 23,
        213, 22);
    PictureText->setEnabled(false);
    // Longer text is cut to 255 characters, whether typed or set by code.
    PictureText->setMaxLength(255);

    // The button, edit and boxes below are children of Page1, not of this group. They are created
    // after it and so lie above it in the stacking order.
    RadioGroupPath = Place(new TRadioGroup(QString(),
                                           {QStringLiteral("Dummy"), QString::fromUtf8("auswählen"),
                                            QStringLiteral("aus Liste")},
                                           1, TRadioGroup::Fill::TopToBottom, Page1),
                           13, 225, 398, 97);
    RadioGroupPath->setItemIndex(0);
    RadioGroupPath->button(0)->setFocusPolicy(Qt::NoFocus); // lies under the folder button
    ButtonPath =
        Place(new QPushButton(QString::fromUtf8("Verzeichnis wählen"), Page1), 19, 244, 154, 24);
    ComboBoxLanguage = Place(new QComboBox(Page1), 301, 246, 96, 23);
    PathEdit = Place(new QLineEdit(Page1), 101, 269, 296, 23);
    // The warning mark is an action inside the edit, at its right end in left-to-right layouts. It
    // is added once and hidden, so that showing it later takes only a change of visibility.
    PathMissingMark_ = PathEdit->addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                                           QLineEdit::TrailingPosition);
    PathMissingMark_->setVisible(false);
    ComboBoxPath = Place(new QComboBox(Page1), 101, 293, 296, 21);
    // Must come before lineEdit() is used below, which returns null for a box that is not
    // editable.
    ComboBoxPath->setEditable(true);
    // Text confirmed with Enter stays in the edit field and is not added to the list.
    ComboBoxPath->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxPath->lineEdit()->installEventFilter(this);

    ButtonHelp = Place(new QToolButton(Page1), 391, 326, 20, 20);
    ButtonHelp->setIcon(HelpGlyph());
    ButtonHelp->setAutoRaise(true);
    ButtonHelp->setShortcut(QKeySequence::HelpContents);
    PreViewCheckBox =
        Place(new TCheckBox(QStringLiteral("Vorschau anzeigen"), Page1), 13, 355, 150, 19);
    // Previews are on from the start; ShowFileProgress reads this box for each file and leaves the
    // strip alone when it is not ticked.
    PreViewCheckBox->setChecked(true);
}

void TMainForm::BuildPage2() {
    RadioGroupKB = Place(
        new TRadioGroup(QString::fromUtf8("Dateigröße"),
                        {"200 kB", "100 kB", "50 kB", "40 kB", "30 kB", "20 kB", "10 kB", "5 kB"},
                        2, TRadioGroup::Fill::RowByRow, Page2),
        13, 13, 398, 140);
    RadioGroupKB->setItemIndex(0);
    RadioGroupKB->setToolTip(QString::fromUtf8("Hier stellen Sie die Dateigröße ein."));
    // Starts empty, which FreeTargetKB reads as no number. FitCaptions lays it over the second
    // entry, the one captioned "100 kB".
    SizeEdit2 = new QLineEdit(Page2);
}

void TMainForm::BuildAboutPage() {
    Panel3 = Place(new QFrame(AboutPage), 13, 13, 397, 188);
    Panel3->setFrameShape(QFrame::StyledPanel);
    QPalette white = Panel3->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel3->setPalette(white);
    // Without this a child widget does not paint its window colour, and the page's background
    // picture would show through the panel.
    Panel3->setAutoFillBackground(true);

    WrittenByLabel = Place(MakeLabel(QStringLiteral("Software written by"), Panel3), 8, 6, 380, 16);
    Image4 = Place(new TImage(DrawLogo, Panel3), 8, 26, 382, 57);
    Image4->OnClick = [this] { Image4Click(); };
    // The function reads the caption from Captions_ whenever it is called, so a changed caption
    // appears with the next drawing and the picture need not be made again.
    Image6 =
        Place(new TImage(
                  [this](QPainter& p, const QRect& area) {
                      DrawDonationPicture(p, area, QString::fromStdString(Captions_.DonateButton));
                  },
                  Panel3),
              8, 96, 157, 83);
    Image6->setCursor(Qt::PointingHandCursor);
    Image6->OnClick = [this] { PaypalButtonClick(); };
    Image6->ActAsButton(QStringLiteral("Donate"));

    DonateLabel = Place(MakeLabel(QStringLiteral("This software is free so please donate to help "
                                                 "support the software and site costs."),
                                  Panel3),
                        174, 94, 215, 44);
    DonateLabel->setWordWrap(true);
    SupportQuestionsLabel =
        Place(MakeLabel(QStringLiteral("For support and questions"), Panel3), 174, 140, 215, 16);
    SupportLabel =
        Place(MakeLabel(QStringLiteral("please write to ") + Support(), Panel3), 174, 156, 215, 30);
    SupportLabel->setWordWrap(true);
}

void TMainForm::BuildFileNamesPage() {
    GroupBox4 = Place(new QGroupBox(QStringLiteral("Datum im Dateinamen anpassen"), FileNamesPage),
                      13, 13, 398, 112);
    const QString texts[] = {
        QString::fromUtf8("Die Änderung des Datums im Dateinamen funktioniert zur Zeit"),
        QString::fromUtf8("nur für drei Formate (CASIO, \"IMGxxxx\" und \"Olympus\")"),
        QString::fromUtf8("Haben Ihre Bilder im Dateinamen ein anderes Datumsformat ?"),
        QStringLiteral("Bitte senden Sie eine Email an ") + Support(),
        QStringLiteral("am besten mit Beispiel-Bilddatei !")};
    // Pointers to the label members let one loop fill them; the three arrays run in parallel and
    // need the same length. For i = 2, Label10 gets the third text and lands at (2 + 6, 44 + 12) =
    // (8, 56).
    QLabel** labels[] = {&Label8, &Label9, &Label10, &Label11, &Label12};
    const int tops[] = {6, 22, 44, 60, 76};
    for (int i = 0; i < 5; ++i)
        *labels[i] = PlaceInGroup(MakeLabel(texts[i], GroupBox4), 2, tops[i], 384, 16);

    // The language box comes to this page at (301, 246): the controls leave room.
    GroupBox5 =
        Place(new QGroupBox(QStringLiteral("Einstellungen"), FileNamesPage), 13, 130, 398, 110);
    RadioGroup3 = PlaceInGroup(
        new TRadioGroup(QStringLiteral("Neues Datumsformat im Datei-Namen"),
                        {QStringLiteral("2019-01-28  0001  = Jahr-Monat-Tag  Nummer"),
                         QStringLiteral("20190128042723  = Jahr-Monat-Tag-Stunde-Minute-Sekunde"),
                         QString::fromUtf8("wie zuvor - aber mit angehängtem altem Dateinamen")},
                        1, TRadioGroup::Fill::TopToBottom, GroupBox5),
        -2, 2, 386, 90);
    RadioGroup3->setItemIndex(0);
    // Starts at 276 to clear the language box, whose rows run from 246 to 268.
    EditFileNameButton =
        Place(new QPushButton(QString::fromUtf8("Ausführen"), FileNamesPage), 14, 276, 372, 25);
    ButtonHelp2 = Place(new QToolButton(FileNamesPage), 391, 278, 20, 20);
    ButtonHelp2->setIcon(HelpGlyph());
    ButtonHelp2->setAutoRaise(true);
    // Both help buttons have this key. Qt ignores shortcuts of hidden widgets, and the two sit on
    // different tabs, so the key reaches only the one on the open tab.
    ButtonHelp2->setShortcut(QKeySequence::HelpContents);
}

void TMainForm::BuildProgressPanel() {
    // As large as PageControl1 and placed beside it; ShowProgressPanel hides the tabs and raises
    // this panel for a run, and RestorePages swaps them back.
    ProgressPanel = Place(new QFrame(this), 442, 0, 432, 408);
    ProgressPanel->setFrameShape(QFrame::Panel);
    ProgressPanel->setFrameShadow(QFrame::Raised);
    QPalette light = ProgressPanel->palette();
    light.setColor(QPalette::Window, light.color(QPalette::Midlight));
    ProgressPanel->setPalette(light);
    ProgressPanel->setAutoFillBackground(true);

    // Widened from the design's 57 pixels so that the whole caption shows.
    ProgressLabel =
        Place(new QLabel(QStringLiteral("Fortschritt:"), ProgressPanel), 13, 6, 410, 15);
    // Empty until the first file is named, so that no design text shows.
    FileNameLabel = Place(new TElidedLabel(QString(), ProgressPanel), 13, 22, 410, 14);
    ProgressBar1 = Place(new QProgressBar(ProgressPanel), 13, 40, 410, 14);
    // Only the minimum is fixed here; the maximum is the number of files and is set during the
    // run.
    ProgressBar1->setMinimum(0);
    ProgressBar1->setTextVisible(false);

    Panel2 = Place(new QFrame(ProgressPanel), 13, 58, 410, 70);
    Panel2->setFrameShape(QFrame::StyledPanel);
    const int imageLefts[] = {19, 104, 186, 269, 352};
    const int labelLefts[] = {32, 120, 200, 282, 371};
    // Index k holds preview slot k + 1. The count of five is also built into ClearPreviews,
    // RestorePages and the n % 5 of ShowFileProgress, so these must change together.
    for (int k = 0; k < 5; ++k) {
        ImgView[k] = Place(new QLabel(Panel2), imageLefts[k], 6, 40, 40);
        ImgView[k]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        ImgView[k]->setScaledContents(false);
        NumLabel[k] = Place(new QLabel(QString::number(k + 1), Panel2), labelLefts[k], 54, 36, 14);
    }

    AbbrechenBitBtn =
        Place(new QPushButton(QStringLiteral("abbrechen"), ProgressPanel), 173, 246, 83, 20);

    // Present in the form, never shown, without effect.
    QuellfixButton =
        Place(new QPushButton(QStringLiteral("QuellfixButton"), ProgressPanel), 13, 300, 120, 24);
    QuellfixEdit = Place(new QLineEdit(ProgressPanel), 140, 300, 270, 23);
    QuellfixEdit->setReadOnly(true);
    QuellfixCheckBox = Place(
        new TCheckBox(QString::fromUtf8("Dateien zusätzlich hierher kopieren"), ProgressPanel), 13,
        330, 300, 19);
    // The casts give the list one element type, which three different pointer types would not.
    // Hiding each control explicitly keeps it hidden when the panel itself is shown.
    for (QWidget* w : {static_cast<QWidget*>(QuellfixButton), static_cast<QWidget*>(QuellfixEdit),
                       static_cast<QWidget*>(QuellfixCheckBox)})
        w->hide();
}

// Replaces design positions by ones measured from the captions. The results depend on text and
// font, so they hold only until either changes.
void TMainForm::FitCaptions() {
    // Options: the overwrite box across the group; the stamp text from the
    // end of the text box's caption to the group's inner edge.
    const QRect inner = GroupContents(GroupBoxOptions);
    // Two equal rows with one pixel between them: an inner height of 45 gives 22 each, the second
    // starting 23 below the first.
    const int row = (inner.height() - 1) / 2;
    OverwriteCheckBox->setGeometry(inner.left(), inner.top(), inner.width(), row);
    // A long caption is cut off so that the stamp text keeps room: with an inner width of 382 the
    // box gets at most 262, which leaves 116 after the gap of 4.
    const int textWidth = std::min(TextCheckBox->sizeHint().width(), inner.width() - 120);
    TextCheckBox->setGeometry(inner.left(), inner.top() + row + 1, textWidth, row);
    const int stampLeft = inner.left() + textWidth + 4;
    // The edit is centred in its row. The + 1 is needed because right() is the last pixel inside:
    // from 182 to 389 makes 208 pixels.
    PictureText->setGeometry(stampLeft, inner.top() + row + 1 + (row - 22) / 2,
                             inner.right() - stampLeft + 1, 22);
    PreViewCheckBox->resize(std::max(150, PreViewCheckBox->sizeHint().width()), 19);

    // Indexes 3 and 1 are the entries for a free value in their groups; reordering the captions
    // means changing these numbers too.
    PlaceOverCaption(SizeEdit1, RadioGroupPixel, 3, 77);
    PlaceOverCaption(SizeEdit2, RadioGroupKB, 1, 64);
}

} // namespace pixtrimmo

/*
 * Extends Qt widgets with plain OnClick functions and some drawing of their own. Signals and input
 * events of the widgets end in RunEventHandler, which shows an escaping std::exception instead of
 * letting it reach Qt's event loop. The radio group keeps its own selected index beside the
 * buttons' checked states, and compares with it to tell a change from a repeated click. The elided
 * label likewise keeps the whole text beside the shortened one, so both survive any resizing.
 */
#include "app/Controls.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include <QButtonGroup>
#include <QEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "platform/Dialogs.h"

namespace pixtrimmo {

// An empty function is allowed and does nothing, so a control may be used without a handler.
void RunEventHandler(const std::function<void()>& handler) {
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception& e) {
        // The toolkit's standard report of a failure in an event.
        ShowMessage(e.what());
    }
}

// ---- TRadioGroup ----

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, Fill fill,
                         QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), columns_(columns), fill_(fill) {
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        group_->addButton(button, i);
        buttons_.push_back(button);
        itemEnds_.push_back(-1);
    }
    // idClicked comes from clicks and not from setChecked, so setItemIndex does not arrive here a
    // second time.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { userClicked(id); });
    arrange();
}

void TRadioGroup::setItemIndex(int index) {
    if (index < -1 || index >= count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    if (index == itemIndex_)
        return;
    // Stored before OnClick runs, so the handler reads the new index and may itself call
    // setItemIndex.
    itemIndex_ = index;
    if (index < 0) {
        // An exclusive group keeps one button checked, so exclusivity is lifted while all are
        // cleared.
        group_->setExclusive(false);
        for (auto* b : buttons_)
            b->setChecked(false);
        group_->setExclusive(true);
    } else {
        buttons_[static_cast<std::size_t>(index)]->setChecked(true);
    }
    // Called directly, unlike in userClicked: an exception from the handler reaches the code that
    // set the index.
    if (OnClick)
        OnClick();
}

void TRadioGroup::userClicked(int index) {
    if (index == itemIndex_)
        return;
    itemIndex_ = index;
    RunEventHandler(OnClick);
}

QString TRadioGroup::item(int index) const {
    return buttons_.at(static_cast<std::size_t>(index))->text();
}

void TRadioGroup::setItem(int index, const QString& text) {
    buttons_.at(static_cast<std::size_t>(index))->setText(text);
}

// An end can only narrow an entry. With left 8 and a cell of 100, an end of 80 gives a width of
// 72; the initial -1 leaves the full cell.
void TRadioGroup::setItemEnd(int index, int x) {
    itemEnds_.at(static_cast<std::size_t>(index)) = x;
    arrange();
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    arrange();
}

void TRadioGroup::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    // The height of the caption line enters the layout, so a new font moves the buttons.
    if (event->type() == QEvent::FontChange)
        arrange();
}

// Cells of equal size below the caption line; rows share the spare height.
void TRadioGroup::arrange() {
    if (buttons_.empty() || columns_ < 1)
        return;
    // Eight entries in two columns give (8 + 1) / 2 = 4 rows. With height 120 and text height 16,
    // spare is 99, each cell is 24 high, and the remainder 3 moves the top margin from 17 to 18.
    // Entry 5 lands in column 1, row 1 when filled top to bottom, and in column 1, row 2 when
    // filled row by row.
    const int n = count();
    const int textHeight = fontMetrics().height();
    const int rows = (n + columns_ - 1) / columns_;
    const int cellWidth = (width() - 10) / columns_;
    const int spare = height() - textHeight - 5;
    const int cellHeight = spare / rows;
    const int topMargin = textHeight + 1 + (spare % rows) / 2;
    for (int i = 0; i < n; ++i) {
        const int column = fill_ == Fill::TopToBottom ? i / rows : i % columns_;
        const int row = fill_ == Fill::TopToBottom ? i % rows : i / columns_;
        const int left = column * cellWidth + 8;
        const int end = itemEnds_[static_cast<std::size_t>(i)];
        const int width = end > left ? std::min(cellWidth, end - left) : cellWidth;
        buttons_[static_cast<std::size_t>(i)]->setGeometry(left, row * cellHeight + topMargin,
                                                           width, cellHeight);
    }
}

// ---- TCheckBox ----

TCheckBox::TCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
    // toggled is sent only for a real change, so setting the present state again runs nothing.
    connect(this, &QCheckBox::toggled, this, [this] { RunEventHandler(OnClick); });
}

// ---- TColorButton ----

TColorButton::TColorButton(QWidget* parent) : QPushButton(parent) {}

void TColorButton::setFaceColor(const QColor& color) {
    faceColor_ = color;
    update();
}

void TColorButton::setGradient(Gradient gradient) {
    gradient_ = gradient;
    update();
}

void TColorButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side, so the one-pixel frame line lies inside the widget and is
    // not cut off.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (gradient_ == Gradient::Vertical) {
        QLinearGradient g(face.topLeft(), face.bottomLeft());
        g.setColorAt(0.0, faceColor_.lighter(135));
        g.setColorAt(1.0, faceColor_.darker(125));
        p.setBrush(g);
    } else {
        p.setBrush(faceColor_);
    }
    p.setPen(isDown() || hasFocus() ? palette().color(QPalette::Highlight)
                                    : faceColor_.darker(150));
    p.drawRoundedRect(face, 3, 3);

    QStyleOptionButton option;
    initStyleOption(&option);
    p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : faceColor_.darker(160));
    // The mnemonic flag turns "&" into an underline and "&&" into a plain ampersand.
    p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, option.text);
}

// ---- TImage ----

TImage::TImage(Painter painter, QWidget* parent) : QWidget(parent), painter_(std::move(painter)) {}

void TImage::ActAsButton(const QString& name) {
    // Strong focus includes tab focus, which keyPressEvent tests; a picture without this call
    // ignores the keys.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(name);
}

void TImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (painter_)
        painter_(p, rect());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void TImage::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (focusPolicy() & Qt::TabFocus &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        RunEventHandler(OnClick);
        // Leaving without the base class keeps the event accepted, so the key does not travel on
        // to the parent.
        return;
    }
    QWidget::keyPressEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is dragged off the picture before release counts as cancelled.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        RunEventHandler(OnClick);
    QWidget::mouseReleaseEvent(event);
}

// ---- TElidedLabel ----

TElidedLabel::TElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // The label takes the width it is given, whatever the length of its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(1);
    setFullText(text);
}

void TElidedLabel::setFullText(const QString& text) {
    fullText_ = text;
    elide();
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void TElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void TElidedLabel::elide() {
    const int room = contentsRect().width();
    // Always shortened from fullText_, never from the text on show, so a wider label gets the lost
    // middle back.
    const QString shown = fontMetrics().elidedText(fullText_, Qt::ElideMiddle, room);
    setText(shown);
    setToolTip(shown == fullText_ ? QString() : fullText_);
}

} // namespace pixtrimmo

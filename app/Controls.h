#pragma once

#include <functional>
#include <vector>

#include <QCheckBox>
#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QRadioButton;

namespace pixtrimmo {

// The small widgets the main window is built from. A handler set here runs
// when the control's value changes, whether a person or the code changed it.

/// Runs an event handler the way the toolkit runs one for a user action: a
/// failure that escapes it is shown in a message box and goes no further.
void RunEventHandler(const std::function<void()>& handler);

/// A group of radio buttons in a framed box, laid out in a grid of columns.
/// Setting the selection from code runs OnClick when the selection changes,
/// exactly as a click does.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    enum class Fill { TopToBottom, RowByRow };

    TRadioGroup(const QString& caption, const QStringList& items, int columns, Fill fill,
                QWidget* parent);

    int count() const { return static_cast<int>(buttons_.size()); }
    /// The selected entry, -1 when none is.
    int itemIndex() const { return itemIndex_; }
    /// Accepts -1 (none) to count() - 1; throws std::out_of_range otherwise.
    void setItemIndex(int index);
    QString item(int index) const;
    void setItem(int index, const QString& text);
    QRadioButton* button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
    /// Ends an entry at x (group coordinates): a control laid over its
    /// caption from there on then hides the caption completely.
    void setItemEnd(int index, int x);

    std::function<void()> OnClick;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void arrange();
    void userClicked(int index);

    std::vector<QRadioButton*> buttons_;
    std::vector<int> itemEnds_;
    QButtonGroup* group_;
    int columns_;
    Fill fill_;
    int itemIndex_ = -1;
};

/// A check box whose OnClick runs whenever its state changes, also when the
/// state is set from code.
class TCheckBox : public QCheckBox {
    Q_OBJECT
public:
    TCheckBox(const QString& caption, QWidget* parent);
    std::function<void()> OnClick;
};

/// A push button with a face colour and a face gradient: none draws a flat
/// face, vertical a vertical colour gradient.
class TColorButton : public QPushButton {
    Q_OBJECT
public:
    enum class Gradient { None, Vertical };

    explicit TColorButton(QWidget* parent);

    QColor faceColor() const { return faceColor_; }
    void setFaceColor(const QColor& color);
    Gradient gradient() const { return gradient_; }
    void setGradient(Gradient gradient);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor faceColor_{0xBB, 0xBB, 0xBB};
    Gradient gradient_ = Gradient::None;
};

/// A picture drawn by a function at the control's size (sharp at every
/// display scale), optionally clickable.
class TImage : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const QRect&)>;
    TImage(Painter painter, QWidget* parent);
    std::function<void()> OnClick;
    /// A picture that acts as a button: in the tab order, pressed with the
    /// space bar or Enter, named for screen readers.
    void ActAsButton(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Painter painter_;
};

/// A one-line label for texts of any length (paths): a text wider than the
/// label is shortened in the middle with "…", and then the whole text is
/// its tooltip.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(const QString& text, QWidget* parent = nullptr);
    QString fullText() const { return fullText_; }
    void setFullText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    QString fullText_;
};

} // namespace pixtrimmo

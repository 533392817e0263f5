// The events of a run: progress panel, preview strip and cancel.
#include "app/Main.h"

#include <QColor>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QTabWidget>

#include "app/Controls.h"
#include "diagnostics/DbgMsg.h"
#include "diagnostics/MessageWindow.h"
#include "engine/ConversionRun.h"
#include "app/WindowRun.h"

namespace pixtrimmo {

void TMainForm::ShowProgressPanel(int total) {
    ProgressLabel->setText(QString::fromStdString(ProgressCaption(Captions_)));
    PageControl1->hide();
    ProgressPanel->show();
    ProgressPanel->raise();
    AbbrechenBitBtn->setFocus(); // Escape and the space bar cancel
    ProgressBar1->setMaximum(total);
    ProgressBar1->setValue(total == 0 ? 0 : 1);
}

void TMainForm::RestorePages() {
    PageControl1->show();
    ProgressPanel->hide();
    ClearPreviews();
    for (int k = 0; k < 5; ++k)
        NumLabel[k]->setText(QString::number(k + 1));
}

void TMainForm::WMprogress(int fileNumber, int total) {
    const int n = fileNumber;
    const int count = total;
    if (n == 1) {
        ShowProgressPanel(count);
        QCoreApplication::processEvents();
    }
    try {
        ProgressBar1->setValue(n);
        if (n == 1)
            ClearPreviews();
        ShowFileProgress(n, count, CurrentFileName_);
    } catch (...) {
        DbgMsg("TMainForm.WMprogress() - OpenAndReadINI", 571);
    }
    if (count == 0) {
        RestorePages();
        LogWindow().ShowRunLog();
    }
}

void TMainForm::WMcurrentFile(const std::string& path) {
    CurrentFileName_ = path;
    FileNameLabel->setFullText(QString::fromStdString(CurrentFileName_));
}

void TMainForm::WMthumbnail(const std::string& path, const QImage& picture) {
    ThumbnailPath_ = path;
    Thumbnail_ = picture;
    Thumbnail_.setDevicePixelRatio(ImgView[0]->devicePixelRatioF());
}

void TMainForm::WMstatusText(const RunStatus& status) {
    SetStatus({StatusLine::Kind::Run, 0, status});
}

void TMainForm::AbbrechenBitBtnClick() {
    if (ActiveRun_)
        ActiveRun_->cancel();
}

void TMainForm::PreViewCheckBoxClick() {
    if (!PreViewCheckBox->isChecked())
        ClearPreviews();
}

void TMainForm::ShowFileProgress(int n, int total, const std::string& path) {
    ProgressBar1->setMaximum(total);
    ProgressBar1->setValue(n);
    if (n == 1) {
        ClearPreviews();
        QCoreApplication::processEvents();
    }
    ProgressLabel->setText(QString::fromStdString(
        FillIn(Captions_.ProgressLabel, std::to_string(n), std::to_string(total))));
    // The run made the thumbnail of the file, if any, just before it told it.
    QImage thumbnail;
    if (ThumbnailPath_ == path)
        thumbnail = Thumbnail_;
    ThumbnailPath_.clear();
    Thumbnail_ = QImage();
    if (!PreViewCheckBox->isChecked())
        return;

    if (n == 1) {
        if (!thumbnail.isNull())
            ShowPreview(1, thumbnail);
        return;
    }
    const int r = n % 5;
    if (r == 1) {
        ClearPreviews();
        NumLabel[0]->setText(QString::number(n));
        if (!thumbnail.isNull())
            ShowPreview(1, thumbnail);
        return;
    }
    const int slot = r == 0 ? 5 : r;
    NumLabel[slot - 1]->setText(QString::number(n));
    ShowPreview(slot, thumbnail);
}

// The slot shows a copy of the picture from its top-left corner, unscaled
// and clipped to the control; a null picture clears it.
void TMainForm::ShowPreview(int slot, const QImage& picture) {
    Previews_[slot - 1] = picture;
    ImgView[slot - 1]->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
}

// Blanks every slot: a slot without a picture gets one of the control's
// size. Pictures with a colour table (greyscale ones) are made true-colour
// first, since only those can be painted on.
void TMainForm::ClearPreviews() {
    for (int k = 0; k < 5; ++k) {
        QImage& picture = Previews_[k];
        if (picture.isNull()) {
            const qreal ratio = ImgView[k]->devicePixelRatioF();
            picture = QImage(ImgView[k]->size() * ratio, QImage::Format_RGB32);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::white);
        } else if (picture.format() != QImage::Format_RGB32) {
            picture = picture.convertToFormat(QImage::Format_RGB32);
        }
        QPainter p(&picture);
        p.fillRect(QRect(0, 0, 50, 50), QColor(0xF1, 0xF1, 0xF1));
        p.end();
        ImgView[k]->setPixmap(QPixmap::fromImage(picture));
    }
}

QImage TMainForm::PreviewPicture(int slot) const {
    return Previews_[slot - 1];
}

} // namespace pixtrimmo

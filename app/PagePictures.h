#pragma once

#include <QIcon>

class QPainter;
class QRect;
class QString;

namespace pixtrimmo {

// The pictures of the main window's pages, drawn at whatever size and display
// scale they are shown.

/// The soft background of every page.
void DrawPageBackground(QPainter& painter, const QRect& area);
/// The program's logo: a photo frame being shrunk, and the name.
void DrawLogo(QPainter& painter, const QRect& area);
/// The donation picture: a heart on a coin and the word `word` ("Donate"),
/// made smaller where it would not fit.
void DrawDonationPicture(QPainter& painter, const QRect& area, const QString& word);
/// The question mark of the help buttons.
QIcon HelpGlyph();

} // namespace pixtrimmo

#pragma once

#include <QString>
#include <QStringList>

namespace pixtrimmo {

/// The captions of one page's buttons, each with an accelerator ("&" before
/// a letter or digit) that no other caption of the page has and that is
/// none of `taken`. Preferred: a plain letter that begins a word, then any
/// plain letter, then any letter. A caption without a free letter stays
/// without one. An "&" of the text itself is kept as "&&".
QStringList WithAccelerators(const QStringList& captions, const QString& taken = {});

/// The accelerator of a caption made by WithAccelerators, lower case; null when it has none.
QChar AcceleratorOf(const QString& caption);

} // namespace pixtrimmo

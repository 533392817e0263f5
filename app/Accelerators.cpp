/*
 * Marks one letter or digit in each button caption as its keyboard accelerator. Captions are
 * handled in list order, and each chosen character joins a set that later captions must avoid, so
 * earlier captions get the better letters. AcceleratorOf reads a mark back, which lets a caller
 * pass the letters of one group as taken for the next.
 */
#include "app/Accelerators.h"

#include <functional>

namespace pixtrimmo {

namespace {
bool Plain(QChar c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool StartsWord(const QString& text, int at) {
    return at == 0 || !text[at - 1].isLetterOrNumber();
}

// The position of the first character that passes `fits` and is free.
int FirstFree(const QString& text, const QString& used,
              const std::function<bool(QChar, int)>& fits) {
    for (int at = 0; at < text.size(); ++at) {
        const QChar c = text[at].toLower();
        if (c.isLetterOrNumber() && !used.contains(c) && fits(c, at))
            return at;
    }
    return -1;
}
} // namespace

QStringList WithAccelerators(const QStringList& captions, const QString& taken) {
    QString used = taken.toLower();
    QStringList result;
    for (const QString& caption : captions) {
        // Tried from strictest to loosest. With "Save" then "Scale", the first takes s; in "Scale"
        // no other letter begins a word, so the second rule gives "S&cale".
        const std::function<bool(QChar, int)> choices[] = {
            [&](QChar c, int at) { return Plain(c) && StartsWord(caption, at); },
            [](QChar c, int) { return Plain(c); },
            [](QChar, int) { return true; },
        };
        int at = -1;
        for (const auto& fits : choices)
            if ((at = FirstFree(caption, used, fits)) >= 0)
                break;
        QString marked;
        for (int i = 0; i < caption.size(); ++i) {
            if (i == at)
                marked += '&';
            marked += caption[i];
            if (caption[i] == '&')
                marked += '&';
        }
        if (at >= 0)
            used += caption[at].toLower();
        result << marked;
    }
    return result;
}

QChar AcceleratorOf(const QString& caption) {
    // Stops one short of the end, because an "&" needs a character behind it.
    for (int at = 0; at + 1 < caption.size(); ++at) {
        if (caption[at] != '&')
            continue;
        if (caption[at + 1] != '&')
            return caption[at + 1].toLower();
        ++at; // "&&" is the character itself
    }
    return {};
}

} // namespace pixtrimmo

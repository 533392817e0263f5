#include "cli/ReportJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/Dialogs.h"
#include "engine/run/ProblemTexts.h"

namespace {

bool Continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
}

/// The length of the valid UTF-8 sequence at `p` (`left` bytes remain), or 0.
/// Overlong forms, surrogates and values above U+10FFFF are refused.
std::size_t Utf8Length(const unsigned char* p, std::size_t left) {
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || left < length || !Continuation(p[1], low, high))
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!Continuation(p[i]))
            return 0;
    return length;
}

} // namespace

QString TextOfBytes(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    QString text;
    std::size_t start = 0; // of the valid UTF-8 not yet added
    std::size_t i = 0;
    const auto addValid = [&] {
        text += QString::fromUtf8(bytes.data() + start, static_cast<qsizetype>(i - start));
    };
    while (i < bytes.size()) {
        if (const std::size_t n = Utf8Length(p + i, bytes.size() - i)) {
            i += n;
            continue;
        }
        addValid();
        text += QChar(p[i]);
        start = ++i;
    }
    addValid();
    return text;
}

QByteArray ReportJson(const RunReport& report, const RunRequest& request) {
    QJsonArray problems;
    for (const Problem& p : report.problems) {
        problems.append(QJsonObject{
            {"kind", QString::fromStdString(ProblemKindName(p.kind))},
            {"path", TextOfBytes(p.path)},
            {"text", TextOfBytes(DisplayText(ProblemLine(request.mode, p, request)))},
        });
    }
    const QJsonObject root{
        {"source", TextOfBytes(request.source)},
        {"destination", TextOfBytes(request.destination)},
        {"written", report.written},
        {"skipped", report.skipped},
        {"cancelled", report.cancelled},
        {"problems", problems},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

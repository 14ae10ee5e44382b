#include "LanguageRecognizer.h"

#include <QtConcurrent>

// CLD2's headers use printf-family declarations without including them.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>

namespace LanguageRecognizer {

std::optional<QString> dominantLanguage(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    CLD2::Language top3[3];
    int percents[3];
    int textBytes = 0;
    bool reliable = false;
    // The extended form answers "unknown" rather than falling back to English.
    const CLD2::Language language = CLD2::ExtDetectLanguageSummary(
        utf8.constData(), static_cast<int>(utf8.size()), true, top3, percents, &textBytes, &reliable);
    if (!reliable || language == CLD2::UNKNOWN_LANGUAGE)
        return std::nullopt;
    const QString code = QString::fromLatin1(CLD2::LanguageCode(language));
    // CLD2 keeps Hebrew's withdrawn code.
    return code == QLatin1String("iw") ? QStringLiteral("he") : code;
}

QFuture<std::optional<QString>> recognize(QString text) {
    return QtConcurrent::run([text = std::move(text)] { return dominantLanguage(text); });
}

} // namespace LanguageRecognizer

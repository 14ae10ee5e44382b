/*
 * Holds the fixed table of languages the editor accepts and answers questions about their codes.
 * Lookups go through find, an exact match on the table, and the checks on stored settings and
 * preferred languages rest on it. Code that needs only the language without its region cuts the
 * code at the hyphen instead, without asking the table.
 */
#include "Languages.h"

#include <QSettings>

namespace Languages {

const QList<Language>& all() {
    // Built once and never changed, so the pointers find hands out stay valid. Codes must be
    // unique, since find stops at the first match.
    static const QList<Language> table = {
        {QStringLiteral("Türkçe"), QStringLiteral("Turkish"), QStringLiteral("tr")},
        {QStringLiteral("English"), QStringLiteral("English"), QStringLiteral("en")},
        {QStringLiteral("English (USA)"), QStringLiteral("American English"), QStringLiteral("en-US")},
        {QStringLiteral("English (UK)"), QStringLiteral("British English"), QStringLiteral("en-GB")},
        {QStringLiteral("English (AU)"), QStringLiteral("Australian English"), QStringLiteral("en-AU")},
        {QStringLiteral("English (CA)"), QStringLiteral("Canadian English"), QStringLiteral("en-CA")},
        {QStringLiteral("Español"), QStringLiteral("Spanish"), QStringLiteral("es")},
        {QStringLiteral("Français"), QStringLiteral("French"), QStringLiteral("fr")},
        {QStringLiteral("Deutsch"), QStringLiteral("German"), QStringLiteral("de")},
        {QStringLiteral("Italiano"), QStringLiteral("Italian"), QStringLiteral("it")},
        {QStringLiteral("Português"), QStringLiteral("Portuguese"), QStringLiteral("pt")},
        {QStringLiteral("Nederlands"), QStringLiteral("Dutch"), QStringLiteral("nl")},
        {QStringLiteral("Русский"), QStringLiteral("Russian"), QStringLiteral("ru")},
        {QStringLiteral("Polski"), QStringLiteral("Polish"), QStringLiteral("pl")},
        {QStringLiteral("Ελληνικά"), QStringLiteral("Greek"), QStringLiteral("el")},
        {QStringLiteral("العربية"), QStringLiteral("Arabic"), QStringLiteral("ar")},
        {QStringLiteral("עברית"), QStringLiteral("Hebrew"), QStringLiteral("he")},
        {QStringLiteral("日本語"), QStringLiteral("Japanese"), QStringLiteral("ja")},
        {QStringLiteral("한국어"), QStringLiteral("Korean"), QStringLiteral("ko")},
        {QStringLiteral("中文"), QStringLiteral("Chinese"), QStringLiteral("zh")},
    };
    return table;
}

// The match is case-sensitive and whole: "en-US" is found, "en-us" and "en-NZ" are not. An unknown
// code gives null.
const Language* find(const QString& code) {
    const auto row = std::find_if(all().begin(), all().end(), [&](const Language& l) { return l.code == code; });
    return row == all().end() ? nullptr : &*row;
}

bool isKnownCode(const QString& code) { return find(code) != nullptr; }

// "en-US" becomes "en" and "zh" stays "zh". A code with no piece left, such as an empty one, comes
// back unchanged.
QString baseLanguageCode(const QString& code) {
    const QStringList pieces = code.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? code : pieces.first();
}

QString englishLanguageName(const QString& code) {
    const Language* language = find(code);
    return language ? language->english : code;
}

// Takes the last part of a path-like id: "group/model" gives "model", and so does "group/model/",
// because empty pieces are skipped.
QString modelShortName(const QString& modelId) {
    const QStringList pieces = modelId.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? modelId : pieces.last();
}

// Only the first preferred language counts. "en-GB" is in the table and gives en-GB to tr; "de-DE"
// is not, so its base gives de to en; "sv-SE" has no known base and gives en to tr.
std::pair<QString, QString> defaultLanguagePair(const QStringList& preferredLanguages) {
    const QString preferred = preferredLanguages.isEmpty() ? QStringLiteral("en") : preferredLanguages.first();
    QString source;
    if (isKnownCode(preferred)) {
        source = preferred;
    } else {
        const QStringList pieces = preferred.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        const QString base = pieces.isEmpty() ? QStringLiteral("en") : pieces.first();
        source = isKnownCode(base) ? base : QStringLiteral("en");
    }
    // Compared by base, so that a regional English source is not paired with English.
    const QString target = baseLanguageCode(source) == QLatin1String("en") ? QStringLiteral("tr") : QStringLiteral("en");
    return {source, target};
}

// A missing entry, one that is not a string and a code outside the table all give nullopt, which
// leaves the fallback to the caller.
std::optional<QString> storedLanguageCode(const QString& preferenceKey) {
    const QVariant stored = QSettings().value(preferenceKey);
    if (stored.typeId() != QMetaType::QString || !isKnownCode(stored.toString()))
        return std::nullopt;
    return stored.toString();
}

} // namespace Languages

/*
 * Finds what can be done for a language pair by building the mode names it could have and
 * comparing them, first with the installed modes, then with the packaged pairs.
 */
#include "SystemTranslationPairs.h"

#include <QLocale>

#include <array>

namespace {

// The pairs of our language table that Debian packages as "apertium-<pair>"; each package
// installs both directions.
constexpr std::array<QLatin1StringView, 4> kPackagedPairs = {
    QLatin1StringView("eng-spa"),
    QLatin1StringView("fr-es"),
    QLatin1StringView("es-pt"),
    QLatin1StringView("spa-ita"),
};

// Apertium names a language by its three-letter code, older pairs by its two-letter one.
QStringList apertiumCodes(const QString& code) {
    const QLocale::Language language = QLocale(code).language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return {};
    // English gives "eng" and "en". A language without a two-letter code leaves an empty string,
    // which would make names such as "-spa" if it stayed.
    QStringList codes{QLocale::languageToCode(language, QLocale::ISO639Part3),
                      QLocale::languageToCode(language, QLocale::ISO639Part1)};
    codes.removeAll(QString());
    return codes;
}

// From "en" to "es" this gives eng-spa, eng-es, en-spa and en-es, in that order. A language
// without codes gives no names, so the pair ends as unsupported.
QStringList modeNames(const QString& source, const QString& target) {
    QStringList names;
    for (const QString& from : apertiumCodes(source))
        for (const QString& to : apertiumCodes(target))
            names.append(from + u'-' + to);
    return names;
}

QString reversed(QLatin1StringView pair) {
    const qsizetype dash = pair.indexOf(u'-');
    return pair.sliced(dash + 1) + u'-' + pair.first(dash);
}

} // namespace

PairAvailability SystemTranslationPairs::availability(const QString& source, const QString& target,
                                                      const QStringList& installedModes) {
    const QStringList names = modeNames(source, target);
    for (const QString& name : names) {
        if (installedModes.contains(name))
            return {PairStatus::installed, name, {}};
    }
    // A package counts for both directions: "es" to "en" yields "spa-eng", which is "eng-spa"
    // reversed.
    for (QLatin1StringView pair : kPackagedPairs) {
        if (names.contains(pair) || names.contains(reversed(pair)))
            return {PairStatus::supported, {}, QStringLiteral("apertium-") + pair};
    }
    return {};
}

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// One row of the fixed language table.
struct Language {
    QString native;  // the language's own name, shown in the pickers
    QString english; // given to the language-model engines and written into history
    QString code;
};

namespace Languages {

// The 20 languages, in picker order.
const QList<Language>& all();

bool isKnownCode(const QString& code);
// The first non-empty piece of the code split at "-"; the code itself when there is none.
QString baseLanguageCode(const QString& code);
// The row with exactly this code, if the table has one.
const Language* find(const QString& code);
// The English name of the row with exactly this code; the code itself when there is none.
QString englishLanguageName(const QString& code);
// The last non-empty piece of a model id split at "/"; the id itself when there is none.
QString modelShortName(const QString& modelId);
// From the system's preferred languages (BCP-47 tags, most preferred first).
std::pair<QString, QString> defaultLanguagePair(const QStringList& preferredLanguages);
// The preference stored under the key, only when it is exactly one of the table's codes.
std::optional<QString> storedLanguageCode(const QString& preferenceKey);

} // namespace Languages

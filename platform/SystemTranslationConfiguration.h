#pragma once

#include <QString>

// The languages of one system translation: codes of the language table, as given.
struct SystemTranslationConfiguration {
    QString source;
    QString target;

    friend bool operator==(const SystemTranslationConfiguration&,
                           const SystemTranslationConfiguration&) = default;
};

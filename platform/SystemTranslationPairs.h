#pragma once

#include <QString>
#include <QStringList>

// What the system translation service (Apertium) can do for a language pair.
enum class PairStatus {
    installed,   // its Apertium mode is installed
    supported,   // a Debian package translates the pair but is not installed
    unsupported, // anything else
};

struct PairAvailability {
    PairStatus status = PairStatus::unsupported;
    QString mode;    // the Apertium mode, when installed
    QString package; // the Debian package to install, when supported
};

namespace SystemTranslationPairs {

// The availability of the pair from source to target (codes of the language table, such as "pt"
// or "en-GB") among the modes that `apertium -l` lists. Regions are ignored: a plain pair such as
// "spa-eng" is used, never a variant such as "spa-eng_US".
PairAvailability availability(const QString& source, const QString& target,
                              const QStringList& installedModes);

} // namespace SystemTranslationPairs

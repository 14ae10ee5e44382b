/*
 * Loads the plural forms from the program's built-in resources; if that fails, it logs a warning
 * and carries on.
 */
#include "EnglishPlurals.h"

#include <QCoreApplication>
#include <QTranslator>

void installEnglishPlurals(QCoreApplication* app) {
    auto* plurals = new QTranslator(app);
    if (plurals->load(QStringLiteral(":/i18n/tobrin_en.qm")))
        QCoreApplication::installTranslator(plurals);
    else
        qWarning("The English plural forms are missing from this build; counts read \"1 entries\".");
}

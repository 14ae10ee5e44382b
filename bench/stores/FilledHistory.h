#pragma once

#include "HistoryStore.h"

#include <QDateTime>

// Writes `entries` history entries of a few hundred words each, one second apart on the store's
// clock `now`, as months of use leave them.
inline void fillHistory(HistoryStore& store, QDateTime& now, int entries) {
    const Glossary glossary{{"ev", "house"}, {"kedi", "cat"}, {"Ayşe", "Ayshe"}};
    const QString source = QStringLiteral("Bir varmış, bir yokmuş. ").repeated(40);
    const QString target = QStringLiteral("Once upon a time. ").repeated(40);
    for (int i = 0; i < entries; ++i) {
        now = now.addSecs(1);
        store.createEntry(source, target, "Turkish", "tr", "English", "en", "mlx-community/model",
                          QStringLiteral("chapter %1.docx").arg(i % 50), glossary);
    }
}

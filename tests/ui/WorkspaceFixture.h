#pragma once

#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "model/ModelEngine.h"
#include "QStringPrinter.h"
#include "TranslatorViewModel.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

// The shared objects of the application for a view under test: no on-device model, no Ollama
// server, no preferences and no history left by an earlier test, and a history clock the test sets.
class WorkspaceFixture : public ::testing::Test {
protected:
    static TranslatorViewModel::Options options() {
        TranslatorViewModel::Options options;
        options.ollamaBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9")); // nothing listens
        options.preferredLanguages = {QStringLiteral("en-US")};
        return options;
    }

    // A returning user's: the first-launch wizard stays away unless a test asks for it.
    struct Cleared {
        Cleared() {
            QSettings().clear();
            QSettings().setValue(QStringLiteral("hasLaunchedBefore"), true);
            QDir(HistoryStore::historyDirectory()).removeRecursively();
        }
    } cleared;
    QDateTime now = QDateTime(QDate(2025, 3, 5), QTime(14, 7), Qt::UTC);
    ModelEngine engine{nullptr};
    HistoryStore history{[this] { return now; }};
    GlossaryStore glossary;
    TranslatorViewModel vm{&engine, &history, &glossary, options()};
};

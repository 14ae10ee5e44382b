#pragma once

#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "model/ModelEngine.h"
#include "TranslatorViewModel.h"

#include <QSettings>

#include <gtest/gtest.h>

// The shared objects of the application for a view under test: no on-device model, no Ollama
// server, cleared preferences.
class WorkspaceFixture : public ::testing::Test {
protected:
    static TranslatorViewModel::Options options() {
        QSettings().clear();
        TranslatorViewModel::Options options;
        options.ollamaBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9")); // nothing listens
        options.preferredLanguages = {QStringLiteral("en-US")};
        return options;
    }

    ModelEngine engine{nullptr};
    HistoryStore history;
    GlossaryStore glossary;
    TranslatorViewModel vm{&engine, &history, &glossary, options()};
};

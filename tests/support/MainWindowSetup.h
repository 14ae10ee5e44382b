#pragma once

#include "DataPaths.h"
#include "EditorFontSize.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "MainWindow.h"
#include "TranslatorViewModel.h"
#include "model/ModelEngine.h"

#include <QDir>
#include <QSettings>
#include <QUrl>

// Fresh preferences and an empty data folder, made before the window's objects.
struct ClearedData {
    ClearedData() {
        QSettings().clear();
        QDir(DataPaths::appSupportDirectory()).removeRecursively();
    }
};

// The main window and what the application makes for it, with no on-device model loaded, the
// preferred languages of an English user and Ollama looked for where the caller says.
struct MainWindowSetup {
    explicit MainWindowSetup(const QUrl& ollamaBaseUrl) : vm(&engine, &history, &glossary, options(ollamaBaseUrl)) {}

    static TranslatorViewModel::Options options(const QUrl& ollamaBaseUrl) {
        TranslatorViewModel::Options options;
        options.ollamaBaseUrl = ollamaBaseUrl;
        options.preferredLanguages = {QStringLiteral("en-US")};
        return options;
    }

    ModelEngine engine{nullptr};
    HistoryStore history;
    GlossaryStore glossary;
    TranslatorViewModel vm;
    EditorFontSize fontSize;
    MainWindow window{&vm, &fontSize};
};

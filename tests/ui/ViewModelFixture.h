#pragma once

#include "EditorFontSize.h"
#include "ScriptedApertium.h"

#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "model/ModelEngine.h"
#include "TranslatorViewModel.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

// A returning user's cleared preferences: the first-launch wizard stays away unless a test asks.
struct ClearedSettings {
    ClearedSettings() {
        QSettings().clear();
        QSettings().setValue(QStringLiteral("hasLaunchedBefore"), true);
    }
};

inline TranslatorViewModel::Options testOptions() {
    TranslatorViewModel::Options options;
    options.ollamaBaseUrl = QUrl("http://127.0.0.1:9"); // nothing listens: Ollama is not running
    options.preferredLanguages = {"en-US"};
    return options;
}

inline void settle() {
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

// The shared objects of the application, with the scripted Apertium and no Ollama.
class ViewModelTest : public ::testing::Test {
protected:
    ClearedSettings cleared;
    ScriptedApertium apertium;
    ModelEngine engine{nullptr};
    HistoryStore history;
    GlossaryStore glossary{std::chrono::milliseconds(10)};
    TranslatorViewModel vm{&engine, &history, &glossary, testOptions()};
    EditorFontSize fontSize;
};

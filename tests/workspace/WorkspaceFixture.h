#pragma once

#include "TranslatorViewModel.h"

#include "DataPaths.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "model/ModelEngine.h"
#include "model/ScriptedModelRuntime.h"
#include "QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// A view model with short pauses, fresh preferences and an empty data folder; English is the
// system language, so the pair starts as en → tr.
class WorkspaceFixture : public ::testing::Test {
public:
    static constexpr std::chrono::milliseconds kGlossarySaveDelay{10};
    static constexpr std::chrono::milliseconds kDetectionDelay{30};
    static constexpr std::chrono::milliseconds kPillDuration{1000};

protected:
    void SetUp() override {
        QSettings().clear();
        QDir(DataPaths::appSupportDirectory()).removeRecursively();
        TranslatorViewModel::Options options;
        options.preferredLanguages = {QStringLiteral("en")};
        options.timings.autoSaveDelay = std::chrono::milliseconds(20);
        options.timings.autoSaveRetryInterval = std::chrono::milliseconds(100);
        options.timings.languageDetectionDelay = kDetectionDelay;
        options.timings.detectedPillDuration = kPillDuration;
        vm = std::make_unique<TranslatorViewModel>(&engine, &history, &glossary, options);
    }

    // The workspace as the user sees it, to show that a failed operation changed nothing.
    QStringList workspace() const {
        return {vm->sourceText(),
                vm->targetText(),
                vm->sourceLang(),
                vm->targetLang(),
                vm->sourceFilename().value_or("-"),
                vm->currentEntryId().value_or("-"),
                vm->detectedSourceLangPill().value_or("-"),
                glossary.currentPair()};
    }

    ModelEngine engine{std::make_shared<ScriptedModelRuntime>()};
    HistoryStore history;
    GlossaryStore glossary{kGlossarySaveDelay};
    std::unique_ptr<TranslatorViewModel> vm;
};

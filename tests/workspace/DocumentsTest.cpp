#include "TranslatorViewModel.h"

#include "AwaitTask.h"
#include "DataPaths.h"
#include "DescribedError.h"
#include "GlossaryJson.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "model/ModelEngine.h"
#include "model/ScriptedModelRuntime.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr auto kGlossarySaveDelay = 10ms;

QString glossaryFile(const QString& pair) {
    return QDir(GlossaryStore::glossariesDirectory()).filePath(pair + QStringLiteral(".json"));
}

Glossary readGlossaryFile(const QString& pair) {
    QFile file(glossaryFile(pair));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return GlossaryJson::decode(file.readAll()).value_or(Glossary{});
}

class DocumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        QDir(DataPaths::appSupportDirectory()).removeRecursively();
        TranslatorViewModel::Options options;
        options.preferredLanguages = {QStringLiteral("en")};
        options.timings.autoSaveDelay = 20ms;
        vm = std::make_unique<TranslatorViewModel>(&engine, &history, &glossary, options);
    }

    QString createEntry(const QString& sourceCode, const QString& targetCode, const Glossary& copy,
                        const std::optional<QString>& filename = std::nullopt) {
        return history.createEntry(QStringLiteral("Kaynak metin"), QStringLiteral("Target text"),
                                   Languages::englishLanguageName(sourceCode), sourceCode,
                                   Languages::englishLanguageName(targetCode), targetCode, QStringLiteral("m"),
                                   filename, copy);
    }

    // The workspace as the user sees it, to show that a failed open changed nothing.
    QStringList workspace() const {
        return {vm->sourceText(), vm->targetText(), vm->sourceLang(), vm->targetLang(),
                vm->sourceFilename().value_or("-"), vm->currentEntryId().value_or("-"), glossary.currentPair()};
    }

    ModelEngine engine{std::make_shared<ScriptedModelRuntime>()};
    HistoryStore history;
    GlossaryStore glossary{kGlossarySaveDelay};
    std::unique_ptr<TranslatorViewModel> vm;
};

TEST_F(DocumentsTest, OpeningAnEntryBringsBackItsTextsLanguagesFileAndPair) {
    const QString id = createEntry("en-GB", "tr", {}, QStringLiteral("chapter.docx"));
    awaitTask(vm->openHistoryEntry(id));

    EXPECT_EQ(vm->sourceText(), "Kaynak metin");
    EXPECT_EQ(vm->targetText(), "Target text");
    EXPECT_EQ(vm->sourceLang(), "en-GB");
    EXPECT_EQ(vm->targetLang(), "tr");
    EXPECT_EQ(vm->sourceFilename(), "chapter.docx");
    EXPECT_EQ(vm->currentEntryId(), id);
    EXPECT_EQ(glossary.currentPair(), "en-GB-tr");
    EXPECT_EQ(QSettings().value("lastUsedSourceLang").toString(), "en-GB");
    EXPECT_EQ(vm->saveStatus(), SaveStatus::idle());
}

TEST_F(DocumentsTest, TheEntrysGlossaryAddsOnlyMissingTermsAndKeepsNewerOnes) {
    const QString id = createEntry("tr", "en", {{"kedi", "cat"}, {"deniz", "sea"}, {"akşam", "evening"}});
    // Since the entry was saved the user changed one term and added another.
    glossary.setEntries("tr-en", {{"deniz", "ocean"}, {"gemi", "ship"}});

    awaitTask(vm->openHistoryEntry(id));

    const Glossary expected{{"deniz", "ocean"}, {"gemi", "ship"}, {"kedi", "cat"}, {"akşam", "evening"}};
    EXPECT_EQ(glossary.entries("tr-en"), expected);
    EXPECT_TRUE(QTest::qWaitFor([&] { return readGlossaryFile("tr-en") == expected; }, 5000));
}

TEST_F(DocumentsTest, AnEmptyOrKnownCopyLeavesThePairsGlossaryAndItsFileAlone) {
    // On disk only: the pair is not in memory yet, so opening must not shadow the file.
    ASSERT_TRUE(QDir().mkpath(GlossaryStore::glossariesDirectory()));
    QFile file(glossaryFile("de-fr"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GlossaryJson::encode({{"Haus", "maison"}}));
    file.close();
    const QDateTime written = QFileInfo(file).lastModified();

    for (const Glossary& copy : {Glossary{}, Glossary{{"Haus", "logis"}}}) {
        awaitTask(vm->openHistoryEntry(createEntry("de", "fr", copy)));
        EXPECT_EQ(glossary.entries("de-fr"), (Glossary{{"Haus", "maison"}}));
    }
    QTest::qWait(5 * kGlossarySaveDelay.count());
    EXPECT_EQ(QFileInfo(file).lastModified(), written);
    EXPECT_EQ(glossary.saveStatus(), SaveStatus::idle());
}

TEST_F(DocumentsTest, AnEntryThatCannotBeOpenedChangesNothing) {
    vm->setSourceText(QStringLiteral("Current source"));
    vm->setTargetText(QStringLiteral("Current target"));
    const QStringList before = workspace();

    const QString unreadable = createEntry("tr", "en", {{"kedi", "cat"}});
    QFile manifest(QDir(HistoryStore::historyDirectory()).filePath(unreadable + "/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifest.write("{ not json");
    manifest.close();

    const QString ids[] = {
        unreadable,
        QStringLiteral("no-such-entry"),
        createEntry("xx", "en", {{"kedi", "cat"}}),
        createEntry("tr", "English", {{"kedi", "cat"}}),
        createEntry("tr-en", "de", {{"kedi", "cat"}}),
    };
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_THROW(awaitTask(vm->openHistoryEntry(id)), DescribedError);
        EXPECT_EQ(workspace(), before);
    }
    EXPECT_TRUE(glossary.entriesByPair().isEmpty());
}

} // namespace

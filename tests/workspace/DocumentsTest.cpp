/*
 * Exercises the view model as it opens history entries, imports documents and autosaves edits,
 * then checks both what it shows and what reached the disk. A test puts entries, glossary files or
 * documents in place, runs the coroutine to its end with awaitTask, and reads back the view model,
 * glossary, settings and history that the fixture shares. Glossary saves and autosaves land some
 * time after the call that caused them, so their results are polled for with a time limit. A
 * refused open or import must throw DescribedError and leave the workspace() snapshot as it was.
 */
#include "TranslatorViewModel.h"

#include "AwaitTask.h"
#include "DescribedError.h"
#include "DocumentConverter.h"
#include "GlossaryJson.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "ScriptedProgram.h"
#include "WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A pair is the source and target codes joined by a hyphen, so "tr-en" is kept in tr-en.json.
QString glossaryFile(const QString& pair) {
    return QDir(GlossaryStore::glossariesDirectory()).filePath(pair + QStringLiteral(".json"));
}

Glossary readGlossaryFile(const QString& pair) {
    QFile file(glossaryFile(pair));
    // A file that isn't there yet or doesn't decode reads as an empty glossary, so a test can poll
    // this while the delayed save is still to come.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return GlossaryJson::decode(file.readAll()).value_or(Glossary{});
}

class DocumentsTest : public WorkspaceFixture {
protected:
    // Writing under a name used before truncates the old file, which lets a table of cases reuse
    // one name. The QFile closes on return, so the bytes are flushed before the caller imports the
    // URL.
    QUrl document(const QString& name, const QByteArray& bytes) {
        QFile file(m_documents.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    }

    // The default source text matters: the unsaved-text cases compare the view model's source
    // against "Kaynak metin" as the entry's saved one. The copy is the glossary stored with the
    // entry, which opening merges into the pair's current one.
    QString createEntry(const QString& sourceCode, const QString& targetCode, const Glossary& copy,
                        const std::optional<QString>& filename = std::nullopt,
                        const QString& source = QStringLiteral("Kaynak metin")) {
        return history.createEntry(
            source, QStringLiteral("Target text"), Languages::englishLanguageName(sourceCode), sourceCode,
            Languages::englishLanguageName(targetCode), targetCode, QStringLiteral("m"), filename, copy);
    }

private:
    // Deleted with its contents when the test's fixture object is destroyed, so documents don't
    // pass from one test to the next.
    QTemporaryDir m_documents;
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
    // The pair is built from full codes, region included: en-GB and tr give "en-GB-tr", not
    // "en-tr".
    EXPECT_EQ(glossary.currentPair(), "en-GB-tr");
    EXPECT_EQ(QSettings().value("lastUsedSourceLang").toString(), "en-GB");
    // Filling in the texts from the entry must not count as an edit, or the status would report a
    // save the user didn't cause.
    EXPECT_EQ(vm->saveStatus(), SaveStatus::idle());
}

TEST_F(DocumentsTest, TheEntrysGlossaryAddsOnlyMissingTermsAndKeepsNewerOnes) {
    const QString id = createEntry("tr", "en", {{"kedi", "cat"}, {"deniz", "sea"}, {"akşam", "evening"}});
    // Since the entry was saved the user changed one term and added another.
    glossary.setEntries("tr-en", {{"deniz", "ocean"}, {"gemi", "ship"}});

    awaitTask(vm->openHistoryEntry(id));

    // Merged by source term: "deniz" exists in both, so the current "ocean" beats the entry's
    // "sea", while "kedi" and "akşam" are added and "gemi" stays.
    const Glossary expected{{"deniz", "ocean"}, {"gemi", "ship"}, {"kedi", "cat"}, {"akşam", "evening"}};
    EXPECT_EQ(glossary.entries("tr-en"), expected);
    // The merged glossary is in memory once the entry is open, but its file is written after a
    // delay, hence the polling.
    EXPECT_TRUE(QTest::qWaitFor([&] { return readGlossaryFile("tr-en") == expected; }, 5000));
}

TEST_F(DocumentsTest, AnEmptyOrKnownCopyLeavesThePairsGlossaryAndItsFileAlone) {
    // On disk only: the pair is not in memory yet, so opening must not shadow the file.
    ASSERT_TRUE(QDir().mkpath(GlossaryStore::glossariesDirectory()));
    QFile file(glossaryFile("de-fr"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GlossaryJson::encode({{"Haus", "maison"}}));
    file.close();
    // Read after close(), because buffered bytes flushed later would move the modification time
    // and make the comparison below fail.
    const QDateTime written = QFileInfo(file).lastModified();

    // The second copy knows "Haus" under another translation. As the term already exists, it adds
    // nothing and "maison" stays, just as with the empty copy.
    for (const Glossary& copy : {Glossary{}, Glossary{{"Haus", "logis"}}}) {
        awaitTask(vm->openHistoryEntry(createEntry("de", "fr", copy)));
        EXPECT_EQ(glossary.entries("de-fr"), (Glossary{{"Haus", "maison"}}));
    }
    // Waits out several save delays so that a save wrongly scheduled by either opening would have
    // run. The time stamp then reveals even a rewrite with identical contents.
    QTest::qWait(5 * kGlossarySaveDelay.count());
    EXPECT_EQ(QFileInfo(file).lastModified(), written);
    EXPECT_EQ(glossary.saveStatus(), SaveStatus::idle());
}

TEST_F(DocumentsTest, AnEntryThatCannotBeOpenedChangesNothing) {
    vm->setSourceText(QStringLiteral("Current source"));
    vm->setTargetText(QStringLiteral("Current target"));
    const QStringList before = workspace();

    const QString unreadable = createEntry("tr", "en", {{"kedi", "cat"}});
    // Damages the manifest after the entry was created properly, so the id and its folder exist
    // but the contents can't be parsed.
    QFile manifest(QDir(HistoryStore::historyDirectory()).filePath(unreadable + "/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifest.write("{ not json");
    manifest.close();

    // Besides the damaged and unknown ids, three entries load but carry a code that can't be used:
    // "xx" is not a language here, "English" is a name instead of a code, and "tr-en" is a whole
    // pair.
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
    // The refused entries carry a "kedi" term, so a merge done before the languages were checked
    // would leave a pair behind here.
    EXPECT_TRUE(glossary.entriesByPair().isEmpty());
}

TEST_F(DocumentsTest, AnAutosaveIntoAnEntryWhoseFolderIsGoneSaysSo) {
    const QString id = createEntry("tr", "en", {});
    awaitTask(vm->openHistoryEntry(id));
    const QString folder = QDir(HistoryStore::historyDirectory()).filePath(id);
    // Removes the folder behind the view model's back, while the entry is still the open one.
    ASSERT_TRUE(QDir(folder).removeRecursively());

    vm->setTargetText(QStringLiteral("An edit"));
    vm->scheduleAutoSave();
    EXPECT_TRUE(QTest::qWaitFor([&] { return vm->saveStatus().is(SaveStatus::Kind::Error); }, 5000));
    EXPECT_EQ(vm->saveStatus().message(), "Not saved: this translation is no longer in the history.");
    // The failed save must not recreate the folder, which would bring back part of a translation
    // that is gone from the history.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// The status under the target belongs to the entry shown: none carries over to another entry.
TEST_F(DocumentsTest, TheSaveStatusSpeaksOfTheEntryShown) {
    const QString first = createEntry("tr", "en", {});
    const QString second = createEntry("tr", "en", {});
    awaitTask(vm->openHistoryEntry(first));
    vm->setTargetText(QStringLiteral("An edit"));
    vm->scheduleAutoSave();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->saveStatus().is(SaveStatus::Kind::Saved); }, 5000));
    // The first entry's status is "Saved" at this point, so an idle status afterwards shows that
    // opening resets it.
    awaitTask(vm->openHistoryEntry(second));
    EXPECT_EQ(vm->saveStatus(), SaveStatus::idle());

    // An edit still waiting is written as its entry closes, and its "Saved" stays with it.
    vm->setTargetText(QStringLiteral("A second edit"));
    vm->scheduleAutoSave();
    awaitTask(vm->openHistoryEntry(first));
    EXPECT_TRUE(waitUntil([&] { return history.loadEntry(second).target == "A second edit"; }));
    // Checked once the second entry's text is known to be on disk, so a late "Saved" from that
    // write would have had its chance to appear under the first entry.
    EXPECT_EQ(vm->saveStatus(), SaveStatus::idle());
}

// Replacing or quitting loses a text only when it is kept nowhere: a source that is not the open
// entry's saved one, a translation or draft while no entry is open (an open entry's is autosaved).
TEST_F(DocumentsTest, ATextIsUnsavedUnlessTheOpenEntryKeepsIt) {
    const QString id = createEntry("tr", "en", {});
    const QString gone = createEntry("tr", "en", {});
    // The deleted id can still be set as the current entry, but no saved source stands behind it.
    // The last case therefore counts "Kaynak metin" as unsaved, although the same text under the
    // live id is not.
    history.deleteEntry(gone);
    const struct {
        const char* source;
        const char* target;
        std::optional<QString> entry;
        bool unsaved;
    } cases[] = {
        {"", "", std::nullopt, false},
        {" \n\t", " \n", std::nullopt, false},
        {"Typed and never translated", "", std::nullopt, true},
        {"", "A draft built from the columns", std::nullopt, true},
        {"Kaynak metin", "", id, false},
        {"Kaynak metin", "Edited, and autosaved into the entry", id, false},
        {"Kaynak metin, edited", "", id, true},
        {"Kaynak metin", "", gone, true},
    };
    // A row sets source, target and entry, so nothing carries over from the row before and the
    // fixture needn't be set up again. Whitespace alone counts as no text.
    for (const auto& c : cases) {
        vm->setSourceText(c.source);
        vm->setTargetText(c.target);
        vm->setCurrentEntryId(c.entry);
        EXPECT_EQ(vm->hasUnsavedText(), c.unsaved)
            << c.source << " / " << c.target << " in " << c.entry.value_or("-").toStdString();
    }
}

// Import compares whole codes, unlike detection while typing: English text under en-US switches
// the source to "en", whereas typing it under en-GB changes nothing.
TEST_F(DocumentsTest, ImportingSwitchesToTheDocumentsLanguageOnlyWhenTheWholeCodeDiffers) {
    const QByteArray english = "In the cool of the evening, we watched the sea together with my cat.";
    const QByteArray spanish = "En la frescura de la tarde, mirábamos el mar con mi gato.";
    const QByteArray ukrainian = "Увечері ми разом із моїм котом дивилися на море і слухали хвилі.";
    const struct {
        const char* sourceLang;
        const char* targetLang;
        QByteArray text;
        const char* sourceAfter;
        const char* targetAfter;
        std::optional<QString> pill;
        std::optional<QString> targetPill;
    } cases[] = {
        {"en-US", "tr", english, "en", "tr", "English", std::nullopt},
        {"en", "tr", english, "en", "tr", std::nullopt, std::nullopt},
        {"de", "tr", ukrainian, "de", "tr", std::nullopt, std::nullopt},
        {"de", "tr", "", "de", "tr", std::nullopt, std::nullopt},
        // A document in the target's language: the target takes the previous source.
        {"en", "es", spanish, "es", "en", "Español", "English"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourceLang + std::string(" ") + c.text.toStdString());
        // Sets the fixture up again for the row: the first one leaves an "English" pill, which
        // would break the std::nullopt expected by the second.
        SetUp();
        vm->setSourceLang(c.sourceLang);
        vm->setTargetLang(c.targetLang);
        // Opens an entry first so that the std::nullopt below proves the import detached from it.
        // Otherwise later edits would be autosaved into an unrelated translation.
        vm->setCurrentEntryId(createEntry("tr", "en", {}));
        awaitTask(vm->importFile(document("Chapter One.txt", c.text)));

        EXPECT_EQ(vm->sourceText(), QString::fromUtf8(c.text));
        EXPECT_EQ(vm->sourceFilename(), "Chapter One.txt");
        EXPECT_EQ(vm->currentEntryId(), std::nullopt);
        EXPECT_EQ(vm->sourceLang(), c.sourceAfter);
        EXPECT_EQ(vm->targetLang(), c.targetAfter);
        EXPECT_EQ(vm->detectedSourceLangPill(), c.pill);
        EXPECT_EQ(vm->detectedTargetLangPill(), c.targetPill);
        // Import moves the glossary along with the languages: the Spanish document turns en-es
        // into es-en.
        EXPECT_EQ(glossary.currentPair(), QString(c.sourceAfter) + "-" + c.targetAfter);
    }
}

TEST_F(DocumentsTest, ASlowEarlierImportDoesNotReplaceALaterOne) {
    // Stands in for the document converter: it scans its arguments for -output, takes the next one
    // as the file to write, and delivers the text after half a second.
    const ScriptedProgram converter("while [ $# -gt 0 ]; do [ \"$1\" = -output ] && out=$2; shift; done\n"
                                    "sleep 0.5\nprintf 'The slow document.' > \"$out\"\n");
    QSettings().setValue(QLatin1String(DocumentConverter::kPathSetting), converter.path());

    // A QCoro task starts running when called, so the slow import is already under way when the
    // quick one begins.
    QCoro::Task<> slow = vm->importFile(document("Slow.docx", "PK"));
    awaitTask(vm->importFile(document("Quick.txt", "The quick document.")));
    // Waits for the slow import to finish too, since its late result is what could overwrite the
    // newer text. Being overtaken is not an error, so nothing may be thrown here.
    awaitTask(std::move(slow));

    EXPECT_EQ(vm->sourceText(), "The quick document.");
    EXPECT_EQ(vm->sourceFilename(), "Quick.txt");
}

TEST_F(DocumentsTest, ADocumentThatCannotBeReadChangesNothing) {
    vm->setSourceText(QStringLiteral("Current source"));
    vm->setSourceFilename(QStringLiteral("earlier.md"));
    const QString entry = createEntry("en", "tr", {});
    vm->setCurrentEntryId(entry);
    const QStringList before = workspace();
    // Created after the initial text is set, so it counts just the changes made by the imports. It
    // would catch a text replaced and then restored, which comparing snapshots can't.
    QSignalSpy sourceChanges(vm.get(), &TranslatorViewModel::sourceTextChanged);

    // The first file is Latin-1, whose accented bytes don't form valid UTF-8. Its literal is split
    // because a hex escape swallows following hex digits: without the break, \xe9 and the "e"
    // after it would be read as one number.
    for (const QUrl& file : {document("latin1.txt", "Caf\xe9 cr\xe8me br\xfbl\xe9"
                                                    "e, s'il vous pla\xee"
                                                    "t."),
                             document("scan.pdf", "%PDF-1.4"), QUrl::fromLocalFile("/no/such/file.md")}) {
        SCOPED_TRACE(file.toString().toStdString());
        EXPECT_THROW(awaitTask(vm->importFile(file)), DescribedError);
        EXPECT_EQ(workspace(), before);
    }
    EXPECT_EQ(sourceChanges.count(), 0);
}

} // namespace

/*
 * Lets a small disk fill up under a translation edit and a glossary edit, then frees space and
 * expects both to be saved by their retry timers. History, glossary and settings of the view model
 * share one data folder, over which the small disk is mounted first. The entry and its glossary
 * are written while there is room, so the later edits are what fails.
 */
#include "TranslatorViewModel.h"

#include "AwaitTask.h"
#include "DataPaths.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "QStringPrinter.h"
#include "SmallDisk.h"
#include "model/ModelEngine.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// One interval for both savers, so a single wait covers the retries of each.
constexpr auto kRetry = 100ms;

// The disk fills while the user works: a translation edited and a glossary term added both wait,
// say why, and reach the disk once space is freed, without another keystroke.
TEST(SaveRetry, EditsReachTheDiskOnceSpaceIsFreedWithoutAnotherChange) {
    const QString data = DataPaths::appSupportDirectory();
    QDir(data).removeRecursively();
    // Declared before the stores, so it is destroyed after them and the folder stays mounted while
    // they finish.
    const SmallDisk disk(data);
    if (!disk.mounted())
        GTEST_SKIP() << "Mounting a small tmpfs is not allowed here (it takes root).";
    HistoryStore history;
    GlossaryStore glossary(10ms, kRetry);
    ModelEngine engine(nullptr);
    TranslatorViewModel::Options options;
    options.ollamaBaseUrl = QUrl("http://127.0.0.1:9"); // nothing listens
    options.timings.autoSaveDelay = 20ms;
    options.timings.autoSaveRetryInterval = kRetry;
    TranslatorViewModel vm(&engine, &history, &glossary, options);
    const QString id =
        history.createEntry("A house", "Bir ev", "English", "en", "Turkish", "tr", "m", std::nullopt, {{"house", "ev"}});
    awaitTask(vm.openHistoryEntry(id));
    // Writes what is already pending, so that a failure after the fill belongs to the new term.
    glossary.flushPendingSaves();
    ASSERT_TRUE(disk.fill());

    vm.editTargetText("Bir ev, yeni");
    glossary.addEntry("door", "kapı");
    const auto bothFail = [&] {
        return vm.saveStatus().is(SaveStatus::Kind::Error) && glossary.saveStatus().is(SaveStatus::Kind::Error);
    };
    ASSERT_TRUE(QTest::qWaitFor(bothFail, 5000));
    EXPECT_EQ(vm.saveStatus().message(), "Not saved: the disk is full.");
    EXPECT_EQ(glossary.saveStatus().message(), "Not saved: the disk is full.");
    EXPECT_TRUE(vm.hasFailedAutoSave());
    EXPECT_EQ(glossary.failedSaves().keys(), QStringList{"en-tr"});
    // A later edit does not clear what is still unsaved from the status.
    vm.editTargetText("Bir ev, daha yeni");
    EXPECT_TRUE(vm.saveStatus().is(SaveStatus::Kind::Error));
    // Several retries pass on the full disk, and both savers must still report the error.
    QTest::qWait(3 * kRetry.count());
    EXPECT_TRUE(bothFail());

    ASSERT_TRUE(disk.makeRoom());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return vm.saveStatus().is(SaveStatus::Kind::Saved) && glossary.saveStatus().is(SaveStatus::Kind::Saved);
    }, 5000));
    EXPECT_EQ(history.loadEntry(id).target, "Bir ev, daha yeni");
    EXPECT_FALSE(vm.hasFailedAutoSave());
    // A fresh store has nothing in memory, so what it returns has come from the disk.
    GlossaryStore reread;
    reread.loadPair("en-tr");
    EXPECT_EQ(reread.entries("en-tr"), (Glossary{{"house", "ev"}, {"door", "kapı"}}));
}

} // namespace

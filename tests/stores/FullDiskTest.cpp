/*
 * Fills a small mounted disk and checks that a save which then fails names the full disk as the
 * reason and changes no file. Each case comes in two stages: a prepare function writes the old
 * files and returns a second function, the save to be tried later. For each case the loop mounts a
 * disk, prepares, fills it, takes a snapshot, saves and compares. Where mounting is not allowed
 * the test skips itself.
 */
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "ImportExport.h"

#include "AwaitTask.h"
#include "DescribedError.h"
#include "SmallDisk.h"
#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

using Save = std::function<void()>;

class FullDiskTest : public TemporaryHome {};

// For the failure message only. It shows names and sizes, so two snapshots that differ just in
// content print the same.
std::string sizes(const QMap<QString, QByteArray>& files) {
    QStringList list;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        list.append(QStringLiteral("%1: %2 bytes").arg(QFileInfo(it.key()).fileName()).arg(it.value().size()));
    return list.join(QStringLiteral(", ")).toStdString();
}

// Every store writes through the same atomic write; each is tried on a real full disk, since only
// there does a small write fail late, at the flush.
TEST_F(FullDiskTest, AFailedSaveLeavesEveryFileAsItWasAndSaysTheDiskIsFull) {
    // The disk is mounted at "data", so the exports land on it as the stores' files do.
    const QString exported = path("data/Exports/translation");
    struct Case {
        const char* name;
        // Writes the old files while the disk has room, and returns the save that must then fail.
        std::function<Save()> prepare;
    };
    // The format is captured by copy because this parameter is gone once exportAs returns; the
    // path can be a reference, since it lives as long as the test body.
    const auto exportAs = [&](ImportExport::ExportFormat format) {
        return [&, format]() -> Save {
            const QString destination = exported + "." + ImportExport::formatText(format);
            EXPECT_TRUE(QDir().mkpath(QFileInfo(destination).path()));
            awaitTask(ImportExport::exportDocument("Hola mundo", destination, format));
            // The save runs after prepare has returned, so it holds its own copies of prepare's
            // locals.
            return [destination, format] {
                awaitTask(ImportExport::exportDocument(QString(2000, QLatin1Char('x')), destination, format));
            };
        };
    };
    const Case cases[] = {
        {"glossary",
         [] {
             // The pause of an hour keeps the delayed save out of the way, so savePair does the
             // writing. The returned save shares ownership, which keeps the store alive after
             // prepare returns.
             auto store = std::make_shared<GlossaryStore>(1h);
             store->setEntries("en-de", {{"house", "Haus"}});
             store->savePair("en-de");
             return [store] {
                 store->setEntries("en-de", {{"house", "Haus"}, {"door", "Tür"}});
                 store->savePair("en-de");
                 // This store reports a failed write in its status, so the status is turned into
                 // the exception that the loop expects from each case.
                 if (store->saveStatus().is(SaveStatus::Kind::Error))
                     throw DescribedError(store->saveStatus().message());
             };
         }},
        {"history autosave",
         [] {
             auto store = std::make_shared<HistoryStore>();
             const QString id = store->createEntry("Old poem", "Un viejo poema", "English", "en", "Spanish", "es",
                                                   "Model", std::nullopt, {});
             return [store, id] { store->updateTarget(id, "Un viejo poema — TRADUCCIÓN FINAL"); };
         }},
        {"new history entry",
         [] {
             auto store = std::make_shared<HistoryStore>();
             store->createEntry("Old poem", "Un viejo poema", "English", "en", "Spanish", "es", "Model", std::nullopt,
                                {});
             return [store] {
                 store->createEntry("Hello", "Hola", "English", "en", "Spanish", "es", "Model", std::nullopt, {});
             };
         }},
        {"export as txt", exportAs(ImportExport::ExportFormat::txt)},
        {"export as md", exportAs(ImportExport::ExportFormat::md)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the save, and so destroyed after it: the stores the save holds are gone
        // before the disk is.
        const SmallDisk disk(path("data"));
        if (!disk.mounted())
            GTEST_SKIP() << "Mounting a small tmpfs is not allowed here (it takes root); the full-disk cases "
                            "are not run.";
        const Save save = c.prepare();
        ASSERT_TRUE(disk.fill());
        // The snapshot comes after the filling, so anything the filling leaves on the disk is in
        // both maps.
        const QMap<QString, QByteArray> before = disk.files();
        // With no old files the comparison at the end would prove nothing.
        ASSERT_FALSE(before.isEmpty());

        try {
            save();
            // This records the failure but, unlike FAIL, goes on to compare the files.
            ADD_FAILURE() << "the save succeeded on a full disk";
        } catch (const DescribedError& error) {
            EXPECT_EQ(error.description(), "Not saved: the disk is full.");
        }
        // Nothing replaced, nothing half-written left beside the old files.
        const QMap<QString, QByteArray> after = disk.files();
        // Comparing inside EXPECT_TRUE keeps the file contents out of the message; the sizes are
        // printed instead.
        EXPECT_TRUE(after == before) << sizes(before) << " became " << sizes(after);
    }
}

} // namespace

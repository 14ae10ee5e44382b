/*
 * Checks how glossaries, one list of terms for each language pair, travel between memory and a
 * JSON file per pair. An edit changes the list at once and is written after a pause; selecting a
 * pair queues the load of its file; loadAll reads the whole folder and takes in what older storage
 * holds. The outcome shows in the save status, the failed saves and the notices. Queued and
 * delayed work needs a running event loop, so the tests turn it with processEvents or qWaitFor
 * before they look, and each works in a temporary home.
 */
#include "GlossaryStore.h"

#include "AwaitTask.h"
#include "GlossaryJson.h"
#include "TemporaryHome.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Short, so that a test can sit out the pause between an edit and its write. The wait below is
// only an upper limit, as qWaitFor returns once its condition holds.
constexpr auto kShortDelay = 20ms;
constexpr int kWaitMs = 5000;

// The settings key that loadAll imports glossaries from. Its value is either a list of entries or
// an object with one list per pair.
const QString kLegacyKey = QStringLiteral("translator-glossary");

QString glossaryFile(const QString& pair) { return QStringLiteral("data/Brimlake/Glossaries/%1.json").arg(pair); }

// Where a glossary file that could not be read is kept, the first time on a day.
QString asideOf(const QString& pair) {
    // The suffix follows the whole file name, .json included. A second unreadable file on the same
    // day gets a further -2.
    return glossaryFile(pair) + ".unreadable-" + QDate::currentDate().toString(Qt::ISODate);
}

// Returns true for a failed save as well as a good one, so callers check which it was. Idle is
// ruled out so that the wait does not end before the save has begun. A result left over from an
// earlier save ends it at once, so it suits only the first save of a store.
bool waitForSave(GlossaryStore& store) {
    return QTest::qWaitFor([&] { return !store.saveStatus().is(SaveStatus::Kind::Saving) &&
                                        !store.saveStatus().is(SaveStatus::Kind::Idle); },
                           kWaitMs);
}

class GlossaryStoreTest : public TemporaryHome {};

TEST_F(GlossaryStoreTest, SelectPairTakesOnlyWholeValidKeys) {
    struct Case {
        const char* key;
        bool valid;
    };
    // A key is two language codes joined by a hyphen, each with an optional region: en-GB-en-AU
    // reads as en-GB and en-AU. The whole string has to fit, so a trailing space or line break
    // spoils it, and a script part as in zh-Hans is not taken.
    const Case cases[] = {
        {"tr-en", true},       {"en-US-tr", true}, {"en-GB-en-AU", true}, {"tur-deu", true},
        {"", false},           {"tr", false},      {"TR-en", false},      {"tr_en", false},
        {"zh-Hans-en", false}, {"tr-en ", false},  {"tr-en\n", false},    {"../tr-en", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        GlossaryStore store(kShortDelay);
        EXPECT_EQ(store.currentPair(), "tr-en");
        EXPECT_TRUE(store.entriesByPair().isEmpty());
        EXPECT_EQ(store.saveStatus(), SaveStatus::idle());
        QSignalSpy announced(&store, &GlossaryStore::currentPairChanged);
        store.selectPair(QString::fromUtf8(c.key));
        EXPECT_EQ(store.currentPair(), c.valid ? QString::fromUtf8(c.key) : QStringLiteral("tr-en"));
        // The pair already current is not announced again.
        EXPECT_EQ(announced.count(), c.valid && QString::fromUtf8(c.key) != "tr-en" ? 1 : 0);
    }
}

TEST_F(GlossaryStoreTest, SelectingLoadsThePairFileOnALaterTurn) {
    // The order of the members and the extra "note" do not matter; only the two terms are picked
    // out.
    writeFile(glossaryFile("de-fr"), R"([ {"target": "maison", "note": 1, "source": "Haus"} ])");
    GlossaryStore store(kShortDelay);

    store.selectPair("de-fr");
    // Selecting has only queued the load; it runs when processEvents turns the loop.
    EXPECT_FALSE(store.entriesByPair().contains("de-fr"));
    QCoreApplication::processEvents();
    EXPECT_EQ(store.entries("de-fr"), (Glossary{{"Haus", "maison"}}));

    store.selectPair("es-it"); // no file: stays absent, so a later selection tries again
    QCoreApplication::processEvents();
    EXPECT_FALSE(store.entriesByPair().contains("es-it"));
}

TEST_F(GlossaryStoreTest, AListAlreadyInMemoryIsNotReplacedByTheFile) {
    writeFile(glossaryFile("de-fr"), R"([{"source": "Haus", "target": "maison"}])");
    GlossaryStore store(kShortDelay);

    // An empty list counts as being in memory. What matters is whether the pair is present, so a
    // glossary that was emptied is not filled again from the file.
    store.setEntries("de-fr", {});
    store.selectPair("de-fr");
    QCoreApplication::processEvents();
    EXPECT_TRUE(store.entries("de-fr").isEmpty());

    // An opened history entry stores its glossary right after selecting the pair, before the
    // deferred load has run: that newer list must survive.
    store.selectPair("tr-en");
    writeFile(glossaryFile("es-it"), R"([{"source": "casa", "target": "casa"}])");
    store.selectPair("es-it");
    // The load queued by selectPair has to look again when it runs, not when it is queued, to find
    // this list and leave it alone.
    store.setEntries("es-it", {{"perro", "cane"}});
    QCoreApplication::processEvents();
    EXPECT_EQ(store.entries("es-it"), (Glossary{{"perro", "cane"}}));
}

TEST_F(GlossaryStoreTest, LoadPairRejectsAWholeFileThatDoesNotDecode) {
    // One bad entry is enough to refuse the file. In the third text the first entry is complete
    // and the second has no target, and the pair stays absent instead of holding half a list.
    const char* contents[] = {
        "not json",
        R"({"source": "a", "target": "b"})",
        R"([{"source": "a", "target": "b"}, {"source": "c"}])",
        R"([{"source": 1, "target": "b"}])",
        R"([{"source": "a", "target": null}])",
    };
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        writeFile(glossaryFile("de-fr"), content);
        GlossaryStore store(kShortDelay);
        store.loadPair("de-fr");
        EXPECT_FALSE(store.entriesByPair().contains("de-fr"));
    }
}

TEST_F(GlossaryStoreTest, AddedEntriesAreWrittenAfterThePause) {
    GlossaryStore store(kShortDelay);
    store.addEntry(QStringLiteral("Ayşe"), QStringLiteral("Ayshe"));
    store.addEntry("", "");
    EXPECT_EQ(store.entries("tr-en").size(), 2);
    // The folder is created by the first write, so its absence shows that nothing has been saved
    // yet.
    EXPECT_FALSE(exists("data/Brimlake/Glossaries")) << "written before the pause";

    ASSERT_TRUE(waitForSave(store));
    EXPECT_TRUE(store.saveStatus().is(SaveStatus::Kind::Saved));
    EXPECT_TRUE(store.saveStatus().date().isValid());
    // The layout is compared exactly: four-space indents, letters such as ş as plain UTF-8 and not
    // as escapes, a final line break, and the entry with two empty terms kept.
    EXPECT_EQ(QString::fromUtf8(readFile(glossaryFile("tr-en"))),
              QStringLiteral("[\n"
                             "    {\n"
                             "        \"source\": \"Ayşe\",\n"
                             "        \"target\": \"Ayshe\"\n"
                             "    },\n"
                             "    {\n"
                             "        \"source\": \"\",\n"
                             "        \"target\": \"\"\n"
                             "    }\n"
                             "]\n"));
}

TEST_F(GlossaryStoreTest, RemoveEntryIgnoresIndicesOutsideTheList) {
    GlossaryStore store(kShortDelay);
    store.addEntry("a", "b");
    ASSERT_TRUE(waitForSave(store));

    // The spies start after the first save, so they count only what the calls below cause.
    QSignalSpy edits(&store, &GlossaryStore::entriesByPairChanged);
    QSignalSpy saves(&store, &GlossaryStore::saveStatusChanged);
    store.removeEntry(-1);
    store.removeEntry(1);
    // Five times the pause, so a save started by either call would have shown by now.
    QTest::qWait(int(kShortDelay.count()) * 5);
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(saves.count(), 0);

    store.removeEntry(0);
    // The two signals are Saving and Saved. Waiting on the status could end at once, since it may
    // still be that of the first save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return saves.count() == 2; }, kWaitMs));
    // Removing the last entry leaves the pair present with an empty list, and its file holds an
    // empty array instead of being deleted.
    EXPECT_TRUE(store.entriesByPair().contains("tr-en"));
    EXPECT_TRUE(store.entries("tr-en").isEmpty());
    EXPECT_EQ(readFile(glossaryFile("tr-en")), "[\n]\n");
}

TEST_F(GlossaryStoreTest, ABurstOfEditsIsWrittenOnceAFullPauseAfterTheLast) {
    constexpr auto kDelay = 300ms;
    GlossaryStore store(kDelay);
    QSignalSpy saves(&store, &GlossaryStore::saveStatusChanged);

    store.addEntry("a", "1");
    // The first edit comes at 0 ms and the second at about 150 ms, so the write is due near 450
    // ms. If the second edit did not restart the pause, the write would come near 300 ms, only 150
    // ms after it.
    QTest::qWait(int(kDelay.count()) / 2);
    store.addEntry("b", "2");
    QElapsedTimer sinceLastEdit;
    sinceLastEdit.start();
    ASSERT_TRUE(waitForSave(store));

    // At least 270 ms of the 300; the tenth allows for a timer that fires a little early.
    EXPECT_GE(sinceLastEdit.elapsed(), kDelay.count() * 9 / 10);
    EXPECT_EQ(saves.count(), 2); // saving, then saved: one write
    // The word occurs once per entry, so both edits are in the one write.
    EXPECT_EQ(readFile(glossaryFile("tr-en")).count("source"), 2);
}

TEST_F(GlossaryStoreTest, ASaveOfOnePairKeepsThePendingSaveOfAnother) {
    GlossaryStore store(kShortDelay);
    store.addEntry("ev", "house");
    store.selectPair("de-fr");
    // This edit starts the pause for de-fr while tr-en is still waiting for its own, and must not
    // displace it.
    store.addEntry("Haus", "maison");

    ASSERT_TRUE(QTest::qWaitFor([&] { return exists(glossaryFile("tr-en")) && exists(glossaryFile("de-fr")); },
                                kWaitMs));
    EXPECT_TRUE(readFile(glossaryFile("tr-en")).contains("house"));
    EXPECT_TRUE(readFile(glossaryFile("de-fr")).contains("maison"));
}

TEST_F(GlossaryStoreTest, PendingSavesAreWrittenWhenTheStoreEnds) {
    {
        // The pause of an hour cannot run out during the test, so the files can only come from the
        // end of this scope.
        GlossaryStore store(1h);
        store.addEntry("ev", "house");
        store.selectPair("de-fr");
        store.addEntry("Haus", "maison");
    }
    EXPECT_TRUE(readFile(glossaryFile("tr-en")).contains("house"));
    EXPECT_TRUE(readFile(glossaryFile("de-fr")).contains("maison"));
}

TEST_F(GlossaryStoreTest, PendingSavesAreWrittenWhenTheApplicationQuits) {
    GlossaryStore store(1h);
    store.addEntry("ev", "house");
    // The quit is queued before exec starts, so the loop begins and then ends at once. The store
    // is still alive at the check, so the write is owed to the quit and not to its destructor.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(readFile(glossaryFile("tr-en")).contains("house"));
}

TEST_F(GlossaryStoreTest, AFailedWriteKeepsTheListSaysSoAndIsTriedAgainUntilWritten) {
    struct Case {
        const char* name;
        const char* obstacle; // a folder where the file goes, or a file where the folder goes
        bool folder;
    };
    const Case cases[] = {
        {"file is a folder", "data/Brimlake/Glossaries/tr-en.json", true},
        {"folder is a file", "data/Brimlake/Glossaries", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder)
            ASSERT_TRUE(QDir().mkpath(path(c.obstacle)));
        else
            writeFile(c.obstacle, "x");
        // The second delay is the wait before a failed save is tried again, shortened like the
        // first.
        GlossaryStore store(kShortDelay, kShortDelay);
        store.addEntry("ev", "house");
        ASSERT_TRUE(waitForSave(store));
        ASSERT_TRUE(store.saveStatus().is(SaveStatus::Kind::Error));
        EXPECT_TRUE(store.saveStatus().message().contains("Glossaries")) << store.saveStatus().message().toStdString();
        // The list in memory is untouched by the failure; it is what the next try writes.
        EXPECT_EQ(store.entries("tr-en"), (Glossary{{"ev", "house"}}));
        EXPECT_EQ(store.failedSaves().keys(), QStringList{"tr-en"});
        // Another pair can be saved only when the obstacle sits at the file of tr-en alone; a file
        // in place of the folder blocks every pair.
        if (c.folder) {
            // Another pair's save succeeds; the status still says that one is not saved.
            store.selectPair("de-fr");
            store.addEntry("Haus", "maison");
            ASSERT_TRUE(QTest::qWaitFor([&] { return exists(glossaryFile("de-fr")); }, kWaitMs));
            EXPECT_TRUE(store.saveStatus().is(SaveStatus::Kind::Error));
        }

        // Tried again by itself, every few seconds, until it is written.
        ASSERT_TRUE(c.folder ? QDir(path(c.obstacle)).removeRecursively() : QFile::remove(path(c.obstacle)));
        // No edit follows the removal of the obstacle, so only the store's own retry can bring the
        // status to Saved.
        ASSERT_TRUE(QTest::qWaitFor([&] { return store.saveStatus().is(SaveStatus::Kind::Saved); }, kWaitMs));
        EXPECT_TRUE(readFile(glossaryFile("tr-en")).contains("house"));
        EXPECT_TRUE(store.failedSaves().isEmpty());
        // The next case puts a plain file where this one has left a folder, so everything is
        // cleared first.
        ASSERT_TRUE(QDir(path("data")).removeRecursively());
    }
}

// Members Tobrin does not read ("note", "gender") stay with their entry, whichever way the
// list was edited since the file was written.
TEST_F(GlossaryStoreTest, ASaveKeepsTheMembersItDoesNotReadWithTheirEntries) {
    const QByteArray stored = R"([
        {"source": "Nerima", "target": "Nerima", "note": "the heroine", "gender": "f"},
        {"source": "Tavrek", "target": "Trevan", "note": "her brother"},
        {"source": "köy", "target": "village", "plural": {"tr": "köyler"}}
    ])";
    // QJsonObject keeps its keys sorted, so "gender" comes before "note" here although the stored
    // text has them the other way round.
    const QString heroine = R"({"gender":"f","note":"the heroine"})";
    const QString brother = R"({"note":"her brother"})";
    const QString village = R"({"plural":{"tr":"köyler"}})";
    // An entry whose two terms both match a stored one takes its members first: Nerima/Nerima gets
    // them, although Nerima/Nimera stands earlier and has the same source. Otherwise one matching
    // term is enough. With both terms edited, Tav/Trev still gets the members of the entry it
    // replaces between the same neighbours, while ev/house, added at the end, gets none even
    // though those of the removed Nerima are left over.
    const struct {
        const char* name;
        Glossary edited;
        QStringList members; // of each entry written, beside its terms
    } cases[] = {
        {"unchanged", {{"Nerima", "Nerima"}, {"Tavrek", "Trevan"}, {"köy", "village"}}, {heroine, brother, village}},
        {"target edited", {{"Nerima", "Nerima"}, {"Tavrek", "Trevor"}, {"köy", "village"}}, {heroine, brother, village}},
        {"source edited", {{"Nerima", "Nerima"}, {"Tavrík", "Trevan"}, {"köy", "village"}}, {heroine, brother, village}},
        {"both terms edited", {{"Nerima", "Nerima"}, {"Tav", "Trev"}, {"köy", "village"}}, {heroine, brother, village}},
        {"reordered", {{"köy", "village"}, {"Nerima", "Nerima"}, {"Tavrek", "Trevan"}}, {village, heroine, brother}},
        {"removed and added", {{"Tavrek", "Trevan"}, {"köy", "village"}, {"ev", "house"}}, {brother, village, "{}"}},
        {"an exact match before an edit", {{"Nerima", "Nimera"}, {"Nerima", "Nerima"}}, {"{}", heroine}},
        {"emptied", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(glossaryFile("tr-en"), stored);
        GlossaryStore store(kShortDelay);
        // Nothing has loaded the file into this store, so the save itself must read the other
        // members from disk before it replaces them.
        store.setEntries("tr-en", c.edited);
        store.savePair("tr-en");
        ASSERT_TRUE(store.saveStatus().is(SaveStatus::Kind::Saved));

        const QJsonArray written = QJsonDocument::fromJson(readFile(glossaryFile("tr-en"))).array();
        EXPECT_EQ(GlossaryJson::fromJson(written), c.edited);
        QStringList members;
        for (const QJsonValue& value : written) {
            // With the two terms taken out, what remains are the members the store does not read;
            // {} means there were none.
            QJsonObject object = value.toObject();
            object.remove("source");
            object.remove("target");
            members.append(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        }
        EXPECT_EQ(members, c.members);
    }
}

TEST_F(GlossaryStoreTest, AnInvalidPairKeyNeverNamesAFile) {
    // This is where the key "../escape" would lead from the glossary folder. The content is valid,
    // so the pair can stay absent only because of its key.
    writeFile("data/Brimlake/escape.json", R"([{"source": "a", "target": "b"}])");
    GlossaryStore store(kShortDelay);

    store.loadPair("../escape");
    EXPECT_FALSE(store.entriesByPair().contains("../escape"));

    store.setEntries("../written", {{"a", "b"}});
    // The refusal shows as an error status, and no file appears outside the glossary folder.
    store.savePair("../written");
    EXPECT_TRUE(store.saveStatus().is(SaveStatus::Kind::Error));
    EXPECT_FALSE(exists("data/Brimlake/written.json"));
}

TEST_F(GlossaryStoreTest, WholeMapAssignmentIsAnnouncedOnlyWhenItDiffers) {
    GlossaryStore store(kShortDelay);
    QSignalSpy announced(&store, &GlossaryStore::entriesByPairChanged);
    const GlossariesByPair map{{"tr-en", {{"a", "b"}}}};

    store.setEntriesByPair({});
    EXPECT_EQ(announced.count(), 0);
    store.setEntriesByPair(map);
    EXPECT_EQ(announced.count(), 1);
    // A separate map with the same content, so the comparison has to be by value.
    store.setEntriesByPair(GlossariesByPair{{"tr-en", {{"a", "b"}}}});
    EXPECT_EQ(announced.count(), 1);
    store.setEntriesByPair(GlossariesByPair{{"tr-en", {{"a", "B"}}}});
    EXPECT_EQ(announced.count(), 2);
    // Storing one pair's list in place is always announced, even when nothing changes.
    store.setEntries("tr-en", {{"a", "B"}});
    EXPECT_EQ(announced.count(), 3);
}

class GlossaryLoadAll : public TemporaryHome {};

TEST_F(GlossaryLoadAll, WithNothingOnDiskNothingChanges) {
    GlossaryStore store(kShortDelay);
    awaitTask(store.loadAll());
    EXPECT_TRUE(store.entriesByPair().isEmpty());
    EXPECT_EQ(store.saveStatus(), SaveStatus::idle());
    // Loading creates no folder of its own.
    EXPECT_FALSE(exists("data/Brimlake"));
}

TEST_F(GlossaryLoadAll, ReadsOnlyDecodableFilesNamedAsPairKeys) {
    // The files to be passed over have valid content too, so only their names keep them out:
    // capitals in the key, .JSON in capitals, another extension, or no key at all.
    const QByteArray valid = R"([{"source": "a", "target": "b"}])";
    writeFile(glossaryFile("tr-en"), valid);
    writeFile(glossaryFile("it-en"), "[]");
    writeFile(glossaryFile("de-fr"), "not json");
    writeFile(glossaryFile("TR-EN"), valid);
    writeFile("data/Brimlake/Glossaries/notes.txt", valid);
    writeFile("data/Brimlake/Glossaries/en-US-tr.JSON", valid);
    writeFile("data/Brimlake/Glossaries/.json", valid);
    // A folder named like a glossary file is passed over without a notice.
    ASSERT_TRUE(QDir().mkpath(path(glossaryFile("es-en"))));
    GlossaryStore store(kShortDelay);
    // Unlike selecting a pair, loadAll replaces a list in memory with the one from its file. The
    // next pair has no file, so its list stays.
    store.setEntries("tr-en", {{"old", "entry"}});
    store.setEntries("pt-en", {{"kept", "entry"}});

    awaitTask(store.loadAll());
    EXPECT_EQ(store.entriesByPair(), (GlossariesByPair{{"tr-en", {{"a", "b"}}},
                                                       {"it-en", {}},
                                                       {"pt-en", {{"kept", "entry"}}}}));
    // Only the file named as a pair that does not decode is the user's glossary, kept aside.
    EXPECT_EQ(store.notices().size(), 1);
    EXPECT_FALSE(exists(glossaryFile("de-fr")));
    EXPECT_TRUE(readFile(asideOf("de-fr")) == "not json");
}

TEST_F(GlossaryLoadAll, AFileThatCannotBeReadIsKeptAsideAndNeverWrittenOver) {
    struct Case {
        const char* name;
        QByteArray content;
        // Such a file has good content that cannot be read, so what fails is the reading and not
        // the decoding.
        bool writeOnly = false;
    };
    const QByteArray terms = R"([{"source": "Haus", "target": "house"}])";
    // The list over the cap is well-formed, two brackets around 8 MiB of spaces, so its size alone
    // rules it out. In the Latin-1 text the byte \xdf followed by "e" is not valid UTF-8; the
    // literal is split there so that the "e" is not taken as a further hex digit.
    const Case cases[] = {
        {"trailing comma", R"([{"source": "Haus", "target": "house"},])"},
        {"truncated", R"([{"source": "Haus", "tar)"},
        {"entry without target", R"([{"source": "Haus"}])"},
        {"Latin-1 text", "[{\"source\": \"Stra\xdf" "e\", \"target\": \"street\"}]"},
        {"an object, not a list", R"({"source": "Haus", "target": "house"})"},
        {"50 MB of junk", QByteArray(50 << 20, '#')},
        {"a list just over the 8 MiB cap", "[" + QByteArray(8 << 20, ' ') + "]"},
        {"deep nesting", QByteArray(100000, '[')},
        {"empty", ""},
        {"write-only", terms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.writeOnly && ::geteuid() == 0) {
            std::cout << "Root reads a write-only file: the write-only case is not run.\n";
            continue;
        }
        // The file set aside by the case before must go, or this one would get a numbered name and
        // asideOf would point at the old one.
        ASSERT_TRUE(QDir(path("data")).removeRecursively());
        writeFile(glossaryFile("en-de"), c.content);
        // Renaming needs rights on the folder and not on the file, so the store can still move
        // this one aside.
        if (c.writeOnly)
            ASSERT_TRUE(QFile::setPermissions(path(glossaryFile("en-de")), QFile::WriteOwner));
        GlossaryStore store(kShortDelay);

        awaitTask(store.loadAll());
        EXPECT_FALSE(store.entriesByPair().contains("en-de"));
        EXPECT_FALSE(exists(glossaryFile("en-de")));
        ASSERT_EQ(store.notices().size(), 1);
        const QString notice = store.notices().first();
        EXPECT_TRUE(notice.contains(QDir::toNativeSeparators(path(glossaryFile("en-de"))))) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QFileInfo(asideOf("en-de")).fileName())) << notice.toStdString();
        // The status carries the same text as the notice, with the full old path and the new file
        // name.
        EXPECT_EQ(store.saveStatus(), SaveStatus::error(notice));

        store.selectPair("en-de");
        QCoreApplication::processEvents();
        // The damaged file is out of the way by now, so this entry starts a new en-de.json and the
        // old bytes stay in the file set aside.
        store.addEntry("Tür", "door");
        store.flushPendingSaves();
        EXPECT_EQ(GlossaryJson::decode(readFile(glossaryFile("en-de"))), (Glossary{{"Tür", "door"}}));
        // The file kept its permissions when it was moved; the test needs to read it to compare
        // the content.
        if (c.writeOnly)
            ASSERT_TRUE(QFile::setPermissions(path(asideOf("en-de")), QFile::ReadOwner));
        // Comparing inside EXPECT_TRUE keeps up to 50 MB of content out of a failure message.
        EXPECT_TRUE(readFile(asideOf("en-de")) == c.content);
    }
}

TEST_F(GlossaryStoreTest, ASaveKeepsAsideAFileItNeverRead) {
    // The list came from elsewhere (an opened history entry) while the file was damaged.
    GlossaryStore store(kShortDelay);
    // Both rounds use one store on one day. The first damaged file takes the plain dated name, the
    // second finds it in use and gets -2. In the second round the store has already written this
    // file itself, so each save has to check what is on disk.
    for (const QString& aside : {asideOf("en-de"), asideOf("en-de") + "-2"}) {
        writeFile(glossaryFile("en-de"), "[{\"source\": \"Haus\"");
        store.setEntries("en-de", {{"Tür", "door"}});
        store.savePair("en-de");
        EXPECT_TRUE(store.saveStatus().is(SaveStatus::Kind::Saved));
        EXPECT_TRUE(readFile(aside) == "[{\"source\": \"Haus\"");
        ASSERT_FALSE(store.notices().isEmpty());
        EXPECT_TRUE(store.notices().last().contains(QFileInfo(aside).fileName()));
    }
    EXPECT_EQ(store.notices().size(), 2);
}

TEST_F(GlossaryLoadAll, MovesTheOlderFolderInOnlyWhenThereIsNoGlossaryFolder) {
    writeFile("Documents/Brimlake/glossaries/de-fr.json", R"([{"source": "Haus", "target": "maison"}])");
    {
        GlossaryStore store(kShortDelay);
        awaitTask(store.loadAll());
        EXPECT_EQ(store.entries("de-fr"), (Glossary{{"Haus", "maison"}}));
        EXPECT_FALSE(exists("Documents/Brimlake/glossaries"));
        EXPECT_TRUE(exists(glossaryFile("de-fr")));
    }

    // The first load has moved the older folder to the new place, so the glossary folder now
    // exists and this later file is left where it is.
    writeFile("Documents/Brimlake/glossaries/es-it.json", R"([{"source": "casa", "target": "casa"}])");
    GlossaryStore store(kShortDelay);
    awaitTask(store.loadAll());
    EXPECT_FALSE(store.entriesByPair().contains("es-it"));
    EXPECT_TRUE(exists("Documents/Brimlake/glossaries/es-it.json"));
    EXPECT_FALSE(exists(glossaryFile("es-it")));
}

TEST_F(GlossaryLoadAll, AnOlderFolderOnAnotherFileSystemIsCopiedInThenRemoved) {
    // A plain rename does not work from one file system to another, so the folder has to be copied
    // and the old one deleted.
    if (!moveDocumentsToAnotherFileSystem())
        GTEST_SKIP() << "no second file system";
    writeFile("Documents/Brimlake/glossaries/de-fr.json", R"([{"source": "Haus", "target": "maison"}])");
    GlossaryStore store(kShortDelay);
    awaitTask(store.loadAll());
    EXPECT_EQ(store.entries("de-fr"), (Glossary{{"Haus", "maison"}}));
    EXPECT_FALSE(exists("Documents/Brimlake/glossaries"));
    EXPECT_TRUE(exists(glossaryFile("de-fr")));
}

TEST_F(GlossaryLoadAll, AFolderThatCannotBeListedIsReportedAndThePreferenceStillImported) {
    writeFile("data/Brimlake/Glossaries", "a file where the folder goes");
    // A list without pair keys belongs to the current pair, which is tr-en in a new store.
    QSettings().setValue(kLegacyKey, R"([{"source": "ev", "target": "house"}])");
    GlossaryStore store(1h);

    awaitTask(store.loadAll());
    EXPECT_TRUE(store.saveStatus().is(SaveStatus::Kind::Error));
    EXPECT_TRUE(store.saveStatus().message().contains("Glossaries"));
    EXPECT_EQ(store.entries("tr-en"), (Glossary{{"ev", "house"}}));
    EXPECT_FALSE(QSettings().contains(kLegacyKey));
}

TEST_F(GlossaryLoadAll, AListPreferenceAddsItsNewTermsToTheCurrentPair) {
    writeFile(glossaryFile("tr-en"), R"([{"source": "ev", "target": "home"}])");
    QSettings().setValue(kLegacyKey,
                         R"([{"source": "ev", "target": "house"}, {"source": "kedi", "target": "cat"}])");
    GlossaryStore store(kShortDelay);

    awaitTask(store.loadAll());
    // The term "ev" is in both places and the file's "home" wins over the preference's "house";
    // only "kedi" is new.
    const Glossary merged{{"ev", "home"}, {"kedi", "cat"}};
    EXPECT_EQ(store.entries("tr-en"), merged);
    EXPECT_FALSE(QSettings().contains(kLegacyKey));

    ASSERT_TRUE(waitForSave(store));
    // A second store has nothing in memory, so it shows that the merged list reached the file.
    GlossaryStore reread(kShortDelay);
    reread.loadPair("tr-en");
    EXPECT_EQ(reread.entries("tr-en"), merged);
}

TEST_F(GlossaryLoadAll, APerPairPreferenceWritesEveryValidPairAtOnce) {
    writeFile(glossaryFile("de-fr"), R"([{"source": "Haus", "target": "maison"}])");
    QSettings().setValue(kLegacyKey, R"({
        "de-fr": [{"source": "Haus", "target": "logis"}, {"source": "Hund", "target": "chien"}],
        "es-it": [{"source": "casa", "target": "casa"}],
        "../escape": [{"source": "a", "target": "b"}]
    })");
    // With a pause of an hour, files that exist right after loadAll cannot come from the delayed
    // save.
    GlossaryStore store(1h);

    awaitTask(store.loadAll());
    // Haus keeps the file's translation, Hund is added, es-it is new, and the key that is not a
    // pair is left out.
    EXPECT_EQ(store.entriesByPair(), (GlossariesByPair{{"de-fr", {{"Haus", "maison"}, {"Hund", "chien"}}},
                                                       {"es-it", {{"casa", "casa"}}}}));
    EXPECT_TRUE(store.saveStatus().is(SaveStatus::Kind::Saved));
    EXPECT_TRUE(readFile(glossaryFile("de-fr")).contains("chien"));
    EXPECT_TRUE(exists(glossaryFile("es-it")));
    EXPECT_FALSE(exists("data/Brimlake/escape.json"));
    EXPECT_FALSE(QSettings().contains(kLegacyKey));
}

TEST_F(GlossaryLoadAll, APreferenceInNeitherShapeIsDiscarded) {
    // The third value has the per-pair shape, but an entry in it does not decode, so it is dropped
    // whole like the others.
    const char* values[] = {
        "not json",
        R"([{"source": "a"}])",
        R"({"tr-en": [{"source": 1, "target": "b"}]})",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        QSettings().setValue(kLegacyKey, QString::fromUtf8(value));
        GlossaryStore store(kShortDelay);
        awaitTask(store.loadAll());
        EXPECT_TRUE(store.entriesByPair().isEmpty());
        // The value is removed although nothing was imported, so a later load does not meet it
        // again.
        EXPECT_FALSE(QSettings().contains(kLegacyKey));
    }
}

} // namespace

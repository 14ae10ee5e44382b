/*
 * Drives HistoryStore against real folders under a temporary home and checks each result twice
 * over, in the list from items() and in the files on disk. The fixture supplies a clock read from
 * m_now and a fixed time zone, so ids and time stamps can be compared as literal text. Entries
 * come either from createEntry, which lists them at once, or from files written by hand, which the
 * list picks up when reload() is awaited. Refusals and failures surface as DescribedError, and the
 * tests then check that the list and the neighbouring files are unchanged.
 */
#include "HistoryStore.h"

#include "AwaitTask.h"
#include "DescribedError.h"
#include "TemporaryHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace {

// Relative to the temporary home. The trailing slash matters because ids are appended directly.
const QString kRoot = QStringLiteral("data/Brimlake/History/");
// The older location: reload() moves entry folders from here into kRoot.
const QString kLegacyRoot = QStringLiteral("Documents/Brimlake/");

// The history's log lines for as long as it lives.
class HistoryLog {
public:
    // Clearing matters because the list is static and still holds the lines of an earlier
    // instance. While this object lives, messages of other categories are dropped, not passed on
    // to the previous handler.
    HistoryLog() : m_previous(qInstallMessageHandler(&HistoryLog::collect)) { lines().clear(); }
    ~HistoryLog() { qInstallMessageHandler(m_previous); }
    QString text() const { return lines().join(QLatin1Char('\n')); }

private:
    // Qt's message handler is a plain function pointer with no room for an object, so the lines
    // sit in a function-local static. Two instances alive at once would share and clear the same
    // list.
    static QStringList& lines() {
        static QStringList collected;
        return collected;
    }
    // The category pointer may be null, so it is tested before the comparison.
    static void collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (context.category && QLatin1String(context.category) == QLatin1String("to.morvik.tobrin.History"))
            lines().append(message);
    }
    QtMessageHandler m_previous;
};

// Ids carry local time: a fixed zone without daylight saving keeps them predictable.
class HistoryStoreTest : public TemporaryHome {
protected:
    // tzset() makes the C library reread TZ; changing the variable alone may leave local time in
    // the old zone. The store already exists at this point, but its clock is a UTC value and does
    // not depend on the zone.
    void SetUp() override {
        TemporaryHome::SetUp();
        m_savedZone = qgetenv("TZ");
        qputenv("TZ", "Asia/Tokyo");
        tzset();
    }

    // Undoes SetUp in reverse, so the zone is restored before the base class takes the home down.
    void TearDown() override {
        qputenv("TZ", m_savedZone);
        tzset();
        TemporaryHome::TearDown();
    }

    static QDateTime utc(int day, int hour, int minute, int second) {
        return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second), Qt::UTC);
    }

    // Repeated calls without moving m_now fall in the same second, so they get the same id unless
    // the target code or the file name differs.
    QString create(const std::optional<QString>& sourceFilename = std::nullopt, const QString& targetCode = "en",
                   const QString& target = "Target") {
        return m_store.createEntry("Kaynak", target, "Turkish", "tr", "English", targetCode, "Model A",
                                   sourceFilename, {{"ev", "house"}});
    }

    // A manifest written by hand into a folder of the history root or of the older root.
    void writeEntry(const QString& folder, const QByteArray& manifest) {
        writeFile(folder + "/manifest.json", manifest);
        writeFile(folder + "/source.txt", "s");
        writeFile(folder + "/target.txt", "t");
    }

    // Fields other than the id and the time keep their defaults, yet the encoded result still
    // counts as a readable manifest. The id has to equal the folder name, or reload() will not
    // list the entry.
    static QByteArray manifestOf(const QString& id, const QString& createdAt) {
        HistoryManifest manifest;
        manifest.id = id;
        manifest.createdAt = createdAt;
        return manifest.encode();
    }

    static QStringList ids(const QList<HistoryManifest>& items) {
        QStringList list;
        for (const HistoryManifest& item : items)
            list.append(item.id);
        return list;
    }

    // Declared before m_store, so it is initialised before the store receives a clock that reads
    // it. The clock looks at the member on each call: assigning m_now moves time for the next
    // operation.
    QDateTime m_now = utc(1, 5, 5, 9); // 14:05:09 in Tokyo
    HistoryStore m_store{[this] { return m_now; }};

private:
    QByteArray m_savedZone;
};

TEST_F(HistoryStoreTest, SlugKeepsLettersMarksDigitsAndCollapsesTheRest) {
    // The extension goes at the last dot and any directory part is dropped; each run of other
    // characters becomes one underscore. In the first file name, space, dash and space between "3"
    // and "First" give a single "_", while ")" leaves one at the end, since underscores are not
    // trimmed. Inner dots, combining accents and "²" stay. A missing name, or one with nothing
    // before its extension, falls back to "translation".
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, "translation"},
        {QStringLiteral("Chapter 3 — First pass (final).docx"), "Chapter_3_First_pass_final_"},
        {QStringLiteral("###.txt"), "_"},
        {QStringLiteral("notes.old.md"), "notes.old"},
        {QStringLiteral("my_notes.old.txt"), "my_notes.old"},
        {QStringLiteral("日本語の本.txt"), QStringLiteral("日本語の本")},
        {QStringLiteral("Öykü: ilk bölüm.docx"), QStringLiteral("Öykü_ilk_bölüm")},
        {QStringLiteral("cafe\u0301 ²/x.txt"), QStringLiteral("x")},
        {QStringLiteral("cafe\u0301 ².txt"), QStringLiteral("cafe\u0301_²")},
        {QStringLiteral("  a\tb.rtf"), "_a_b"},
        {QStringLiteral(".txt"), "translation"},
    };
    for (const auto& [name, slug] : cases) {
        SCOPED_TRACE(name.value_or("(none)").toStdString());
        EXPECT_EQ(HistoryStore::slugify(name), slug);
    }
}

TEST_F(HistoryStoreTest, ALongFileNameIsCutAtACharacterBoundary) {
    // Each "é" is e + a combining accent, three bytes: the cut may not part the two.
    const QString accented = QStringLiteral("e\u0301");
    const QString slug = HistoryStore::slugify(accented.repeated(300) + ".txt");
    // 300 accented letters are 900 bytes in UTF-8; the 40 that remain are 120 bytes.
    EXPECT_EQ(slug, accented.repeated(40));

    // "ğ" takes two bytes, so this name is 800 bytes long. Common file systems limit a name to 255
    // bytes, not characters, and the id adds a time stamp and a language code to the slug.
    const QString id = create(QStringLiteral("ğ").repeated(400) + ".docx");
    EXPECT_TRUE(exists(kRoot + id + "/manifest.json"));
    EXPECT_LE(id.toUtf8().size(), 255);
}

TEST_F(HistoryStoreTest, CreateEntryWritesTheFolderAndPutsItFirst) {
    QSignalSpy announced(&m_store, &HistoryStore::itemsChanged);
    // 04:00 UTC is 13:00 in Tokyo, which is the hour expected in the older id.
    m_now = utc(1, 4, 0, 0);
    const QString older = create(QStringLiteral("Öykü: ilk bölüm.docx"), "en-GB");
    m_now = utc(1, 5, 5, 9);
    const QString id = m_store.createEntry(QStringLiteral("Bir e\u0301 🇹🇷\n"), QStringLiteral("👩‍💻 ok"), "Turkish",
                                           "tr", "English", "en", "Model A", std::nullopt, {{"ev", "house"}});

    // An id is local time, slug and target code joined by underscores. The hyphen in "en-GB"
    // survives.
    EXPECT_EQ(older, QStringLiteral("2025-03-01_13-00-00_Öykü_ilk_bölüm_en-GB"));
    EXPECT_EQ(id, "2025-03-01_14-05-09_translation_en");
    EXPECT_EQ(ids(m_store.items()), (QStringList{id, older}));
    // One announcement for each created entry.
    EXPECT_EQ(announced.count(), 2);
    // Compared as bytes, so a changed line end or a normalised accent would show up.
    EXPECT_EQ(readFile(kRoot + id + "/source.txt"), QStringLiteral("Bir e\u0301 🇹🇷\n").toUtf8());
    EXPECT_EQ(readFile(kRoot + id + "/target.txt"), QStringLiteral("👩‍💻 ok").toUtf8());
    // Pins the exact file format: sorted keys, four-space indent, final newline, and no key for an
    // unset source_filename or modified_at. The time is UTC although the id is local. Counts are
    // of characters as a reader sees them: "Bir " is 4, the accented e 5, the space 6, the flag 7
    // and the newline 8; the joined emoji in the target counts as 1, so " ok" brings it to 4.
    EXPECT_EQ(QString::fromUtf8(readFile(kRoot + id + "/manifest.json")),
              QStringLiteral("{\n"
                             "    \"complete\": true,\n"
                             "    \"created_at\": \"2025-03-01T05:05:09Z\",\n"
                             "    \"glossary\": [\n"
                             "        {\n"
                             "            \"source\": \"ev\",\n"
                             "            \"target\": \"house\"\n"
                             "        }\n"
                             "    ],\n"
                             "    \"id\": \"2025-03-01_14-05-09_translation_en\",\n"
                             "    \"model_name\": \"Model A\",\n"
                             "    \"source_chars\": 8,\n"
                             "    \"source_code\": \"tr\",\n"
                             "    \"source_lang\": \"Turkish\",\n"
                             "    \"target_chars\": 4,\n"
                             "    \"target_code\": \"en\",\n"
                             "    \"target_lang\": \"English\"\n"
                             "}\n"));
    // The original name is kept whole, including the colon and the extension that the slug loses.
    EXPECT_EQ(m_store.items().last().sourceFilename, QStringLiteral("Öykü: ilk bölüm.docx"));
}

TEST_F(HistoryStoreTest, EntriesOfTheSameSecondGetTheirOwnFolders) {
    // The clock stands still across the three calls, so they ask for the same folder name; the
    // later ones take a numbered suffix instead of overwriting.
    const QString first = create(std::nullopt, "en", "first");
    const QString second = create(std::nullopt, "en", "second");
    const QString third = create(std::nullopt, "en", "third");

    EXPECT_EQ(second, first + "_2");
    EXPECT_EQ(third, first + "_3");
    EXPECT_EQ(m_store.loadEntry(first).target, "first");
    EXPECT_EQ(m_store.loadEntry(second).target, "second");
    // The suffix must be in the manifest's id too, because reload() skips an entry whose id
    // differs from its folder name.
    EXPECT_EQ(m_store.loadEntry(second).manifest.id, second);
    awaitTask(m_store.reload());
    EXPECT_EQ(m_store.items().size(), 3);
}

TEST_F(HistoryStoreTest, AnIdThatIsNotAFolderNameIsRefused) {
    // A readable entry just beside the history root: an id of "../outside" would reach it if ids
    // were simply appended to the path.
    writeEntry("data/Brimlake/outside", manifestOf("outside", "2025-03-01T00:00:00Z"));
    create();
    // An empty id and "." would both resolve to the history root itself, so deleting by them could
    // take the whole history; the check on kRoot below guards against that.
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../outside"),
                              QStringLiteral("a/b")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_THROW(m_store.loadEntry(id), DescribedError);
        EXPECT_THROW(m_store.updateTarget(id, "changed"), DescribedError);
        EXPECT_THROW(m_store.deleteEntry(id), DescribedError);
        // Asking is not an error: hasEntry answers false where the other calls throw.
        EXPECT_FALSE(m_store.hasEntry(id));
    }
    // The target code becomes part of the folder name, so path separators in it are refused as
    // well and nothing is added to the list.
    EXPECT_THROW(create(std::nullopt, "../../escape"), DescribedError);
    EXPECT_EQ(readFile("data/Brimlake/outside/target.txt"), "t");
    EXPECT_TRUE(exists(kRoot));
    EXPECT_EQ(m_store.items().size(), 1);
}

TEST_F(HistoryStoreTest, LoadEntryReadsWhatWasWritten) {
    // The mixed line ends and the glossary pair with an empty source must come back unchanged.
    const QString id = m_store.createEntry("Satır\r\n", "Line\n", "Turkish", "tr", "English", "en", "Ollama · qwen",
                                           QStringLiteral("kitap.md"), {{"ev", "house"}, {"", "x"}});
    const HistoryStore::Entry entry = m_store.loadEntry(id);
    // The manifest read from disk must equal the one createEntry put into the list.
    EXPECT_EQ(entry.manifest, m_store.items().first());
    EXPECT_EQ(entry.manifest.glossary, (Glossary{{"ev", "house"}, {"", "x"}}));
    EXPECT_EQ(entry.source, "Satır\r\n");
    EXPECT_EQ(entry.target, "Line\n");

    // Built from UTF-16: a UTF-8 literal would lose its U+FEFF on the way in.
    const QString source = QStringLiteral("\uFEFFKaynak"), target = QStringLiteral("\uFEFFTarget");
    const QString marked = m_store.createEntry(source, target, "Turkish", "tr", "English", "en", "m", std::nullopt, {});
    // Decoding must hand back a leading U+FEFF as text and not consume it as a byte order mark.
    EXPECT_EQ(m_store.loadEntry(marked).source, source);
    EXPECT_EQ(m_store.loadEntry(marked).target, target);

    // The bytes FF and FE cannot occur in UTF-8. Loading throws instead of returning replacement
    // characters, which a later save would write over the original text.
    writeFile(kRoot + id + "/target.txt", "\xff\xfe broken");
    EXPECT_THROW(m_store.loadEntry(id), DescribedError);
}

TEST_F(HistoryStoreTest, AManifestIsReadOnlyWithEveryRequiredKeyWellTyped) {
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool readable;
    };
    // Each case changes one key, so a failure points at that key alone. Unknown keys are
    // tolerated, and a source_filename of null counts as absent, but a wrong type is refused even
    // for this optional key. Counts must be whole numbers: 5.5 is refused.
    const Case cases[] = {
        {"as written", [](QJsonObject&) {}, true},
        {"source_filename null", [](QJsonObject& m) { m["source_filename"] = QJsonValue::Null; }, true},
        {"unknown key", [](QJsonObject& m) { m["rating"] = 5; }, true},
        {"modified_at set", [](QJsonObject& m) { m["modified_at"] = "2025-03-02T00:00:00Z"; }, true},
        {"no glossary", [](QJsonObject& m) { m.remove("glossary"); }, false},
        {"source_chars as text", [](QJsonObject& m) { m["source_chars"] = "5"; }, false},
        {"source_chars fractional", [](QJsonObject& m) { m["source_chars"] = 5.5; }, false},
        {"complete as text", [](QJsonObject& m) { m["complete"] = "true"; }, false},
        {"source_filename a number", [](QJsonObject& m) { m["source_filename"] = 3; }, false},
        {"no model_name", [](QJsonObject& m) { m.remove("model_name"); }, false},
        {"glossary entry without target", [](QJsonObject& m) { m["glossary"] = QJsonArray{QJsonObject{{"source", "a"}}}; },
         false},
    };
    const QString id = create(QStringLiteral("kitap.md"));
    const QJsonObject written = QJsonDocument::fromJson(readFile(kRoot + id + "/manifest.json")).object();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy each round, so changes do not pile up from case to case.
        QJsonObject manifest = written;
        c.change(manifest);
        writeFile(kRoot + id + "/manifest.json", QJsonDocument(manifest).toJson());
        awaitTask(m_store.reload());
        // Listing and loading must agree: an entry that reload() leaves out also throws when
        // loaded directly.
        EXPECT_EQ(m_store.items().size(), c.readable ? 1 : 0);
        if (c.readable)
            EXPECT_NO_THROW(m_store.loadEntry(id));
        else
            EXPECT_THROW(m_store.loadEntry(id), DescribedError);
    }
}

TEST_F(HistoryStoreTest, UpdateTargetRewritesTheTextAndStampsTheManifestInPlace) {
    const QString older = create(std::nullopt, "de");
    m_now = utc(1, 6, 0, 0);
    const QString newer = create(std::nullopt, "fr");
    // A day after both entries were created, so the change stamp cannot be mistaken for a creation
    // time.
    m_now = utc(2, 0, 0, 1);

    EXPECT_TRUE(m_store.updateTarget(older, QStringLiteral("Neu 🇩🇪")));
    EXPECT_EQ(readFile(kRoot + older + "/target.txt"), QStringLiteral("Neu 🇩🇪").toUtf8());
    const HistoryManifest updated = m_store.loadEntry(older).manifest;
    EXPECT_EQ(updated.modifiedAt, "2025-03-02T00:00:01Z");
    // "Neu" and a space are 4 characters and the flag is the fifth.
    EXPECT_EQ(updated.targetChars, 5);
    EXPECT_EQ(updated.createdAt, "2025-03-01T05:05:09Z");
    EXPECT_TRUE(updated.complete);
    // The order follows creation, so editing the older entry does not lift it to the top.
    EXPECT_EQ(ids(m_store.items()), (QStringList{newer, older}));
    // The list takes over the new manifest without a reload.
    EXPECT_EQ(m_store.items().last(), updated);

    QSignalSpy announced(&m_store, &HistoryStore::itemsChanged);
    // A well-formed id with no entry gives false, not an exception. No folder may appear as a side
    // effect, and listeners hear nothing.
    EXPECT_FALSE(m_store.updateTarget("2025-01-01_00-00-00_gone_en", "text"));
    EXPECT_FALSE(exists(kRoot + "2025-01-01_00-00-00_gone_en"));
    EXPECT_EQ(announced.count(), 0);
}

// Another version of Tobrin, or the user, may keep more in a manifest than this one reads.
TEST_F(HistoryStoreTest, AnAutosaveKeepsWhatTheManifestHoldsBeyondTobrinsOwnKeys) {
    const QString id = create(QString("notes.md"));
    const QString manifestFile = kRoot + id + "/manifest.json";
    QJsonObject stored = QJsonDocument::fromJson(readFile(manifestFile)).object();
    // These edits reach the file without a reload, so the store's list does not know them.
    // updateTarget therefore has to start from the manifest on disk; writing back the listed one
    // would lose the extra keys, including the note inside a glossary pair.
    stored.insert("reviewer", QJsonObject{{"name", "Ayşe"}, {"rounds", 2}});
    stored.insert("glossary", QJsonArray{QJsonObject{{"source", "ev"}, {"target", "house"}, {"note", "not home"}}});
    stored.insert("tags", QJsonArray{"poetry", 1.5, QJsonValue::Null});
    writeFile(manifestFile, QJsonDocument(stored).toJson());

    m_now = utc(2, 0, 0, 1);
    ASSERT_TRUE(m_store.updateTarget(id, "Yeni"));
    const QJsonObject written = QJsonDocument::fromJson(readFile(manifestFile)).object();
    // Apart from the change stamp and the new count, 4 for "Yeni", the object must be equal to
    // what was stored.
    QJsonObject expected = stored;
    expected.insert("modified_at", "2025-03-02T00:00:01Z");
    expected.insert("target_chars", 4);
    EXPECT_EQ(written, expected) << readFile(manifestFile).toStdString();
}

TEST_F(HistoryStoreTest, DeletingRemovesOnlyListedEntryFolders) {
    const QString kept = create(std::nullopt, "de");
    const QString deleted = create(std::nullopt, "fr");
    const QString vanished = create(std::nullopt, "it");
    // Written after the entries and without a reload, so the store does not list it.
    writeEntry(kRoot + "unlisted", "not a manifest");

    EXPECT_TRUE(m_store.hasEntry(deleted));
    m_store.deleteEntry(deleted);
    EXPECT_FALSE(exists(kRoot + deleted));
    EXPECT_FALSE(m_store.hasEntry(deleted));
    // The entries share one creation time; the one created last still comes first.
    EXPECT_EQ(ids(m_store.items()), (QStringList{vanished, kept}));
    // Deleting an id that is not there does nothing and does not throw.
    m_store.deleteEntry("2025-01-01_00-00-00_unknown_en");
    EXPECT_EQ(m_store.items().size(), 2);

    // Takes a listed folder away behind the store's back. deleteAll then reports 1, the folder it
    // really removed, yet still empties the list of both entries.
    ASSERT_TRUE(QDir(path(kRoot + vanished)).removeRecursively());
    EXPECT_EQ(m_store.deleteAll(), 1);
    EXPECT_TRUE(m_store.items().isEmpty());
    EXPECT_FALSE(exists(kRoot + kept));
    // deleteAll goes by the list, so a folder that is not in it stays.
    EXPECT_TRUE(exists(kRoot + "unlisted/manifest.json"));
}

TEST_F(HistoryStoreTest, ReloadListsReadableEntriesNewestFirst) {
    // A root that does not exist yet is an empty history, not a failure, and listing must not
    // create it.
    awaitTask(m_store.reload());
    EXPECT_TRUE(m_store.items().isEmpty());
    EXPECT_FALSE(exists(kRoot));

    // Written out of order so that the sort by created_at is what yields c, b, a. The next entries
    // are newer still and would come first if listed: one has a manifest id unlike its folder
    // name, the other is hidden. The loose file is not a folder.
    writeEntry(kRoot + "b", manifestOf("b", "2025-03-02T00:00:00Z"));
    writeEntry(kRoot + "a", manifestOf("a", "2025-03-01T00:00:00Z"));
    writeEntry(kRoot + "c", manifestOf("c", "2025-03-03T00:00:00Z"));
    writeEntry(kRoot + "moved", manifestOf("elsewhere", "2025-03-04T00:00:00Z"));
    writeEntry(kRoot + ".hidden", manifestOf(".hidden", "2025-03-05T00:00:00Z"));
    writeFile(kRoot + "loose-file", "x");

    awaitTask(m_store.reload());
    EXPECT_EQ(ids(m_store.items()), (QStringList{"c", "b", "a"}));
}

TEST_F(HistoryStoreTest, AManifestThatCannotBeReadLeavesItsFolderAsItIsAndIsLogged) {
    struct Case {
        const char* name;
        QByteArray manifest;
    };
    // Trailing spaces are legal JSON, so the second manifest would parse; its size alone, 8 MiB of
    // padding plus the manifest itself, puts it over the cap.
    const Case cases[] = {
        {"not JSON", "{\"id\": "},
        {"over the 8 MiB cap", manifestOf("big", "2025-03-01T00:00:00Z") + QByteArray(8 << 20, ' ')},
        {"another entry's manifest", manifestOf("elsewhere", "2025-03-01T00:00:00Z")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeEntry(kRoot + "big", c.manifest);
        // Created after the files are written and gone at the end of the round, so it holds this
        // case's lines alone.
        const HistoryLog log;
        awaitTask(m_store.reload());
        EXPECT_TRUE(m_store.items().isEmpty());
        // A plain comparison inside EXPECT_TRUE keeps a failure from printing megabytes of
        // content.
        EXPECT_TRUE(readFile(kRoot + "big/manifest.json") == c.manifest);
        EXPECT_EQ(readFile(kRoot + "big/target.txt"), "t");
        EXPECT_TRUE(log.text().contains(QDir::toNativeSeparators(path(kRoot + "big")))) << log.text().toStdString();
    }
}

// A link where an entry folder belongs: deleting the entry must not reach the user's own files
// behind it.
TEST_F(HistoryStoreTest, DeletingALinkedEntryRemovesTheLinkNeverWhatItPointsTo) {
    // Both ways of deleting run through the same steps. For deleteAll a removed link counts as one
    // entry.
    const std::function<void(HistoryStore&, const QString&)> deletions[] = {
        [](HistoryStore& store, const QString& id) { store.deleteEntry(id); },
        [](HistoryStore& store, const QString&) { EXPECT_EQ(store.deleteAll(), 1); },
    };
    for (const auto& remove : deletions) {
        const QString id = create();
        ASSERT_TRUE(QDir().mkpath(path("mine")));
        // The entry's folder moves among the user's files and a link takes its place under the
        // same name. The manifest id still matches that name, so reload() lists the entry through
        // the link.
        ASSERT_TRUE(QDir().rename(path(kRoot + id), path("mine/work")));
        writeFile("mine/work/letter.txt", "my own file");
        ASSERT_TRUE(QFile::link(path("mine/work"), path(kRoot + id)));
        awaitTask(m_store.reload());
        ASSERT_EQ(ids(m_store.items()), QStringList{id});

        remove(m_store, id);
        EXPECT_FALSE(QFileInfo(path(kRoot + id)).isSymLink());
        EXPECT_TRUE(m_store.items().isEmpty());
        EXPECT_EQ(readFile("mine/work/letter.txt"), "my own file");
        EXPECT_EQ(readFile("mine/work/target.txt"), "Target");
        // The clock does not move, so the next round creates the same id and again renames to
        // "mine/work"; that rename fails if the folder is still there.
        ASSERT_TRUE(QDir(path("mine")).removeRecursively());
    }
}

TEST_F(HistoryStoreTest, AFolderLeftWithoutAManifestIsCompletedOrRemoved) {
    // "left" means the folder stays but gets no manifest.
    enum class Outcome { completed, removed, left };
    struct Case {
        const char* folder;
        QList<std::pair<const char*, QByteArray>> files;
        Outcome outcome;
    };
    // The folder name carries no source language, so it has to be recognised from this text.
    const QByteArray english = "The old lighthouse keeper climbed the stairs every evening to light the lamp "
                               "for the ships that passed the rocky coast.";
    // Either text alone is enough to complete a folder. One that is empty, or holds just empty
    // text files and the empty remains of an unfinished write, is removed. A file the store does
    // not know, such as notes.md, keeps the folder from being touched.
    const Case cases[] = {
        {"2025-03-01_14-05-09_notes_de", {{"source.txt", english}, {"target.txt", "Der alte Leuchtturmwärter"}},
         Outcome::completed},
        {"2025-03-01_14-05-09_translation_en-GB_2", {{"source.txt", english}}, Outcome::completed},
        {"left-by-hand", {{"target.txt", "Der alte Leuchtturmwärter"}}, Outcome::completed},
        {"2025-03-01_14-05-10_translation_de", {}, Outcome::removed},
        {"2025-03-01_14-05-11_translation_de", {{"source.txt", ""}, {"target.txt.Xa12bC", ""}}, Outcome::removed},
        {"2025-03-01_14-05-12_translation_de", {{"notes.md", "my notes"}}, Outcome::left},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QDir().mkpath(path(kRoot + c.folder)));
        for (const auto& [name, content] : c.files)
            writeFile(kRoot + c.folder + "/" + name, content);
    }
    // A link is neither written through nor removed.
    writeFile("elsewhere/source.txt", english);
    // The folder behind the link holds a source text, so it would be given a manifest if the link
    // were followed.
    ASSERT_TRUE(QFile::link(path("elsewhere"), path(kRoot + "2025-03-01_14-05-13_linked_de")));

    awaitTask(m_store.reload());
    QStringList completed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(exists(kRoot + c.folder), c.outcome != Outcome::removed);
        EXPECT_EQ(exists(kRoot + c.folder + "/manifest.json"), c.outcome == Outcome::completed);
        if (c.outcome == Outcome::completed)
            completed.append(c.folder);
    }
    EXPECT_FALSE(exists("elsewhere/manifest.json"));
    // The list is ordered by time, so it is sorted by name for the comparison. The completed cases
    // in the table must therefore stand in name order too.
    QStringList listed = ids(m_store.items());
    listed.sort();
    EXPECT_EQ(listed, completed);

    // Rebuilt from what the folder tells: its name, its texts, the language of the source.
    const HistoryStore::Entry entry = m_store.loadEntry("2025-03-01_14-05-09_notes_de");
    EXPECT_EQ(entry.source, english);
    EXPECT_EQ(entry.target, "Der alte Leuchtturmwärter");
    // The name's 14:05:09 is read as local time: nine hours less in UTC gives 05:05:09.
    EXPECT_EQ(entry.manifest.createdAt, "2025-03-01T05:05:09Z");
    EXPECT_EQ(entry.manifest.sourceCode, "en");
    EXPECT_EQ(entry.manifest.targetCode, "de");
    EXPECT_EQ(entry.manifest.targetChars, 25);
    // An entry rebuilt this way stays marked as incomplete, even with both texts present.
    EXPECT_FALSE(entry.manifest.complete);
    const HistoryStore::Entry untranslated = m_store.loadEntry("2025-03-01_14-05-09_translation_en-GB_2");
    // The "_2" at the end is the suffix for a repeated name and must not be taken for the language
    // code.
    EXPECT_EQ(untranslated.manifest.targetCode, "en-GB");
    // A missing target.txt loads as an empty translation and does not throw.
    EXPECT_EQ(untranslated.target, "");
}

TEST_F(HistoryStoreTest, FailuresLeaveTheListAsItWas) {
    create();
    ASSERT_TRUE(QDir(path(kRoot)).removeRecursively());
    // A plain file on the root's path makes both listing it and creating a folder in it fail.
    writeFile("data/Brimlake/History", "a file where the folder goes");

    EXPECT_THROW(awaitTask(m_store.reload()), DescribedError);
    EXPECT_THROW(create(), DescribedError);
    // The entry's folder is gone, but a failed reload must not be taken for an empty history.
    EXPECT_EQ(m_store.items().size(), 1);
}

TEST_F(HistoryStoreTest, OlderEntryFoldersMoveInAndTheUsersOtherFilesStay) {
    writeEntry(kLegacyRoot + "old-entry", manifestOf("old-entry", "2024-01-01T00:00:00Z"));
    // None of these is an entry: two folders without a manifest and a loose file. A move of the
    // whole older root would carry them along.
    writeFile(kLegacyRoot + "glossaries/tr-en.json", "[]");
    writeFile(kLegacyRoot + "Drafts/chapter.txt", "mine");
    writeFile(kLegacyRoot + "notes.txt", "mine");

    awaitTask(m_store.reload());
    EXPECT_EQ(ids(m_store.items()), QStringList{"old-entry"});
    EXPECT_TRUE(exists(kRoot + "old-entry/target.txt"));
    EXPECT_FALSE(exists(kLegacyRoot + "old-entry"));
    for (const char* stays : {"glossaries/tr-en.json", "Drafts/chapter.txt", "notes.txt"})
        EXPECT_TRUE(exists(kLegacyRoot + stays)) << stays;

    // An entry left behind by a move that stopped part way comes in at the next start; one whose
    // id the history root already holds stays where it is.
    writeEntry(kLegacyRoot + "later", manifestOf("later", "2024-02-01T00:00:00Z"));
    // The same id with a different year, so the check on createdAt at the end shows which of the
    // two entries survived.
    writeEntry(kLegacyRoot + "old-entry", manifestOf("old-entry", "2023-01-01T00:00:00Z"));
    awaitTask(m_store.reload());
    EXPECT_EQ(ids(m_store.items()), (QStringList{"later", "old-entry"}));
    EXPECT_FALSE(exists(kLegacyRoot + "later"));
    EXPECT_TRUE(exists(kLegacyRoot + "old-entry"));
    EXPECT_EQ(m_store.items().last().createdAt, "2024-01-01T00:00:00Z");
}

TEST_F(HistoryStoreTest, OlderEntriesOnAnotherFileSystemAreCopiedInThenRemoved) {
    // A rename cannot cross file systems, so this covers the route that copies the folder and then
    // removes the original.
    if (!moveDocumentsToAnotherFileSystem())
        GTEST_SKIP() << "no second file system";
    writeEntry(kLegacyRoot + "old-entry", manifestOf("old-entry", "2024-01-01T00:00:00Z"));
    // A nested file shows that the copy goes down into subfolders and takes files the store does
    // not itself write.
    writeFile(kLegacyRoot + "old-entry/sub/note.txt", "kept");
    awaitTask(m_store.reload());
    EXPECT_EQ(ids(m_store.items()), QStringList{"old-entry"});
    EXPECT_EQ(readFile(kRoot + "old-entry/sub/note.txt"), "kept");
    EXPECT_FALSE(exists(kLegacyRoot + "old-entry"));
    // Hidden names are included, so a temporary folder left over from the copy would be noticed.
    EXPECT_EQ(QDir(path(kRoot)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"old-entry"});
}

} // namespace

/*
 * Runs the model downloader against a loopback Hub and a temporary data folder, and checks its
 * events, the requests it sends and what is left on disk. A download first reads config.json for
 * the model type, then walks the file listing folder by folder, and only then reports its start
 * and stores the files, with config.json last. Faults before the start give one failed event and
 * no folder; later ones follow the started event. The fixture sets the environment before each
 * test, and the tests put their answers on the Hub before they start a download.
 */
#include "hub/ModelDownloader.h"

#include "AwaitTask.h"
#include "hub/LoopbackHub.h"
#include "model/ModelsFolder.h"
#include "hub/NetworkError.h"
#include "SmallDisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

// Readable events in failure messages.
void PrintTo(const ModelDownloader::DownloadEvent& event, std::ostream* out) {
    // The event's kind is the index here, so the words must stand in the order of the enum's
    // values.
    static const char* const kinds[] = {"started", "progress", "failed", "finished"};
    *out << kinds[int(event.kind)] << "(" << event.downloaded << ", " << event.total.value_or(-1) << ", \""
         << event.message.toStdString() << "\")";
}

namespace {

using Event = ModelDownloader::DownloadEvent;
using Kind = Event::Kind;
using Answer = LoopbackHub::Answer;

const std::string kRepo = "org/model";
// Made from kRepo, which must stay above it: within one source file such objects are initialised
// in the order they are defined.
const QString kRepoId = QString::fromStdString(kRepo);

// One entry of a Hub listing. Without a size the JSON has no "size" member at all, which is how
// the tests describe a file of unknown length.
struct Listed {
    std::string path;
    std::string type = "file";
    std::optional<qint64> size = std::nullopt;
};

// Paths go into the JSON without escaping, so a test has to write JSON escapes itself: the C++
// literal "sub\\\\back.bin" becomes sub\\back.bin in the JSON and is read as a path with one
// backslash.
std::string listing(const std::vector<Listed>& entries) {
    std::string json = "[";
    for (const Listed& entry : entries) {
        if (json.size() > 1)
            json += ",";
        json += R"({"path":")" + entry.path + R"(","type":")" + entry.type + R"(","oid":"x")";
        if (entry.size)
            json += R"(,"size":)" + std::to_string(*entry.size);
        json += "}";
    }
    return json + "]";
}

// Takes the value as raw JSON, so a string must bring its own quotes, and a test can also pass 7
// or null.
std::string configOf(const std::string& modelType) {
    return R"({"architectures":["X"],"model_type":)" + modelType + "}";
}

// A file that cannot be opened gives "<missing>", so a comparison can tell it from an empty file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// GoogleTest makes a new fixture object for each test, so every test has its own data folder and
// its own Hub with no answers left from another.
class ModelDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_data.isValid());
        // Points the data location at the temporary folder. The environment belongs to the whole
        // process, so both variables are set again for each test, before the test makes a
        // downloader.
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        qputenv("HF_ENDPOINT", m_hub.endpoint());
    }

    // A repository: a.json, a folder sub with x.bin and y.bin, b.json, and config.json first in
    // the listing (it is stored last all the same).
    void serveNestedRepository() {
        const std::string config = configOf(R"("gemma3")");
        // The configuration is served at two addresses: this one is read to learn the model type
        // before anything is stored, and the one under the repository's files is what ends up on
        // disk.
        m_hub.put("/org/model/raw/main/config.json", {200, config});
        m_hub.put("/api/models/org/model/tree/main",
                  {200, listing({{"config.json", "file", qint64(config.size())},
                                 {"a.json", "file", 3},
                                 {"sub", "directory"},
                                 {"b.json", "file", 4}})});
        // The folder "deeper" stands between two files, so the order of the requests shows whether
        // a folder is expanded in place or put off to the end.
        m_hub.put(
            "/api/models/org/model/tree/main/sub",
            {200,
             listing({{"sub/x.bin", "file", 5}, {"sub/deeper", "directory"}, {"sub/y.bin", "file", 6}})});
        m_hub.put("/api/models/org/model/tree/main/sub/deeper",
                  {200, listing({{"sub/deeper/z.bin", "file", 1}})});
        m_hub.putFile(kRepo, "config.json", {200, config});
        m_hub.putFile(kRepo, "a.json", {200, "aaa"});
        m_hub.putFile(kRepo, "sub/x.bin", {200, "xxxxx"});
        m_hub.putFile(kRepo, "sub/deeper/z.bin", {200, "z"});
        m_hub.putFile(kRepo, "sub/y.bin", {200, "yyyyyy"});
        m_hub.putFile(kRepo, "b.json", {200, "bbbb"});
    }

    // A supported repository whose listing is the given files, each served with its answer.
    void serveFiles(const std::vector<std::pair<Listed, Answer>>& files) {
        // Serves the configuration for the model type check only. A test that wants config.json
        // stored must list it among the files.
        m_hub.put("/org/model/raw/main/config.json", {200, configOf(R"("qwen3")")});
        std::vector<Listed> entries;
        for (const auto& [entry, answer] : files) {
            entries.push_back(entry);
            m_hub.putFile(kRepo, entry.path, answer);
        }
        m_hub.put("/api/models/org/model/tree/main", {200, listing(entries)});
    }

    // The downloader keeps no state: a new one per call takes the test's current timing.
    QList<Event> download(const QString& repositoryId = kRepoId) {
        // The temporary downloader lives until the end of this full expression, and awaitTask has
        // run the stream to its end by then.
        return awaitTask(collectStream(ModelDownloader(m_timing).download(repositoryId)));
    }

    QString model(const QString& relative = {}) const {
        const QString folder = QDir(ModelsFolder::modelsDirectory()).filePath(kRepoId);
        return relative.isEmpty() ? folder : QDir(folder).filePath(relative);
    }

    // Temporary files of transfers left anywhere in the data folder.
    QStringList leftovers() const {
        QStringList found;
        // Hidden files have to be asked for by name of the flag; without it a partial file
        // starting with a dot would go unnoticed.
        QDirIterator it(m_data.path(), {"*.part"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        return found;
    }

    QTemporaryDir m_data;
    LoopbackHub m_hub;
    // With an hour between progress reports only the first report of a transfer gets through,
    // which keeps the events predictable. The 30 seconds without data are long enough that tests
    // which do not lower them never reach the time-out.
    FileDownload::Timing m_timing{std::chrono::hours(1), std::chrono::seconds(30)};
};

TEST_F(ModelDownloaderTest, NestedRepositoryIsFetchedDepthFirstWithConfigLast) {
    serveNestedRepository();
    const QList<Event> events = download();

    ASSERT_GE(events.size(), 2);
    // The listed sizes are 3 + 5 + 1 + 6 + 4 = 19 bytes, plus the length of config.json.
    const qint64 total = 19 + qint64(configOf(R"("gemma3")").size());
    EXPECT_EQ(events.first(), Event::started(total));
    EXPECT_EQ(events.last(), Event::finished());
    // Whatever the transfers reported, the figure after each stored file is the sum of the
    // listed sizes so far.
    QList<qint64> downloaded;
    for (const Event& event : events.mid(1, events.size() - 2)) {
        ASSERT_EQ(event.kind, Kind::Progress);
        EXPECT_EQ(event.total, total);
        // A report during a transfer and the one after storing the file can carry the same figure,
        // so repeats next to each other are folded into one.
        if (downloaded.isEmpty() || downloaded.last() != event.downloaded)
            downloaded.append(event.downloaded);
    }
    // Running sums in download order: 3, then 3 + 5 = 8, 9, 15 and 19, and last the configuration.
    EXPECT_EQ(downloaded, (QList<qint64>{3, 8, 9, 15, 19, total}));

    EXPECT_EQ(m_hub.fileRequests(kRepo), (std::vector<std::string>{"a.json", "sub/x.bin", "sub/deeper/z.bin",
                                                                   "sub/y.bin", "b.json", "config.json"}));
    EXPECT_EQ(readFile(model("a.json")), "aaa");
    EXPECT_EQ(readFile(model("sub/deeper/z.bin")), "z");
    EXPECT_EQ(readFile(model("sub/y.bin")), "yyyyyy");
    EXPECT_EQ(readFile(model("config.json")), QByteArray::fromStdString(configOf(R"("gemma3")")));
    EXPECT_TRUE(ModelDownloader::isDownloaded(kRepoId));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ModelDownloaderTest, ListFilesExpandsFoldersInPlace) {
    serveNestedRepository();
    const ModelDownloader downloader;
    const auto files = awaitTask(downloader.listFiles(kRepoId));
    QStringList paths;
    for (const auto& file : files)
        paths.append(file.path);
    // The listing keeps config.json where the Hub put it, in first place; moving it to the end is
    // part of downloading, not of listing.
    EXPECT_EQ(paths,
              (QStringList{"config.json", "a.json", "sub/x.bin", "sub/deeper/z.bin", "sub/y.bin", "b.json"}));
    EXPECT_EQ(awaitTask(downloader.fetchModelType(kRepoId)), "gemma3");
}

TEST_F(ModelDownloaderTest, EmptyRepositoryMakesAnEmptyFolder) {
    serveFiles({});
    EXPECT_EQ(download(), (QList<Event>{Event::started(0), Event::finished()}));
    EXPECT_TRUE(QFileInfo(model()).isDir());
    // The folder exists, but without a config.json in it the model does not count as downloaded.
    EXPECT_FALSE(ModelDownloader::isDownloaded(kRepoId));
}

// A listing is outside input: nothing it says may place a file outside the model's folder.
TEST_F(ModelDownloaderTest, ListedPathsNeverLeaveTheModelFolder) {
    m_hub.put("/org/model/raw/main/config.json", {200, configOf(R"("llama")")});
    // Each path that must be refused has a size of 100, so a single one let through would show in
    // the total as well as in the requests.
    m_hub.put("/api/models/org/model/tree/main", {200, listing({{"../escape.bin", "file", 100},
                                                                {"/absolute.bin", "file", 100},
                                                                {"sub\\\\back.bin", "file", 100},
                                                                {"", "file", 100},
                                                                {"sub/../../x.bin", "file", 100},
                                                                {"./dot.bin", "file", 100},
                                                                {"a//b.bin", "file", 100},
                                                                {"tab\\t.bin", "file", 100},
                                                                {"link", "symlink", 100},
                                                                {"odd name #1?.txt", "file", 3},
                                                                {"sub", "directory"}})});
    // The folder's listing strays outside the folder, even back to itself.
    m_hub.put("/api/models/org/model/tree/main/sub",
              {200, listing({{"sub", "directory"}, {"other.bin", "file", 100}, {"sub/in.bin", "file", 2}})});
    m_hub.putFile(kRepo, "odd name #1?.txt", {200, "odd"});
    m_hub.putFile(kRepo, "sub/in.bin", {200, "in"});

    const QList<Event> events = download();
    // Only "odd name #1?.txt" with 3 bytes and "sub/in.bin" with 2 count towards the total.
    EXPECT_EQ(events.first(), Event::started(5));
    EXPECT_EQ(events.last(), Event::finished());
    EXPECT_EQ(m_hub.fileRequests(kRepo), (std::vector<std::string>{"odd name #1?.txt", "sub/in.bin"}));
    EXPECT_EQ(readFile(model("odd name #1?.txt")), "odd");
    QStringList stored;
    // Walks the whole data folder and not just the model's, so a file that strayed beside it would
    // appear with "../" in its relative path.
    QDirIterator it(m_data.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        stored.append(QDir(model()).relativeFilePath(it.next()));
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"odd name #1?.txt", "sub/in.bin"}));
}

TEST_F(ModelDownloaderTest, AFolderLinkInTheModelFolderIsNotFollowed) {
    QTemporaryDir outside;
    QDir().mkpath(model());
    // The second argument is the name of the link: "sub" in the model folder now leads to the
    // outside folder, where sub/x.bin would land if the link were followed.
    ASSERT_TRUE(QFile::link(outside.path(), model("sub")));
    serveFiles({{{"sub/x.bin", "file", 1}, {200, "x"}}});

    const QList<Event> events = download();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.last(), Event::failed("Could not store sub/x.bin: " + model("sub") +
                                           " is a link, which could lead outside the model's folder."));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

struct FailureCase {
    const char* name;
    // Replaces the answer that serveNestedRepository put at the same path, so everything else
    // about the repository stays good.
    std::string path; // what the Hub answers differently from a good repository
    Answer answer;
    QString message;
};

void PrintTo(const FailureCase& failure, std::ostream* out) {
    *out << failure.name;
}

// ModelDownloaderTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class DownloadFailures : public ModelDownloaderTest, public ::testing::WithParamInterface<FailureCase> {};

// Each ends the run before it writes anything: exactly one event, no folder.
TEST_P(DownloadFailures, YieldOneFailedEventAndNoFolder) {
    serveNestedRepository();
    m_hub.put(GetParam().path, GetParam().answer);
    EXPECT_EQ(download(), QList<Event>{Event::failed(GetParam().message)});
    // Looks at the folder above all models: not even that one may have been made.
    EXPECT_FALSE(QFileInfo::exists(ModelsFolder::modelsDirectory()));
}

// "d/" `levels` times: a folder that many levels deep.
std::string nested(int levels) {
    // nested(2) gives "d/d/", with the slash at the end so that a file name can follow directly.
    std::string folder;
    for (int i = 0; i < levels; ++i)
        folder += "d/";
    return folder;
}

// A listing of `count` files in `folder` (ending in "/", or empty for the root).
std::string manyFiles(int count, const std::string& folder = "") {
    // manyFiles(2, "a/") lists a/f0 and a/f1, each with a size of one byte.
    std::vector<Listed> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({folder + "f" + std::to_string(i), "file", 1});
    return listing(entries);
}

// A piece of 64 KiB that an endless answer repeats; 256 of them reach the 16 MiB at which reading
// a configuration or listing is given up.
const std::string kEndless = incompressible(64 << 10);
const qint64 kMaxSize = std::numeric_limits<qint64>::max();
const std::string kConfig = "/org/model/raw/main/config.json";
const std::string kListing = "/api/models/org/model/tree/main";
const QString kUnreadableConfig = "The Hub's config.json of org/model could not be read: ";
const QString kUnreadableListing = "The Hub's file listing of org/model could not be read: ";
// Each case fills %1 with the model type exactly as the configuration wrote it, so "Llama" appears
// with its capital in the message that refuses it.
const QString kUnsupported =
    "Tobrin can't run this model. Its architecture (%1) isn't supported by the MLX runner. "
    "Try a Gemma, Qwen, Llama, Phi, or Mistral model instead.";

// The numeric cases sit just past their limits: 10,001 entries against 10,000, and a file under 32
// folders, which makes 33 path parts against 32 levels. Two files of the largest qint64 size test
// the sum, which has to be checked before adding because signed overflow is undefined. A 404 for a
// folder inside the repository is reported by its number, unlike a 404 for the repository itself,
// which reads as a model that was not found.
INSTANTIATE_TEST_SUITE_P(
    ModelDownloader, DownloadFailures,
    ::testing::Values(
        FailureCase{"Config401",
                    kConfig,
                    {401, "no"},
                    "Access denied for org/model. This model may require authentication."},
        FailureCase{"Config403",
                    kConfig,
                    {403, "no"},
                    "Access denied for org/model. This model may require authentication."},
        FailureCase{
            "Config404", kConfig, {404, "no"}, "Model not found: org/model. Check the repository name."},
        FailureCase{"Config500", kConfig, {500, "no"}, "Server returned HTTP 500."},
        FailureCase{"Config204", kConfig, {204, ""}, "Server returned HTTP 204."},
        FailureCase{"ConfigHtml", kConfig, {200, "<html>hi</html>"}, kUnreadableConfig + "illegal value."},
        FailureCase{"ConfigArray", kConfig, {200, "[1]"}, kUnreadableConfig + "it is not a JSON object."},
        FailureCase{"ModelTypeNumber",
                    kConfig,
                    {200, configOf("7")},
                    kUnreadableConfig + "\"model_type\" is not a string."},
        FailureCase{"ModelTypeNull",
                    kConfig,
                    {200, configOf("null")},
                    "org/model has no model_type in its config.json. This doesn't look like a standard "
                    "transformer model."},
        FailureCase{"ModelTypeEmpty",
                    kConfig,
                    {200, configOf(R"("")")},
                    "org/model has no model_type in its config.json. This doesn't look like a standard "
                    "transformer model."},
        FailureCase{"ModelTypeMissing",
                    kConfig,
                    {200, "{}"},
                    "org/model has no model_type in its config.json. This doesn't look like a standard "
                    "transformer model."},
        FailureCase{"Unsupported", kConfig, {200, configOf(R"("bert")")}, kUnsupported.arg("bert")},
        FailureCase{"CaseMatters", kConfig, {200, configOf(R"("Llama")")}, kUnsupported.arg("Llama")},
        FailureCase{"Listing403",
                    kListing,
                    {403, "no"},
                    "Access denied for org/model. This model may require authentication."},
        FailureCase{
            "Listing404", kListing, {404, "no"}, "Model not found: org/model. Check the repository name."},
        FailureCase{"Listing503", kListing, {503, "no"}, "Server returned HTTP 503."},
        FailureCase{"ListingObject", kListing, {200, "{}"}, kUnreadableListing + "it is not a JSON array."},
        FailureCase{"ListingEntryWithoutPath",
                    kListing,
                    {200, R"([{"type":"file"}])"},
                    kUnreadableListing + "an entry has no \"path\" or \"type\" text."},
        FailureCase{"ConfigEndless",
                    kConfig,
                    {.body = kEndless, .endless = true},
                    kUnreadableConfig + "it is larger than 16 MiB."},
        FailureCase{"ListingEndless",
                    kListing,
                    {.body = kEndless, .endless = true},
                    kUnreadableListing + "it is larger than 16 MiB."},
        FailureCase{"FolderListingEndless",
                    kListing + "/sub",
                    {.body = kEndless, .endless = true},
                    kUnreadableListing + "it is larger than 16 MiB."},
        FailureCase{"TooManyEntries",
                    kListing,
                    {200, manyFiles(10'001)},
                    kUnreadableListing + "it lists more than 10000 entries."},
        FailureCase{"TooDeep",
                    kListing,
                    {200, manyFiles(1, nested(32))},
                    kUnreadableListing + "its paths nest more than 32 levels deep."},
        FailureCase{"FileWithoutASize",
                    kListing,
                    {200, listing({{"a.bin", "file", 1}, {"b.bin", "file"}})},
                    kUnreadableListing + "it gives no size for \"b.bin\"."},
        FailureCase{"FolderFileWithoutASize",
                    kListing + "/sub",
                    {200, listing({{"sub/x.bin", "file"}})},
                    kUnreadableListing + "it gives no size for \"sub/x.bin\"."},
        FailureCase{"NegativeSize",
                    kListing,
                    {200, listing({{"a.bin", "file", 1}, {"b.bin", "file", -1}})},
                    kUnreadableListing + "the size of \"b.bin\" is not a byte count."},
        FailureCase{"SizesPastWhatCanBeCounted",
                    kListing,
                    {200, listing({{"a.bin", "file", kMaxSize}, {"b.bin", "file", kMaxSize}})},
                    kUnreadableListing + "its sizes add up to more than 9223372036854775807 bytes."},
        FailureCase{"FolderListingError",
                    kListing + "/sub",
                    {404, R"({"error":"gone"})"},
                    "Server returned HTTP 404."},
        FailureCase{"FolderListingErrorWithAnEmptyList",
                    kListing + "/sub",
                    {500, "[]"},
                    "Server returned HTTP 500."}),
    [](const auto& info) { return std::string(info.param.name); });

struct ListingCase {
    const char* name;
    std::string body;
    // The folder whose listing is being read, or no value for the root of the repository.
    std::optional<QString> folder;
    QStringList taken;  // "path:size", the size "-" when absent
    QString error = {}; // instead, when the listing fails
};

void PrintTo(const ListingCase& listingCase, std::ostream* out) {
    *out << listingCase.name;
}

class ListingParser : public ::testing::TestWithParam<ListingCase> {};

// The listing is outside input: what it says decides what is requested and where files go.
TEST_P(ListingParser, TakesOnlySafeEntriesOrFailsClearly) {
    // A case passes in one of two ways. Without an exception the expected error must be empty and
    // the entries must match. With one, the text must match; a case that expects no error fails
    // here too, since only the bare prefix would be compared with a full message.
    try {
        QStringList taken;
        for (const auto& entry : ModelDownloader::parseListing(QByteArray::fromStdString(GetParam().body),
                                                               kRepoId, GetParam().folder))
            taken.append(entry.path + ":" + (entry.size ? QString::number(*entry.size) : "-"));
        EXPECT_TRUE(GetParam().error.isEmpty());
        EXPECT_EQ(taken, GetParam().taken);
    } catch (const DescribedError& error) {
        EXPECT_EQ(error.description().toStdString(), (kUnreadableListing + GetParam().error).toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    ModelDownloader, ListingParser,
    ::testing::Values(
        ListingCase{
            "PathsThatLeaveTheFolderAreLeftOut",
            R"([{"path":"..","type":"file"},{"path":"a/..","type":"file"},{"path":"../a","type":"file"},)"
            R"({"path":"/a","type":"file"},{"path":"a\\b","type":"file"},{"path":"C:\\x","type":"file"},)"
            R"({"path":"a//b","type":"file"},{"path":"a/","type":"file"},{"path":"./a","type":"file"},)"
            R"({"path":"a/./b","type":"file"},{"path":"","type":"file"},{"path":"a\u0001b","type":"file"},)"
            R"({"path":"a\u007fb","type":"file"},{"path":"a\nb","type":"file"},)"
            R"({"path":"ok/a.bin","type":"file","size":0},{"path":"..a..","type":"file","size":1}])",
            std::nullopt,
            {"ok/a.bin:0", "..a..:1"}},
        ListingCase{"AFolderListsOnlyWhatLiesInside",
                    R"([{"path":"sub","type":"directory"},{"path":"subx/a","type":"file"},)"
                    R"({"path":"other/a","type":"file"},{"path":"sub/a","type":"file","size":2}])",
                    QString("sub"),
                    {"sub/a:2"}},
        ListingCase{"AFolderNeedsNoSize",
                    R"([{"path":"a","type":"directory"},{"path":"b","type":"directory","size":null},)"
                    R"({"path":"c","type":"directory","size":0},{"path":"d","type":"file","size":9223372036854775807}])",
                    std::nullopt,
                    {"a:-", "b:-", "c:0", "d:9223372036854775807"}},
        ListingCase{"AFileWithoutASize",
                    R"([{"path":"a","type":"file","size":1},{"path":"b","type":"file"}])",
                    std::nullopt,
                    {},
                    "it gives no size for \"b\"."},
        ListingCase{"AFileWithANullSize",
                    R"([{"path":"a","type":"file","size":null}])",
                    std::nullopt,
                    {},
                    "it gives no size for \"a\"."},
        ListingCase{"SizeInWords",
                    R"([{"path":"a","type":"file","size":"12"}])",
                    std::nullopt,
                    {},
                    "the size of \"a\" is not a byte count."},
        ListingCase{"SizeTrue",
                    R"([{"path":"a","type":"directory","size":true}])",
                    std::nullopt,
                    {},
                    "the size of \"a\" is not a byte count."},
        ListingCase{"NegativeSize",
                    R"([{"path":"a","type":"file","size":-1}])",
                    std::nullopt,
                    {},
                    "the size of \"a\" is not a byte count."},
        ListingCase{"FractionalSize",
                    R"([{"path":"a","type":"file","size":1.5}])",
                    std::nullopt,
                    {},
                    "the size of \"a\" is not a byte count."},
        ListingCase{"SizePastWhatCanBeCounted",
                    R"([{"path":"a","type":"file","size":1e30}])",
                    std::nullopt,
                    {},
                    "the size of \"a\" is not a byte count."},
        ListingCase{"DeepestPathTaken",
                    manyFiles(1, nested(31)),
                    std::nullopt,
                    {QString::fromStdString(nested(31)) + "f0:1"}},
        ListingCase{"OneLevelDeeperFails",
                    manyFiles(1, nested(32)),
                    std::nullopt,
                    {},
                    "its paths nest more than 32 levels deep."},
        ListingCase{
            "OneEntryMoreFails", manyFiles(10'001), std::nullopt, {}, "it lists more than 10000 entries."},
        ListingCase{"NotAList", "<html></html>", std::nullopt, {}, "illegal value."},
        ListingCase{"NestedTooDeepForJson",
                    std::string(100'000, '['),
                    std::nullopt,
                    {},
                    "too deeply nested document."}),
    [](const auto& info) { return std::string(info.param.name); });

// Folders that nest one level deeper at each listing, and folders that together list too much:
// the walk stops with its message after a bounded number of requests.
TEST_F(ModelDownloaderTest, TheWalkIsBounded) {
    m_hub.put(kConfig, {200, configOf(R"("llama")")});
    // Serves more levels than the limit allows, so the walk is stopped by the limit and not by a
    // 404 for a folder nobody serves.
    for (int level = 0; level < 40; ++level) {
        const std::string folder = nested(level);
        // Both paths lose their final slash. At level 1 the address ends in "/d", and its listing
        // names "d/d", the first 2 * 1 + 1 = 3 characters of "d/d/".
        m_hub.put(kListing + (level == 0 ? "" : "/" + folder.substr(0, folder.size() - 1)),
                  {200, listing({{nested(level + 1).substr(0, 2 * level + 1), "directory"}})});
    }
    EXPECT_EQ(download(),
              QList<Event>{Event::failed(kUnreadableListing + "its paths nest more than 32 levels deep.")});
    // The listing of the folder at level 32 names a path of 33 levels, which ends the walk before
    // that one is asked for.
    EXPECT_EQ(m_hub.requests().size(), 1 + 33) << "config.json, the listing and 32 folders";

    // Neither folder breaks the limit alone; the 2 folders and twice 5,000 files make 10,002
    // entries, so the count has to run across all listings of the walk.
    m_hub.put(kListing, {200, listing({{"a", "directory"}, {"b", "directory"}})});
    m_hub.put(kListing + "/a", {200, manyFiles(5'000, "a/")});
    m_hub.put(kListing + "/b", {200, manyFiles(5'000, "b/")});
    EXPECT_EQ(download(),
              QList<Event>{Event::failed(kUnreadableListing + "it lists more than 10000 entries.")});
}

TEST_F(ModelDownloaderTest, InvalidRepositoryIdFailsBeforeAnyRequest) {
    // The ids climb upwards, have a part too many, use a backslash or lack the owner; each is
    // refused as a single failed event.
    for (const QString& id : {"../../etc", "org/../x", "org/a/b", "org\\x", "solo"}) {
        const QList<Event> events = download(id);
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].kind, Kind::Failed);
        EXPECT_TRUE(events[0].message.contains("is not a model repository id"))
            << events[0].message.toStdString();
    }
    // Checked after all the ids, so none of them caused even the request for config.json.
    EXPECT_TRUE(m_hub.requests().empty());
    // Outside a download there is no event stream to carry the message, so the same refusal
    // arrives as an exception.
    EXPECT_THROW(awaitTask(ModelDownloader().fetchModelType("../x")), DescribedError);
}

TEST_F(ModelDownloaderTest, UnreachableHubIsAConnectionMessage) {
    QByteArray closed;
    {
        // Takes a free port and gives it up at the end of the block, which leaves an address where
        // nothing listens any more.
        LoopbackHub gone;
        closed = gone.endpoint();
    }
    qputenv("HF_ENDPOINT", closed);
    EXPECT_EQ(download(), QList<Event>{Event::failed("Cannot reach Hugging Face. Check your connection.")});
}

struct TransferFailure {
    const char* name;
    Answer answer;
    // "{file}" stands for the full path of weights.bin, which is known only when the test runs
    // because the data folder is temporary.
    QString message;
};

void PrintTo(const TransferFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class TransferFailures : public ModelDownloaderTest, public ::testing::WithParamInterface<TransferFailure> {};

// An update of an installed model whose transfer ends badly leaves no partial file and keeps the
// good file that was there, but the model no longer counts as installed: its files may now be of
// two revisions.
TEST_P(TransferFailures, LeaveNothingPartialAndTheModelNotInstalled) {
    // Short enough for the stalled case to end quickly, and well above the 20 ms the Hub waits
    // between pieces.
    m_timing.idleTimeout = std::chrono::milliseconds(300);
    QDir().mkpath(model());
    // Puts an older, complete model in place. Each file is closed at the end of its turn in the
    // loop, so the contents are on disk before the check that follows.
    for (const auto& [name, content] : {std::pair{"weights.bin", "good"}, std::pair{"config.json", "{}"}}) {
        QFile old(model(name));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(content);
    }
    ASSERT_TRUE(ModelDownloader::isDownloaded(kRepoId));
    // config.json is listed first but fetched last, so the transfer of weights.bin fails before
    // the configuration is reached.
    serveFiles(
        {{{"config.json", "file", 2}, {200, "{}"}}, {{"weights.bin", "file", 4096}, GetParam().answer}});

    const QList<Event> events = download();
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.first(), Event::started(4098));
    // The message is copied first because replace changes the string in place and the parameter is
    // const.
    EXPECT_EQ(events.last(),
              Event::failed(QString(GetParam().message).replace("{file}", model("weights.bin"))));
    // Must be read before the scan below, which clears the unfinished model's folder away.
    EXPECT_EQ(readFile(model("weights.bin")), "good");
    EXPECT_FALSE(ModelDownloader::isDownloaded(kRepoId));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    EXPECT_TRUE(ModelsFolder::scanInstalledModels().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(model())) << "the next scan clears what the download left";
}

const std::string kBody(4096, 'w');

// The body has the 4096 listed bytes. Stalled and Dropped both stop after 1000 of them and differ
// in whether the connection stays open, which decides between the time-out and the connection
// message. LongerThanListed sends a single byte too many, and that is enough to fail.
INSTANTIATE_TEST_SUITE_P(
    ModelDownloader, TransferFailures,
    ::testing::Values(
        TransferFailure{"ErrorStatus", {500, "internal error page"}, "Server returned HTTP 500."},
        TransferFailure{"Missing", {404, "not here"}, "Server returned HTTP 404."},
        TransferFailure{
            "Stalled", {200, kBody, Answer::Cut::Stall, 1000}, "The download timed out. Try again."},
        TransferFailure{"Dropped",
                        {200, kBody, Answer::Cut::Drop, 1000},
                        "No internet connection. Check your network and try again."},
        TransferFailure{"LongerThanListed",
                        {200, kBody + "w"},
                        "Could not store {file}: the Hub sent more than the 4096 bytes it listed for it"},
        TransferFailure{"Endless",
                        {.body = kEndless, .endless = true},
                        "Could not store {file}: the Hub sent more than the 4096 bytes it listed for it"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelDownloaderTest, AFolderThatCannotBeMadeIsAFileSystemMessage) {
    QDir().mkpath(QFileInfo(ModelsFolder::modelsDirectory()).path());
    // A plain file takes the name of the models folder, so no folder can be made below it. Only
    // its parent is created beforehand.
    QFile blocking(ModelsFolder::modelsDirectory());
    ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
    serveFiles({{{"a.bin", "file", 1}, {200, "a"}}});
    EXPECT_EQ(download(), (QList<Event>{Event::started(1), Event::failed("Could not create the folder " +
                                                                         model() + ": Not a directory")}));
}

// A disk that fills up part-way: the download stops with the reason and takes away all it
// stored, so the room it took is the user's again.
TEST_F(ModelDownloaderTest, ADiskThatFillsUpEndsTheDownloadAndRemovesWhatItStored) {
    // Mounted over the models folder before the download starts, and kept for the whole test so
    // that its contents can still be looked at afterwards.
    const SmallDisk disk(ModelsFolder::modelsDirectory());
    if (!disk.mounted())
        GTEST_SKIP() << "Mounting a small tmpfs is not allowed here (it takes root); the full disk is not tried.";
    const std::string weights(256 << 10, 'w');
    // tokenizer.json is complete before the disk fills up, so the test also shows that finished
    // files are taken away. The weights go out in 8 pieces of 32 KiB, which lets the disk run full
    // in the middle of the transfer.
    serveFiles({{{"tokenizer.json", "file", 3}, {200, "tok"}},
                {{"weights.bin", "file", qint64(weights.size())}, {200, weights, Answer::Cut::None, 0, 8}},
                {{"config.json", "file", 2}, {200, "{}"}}});

    const QList<Event> events = download();
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.first(), Event::started(3 + qint64(weights.size()) + 2));
    EXPECT_EQ(events.last(), Event::failed("Could not store " + model("weights.bin") +
                                           ": the disk is full. The unfinished download has been removed."));
    EXPECT_FALSE(QFileInfo::exists(model()));
    EXPECT_TRUE(disk.files().isEmpty()) << disk.files().keys().join(", ").toStdString();
    // config.json was never asked for: the failure ends the run at once.
    EXPECT_EQ(m_hub.fileRequests(kRepo), (std::vector<std::string>{"tokenizer.json", "weights.bin"}));
}

TEST_F(ModelDownloaderTest, RedownloadReplacesFilesAndFolders) {
    // A folder that is not empty stands where the file b.bin has to go, so it must be removed with
    // its contents first.
    QDir().mkpath(model("b.bin/inner"));
    QFile old(model("a.bin"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    // Closing writes the buffered text out, so that the download really finds old contents to
    // replace.
    old.close();
    serveFiles({{{"a.bin", "file", 3}, {200, "new"}}, {{"b.bin", "file", 1}, {200, "b"}}});

    EXPECT_EQ(download().last(), Event::finished());
    EXPECT_EQ(readFile(model("a.bin")), "new");
    EXPECT_EQ(readFile(model("b.bin")), "b");
}

// Breaking off mid-file abandons the transfer at once (the stalled server would otherwise hold
// it for the whole idle time-out) and leaves no partial file.
TEST_F(ModelDownloaderTest, CancellingMidFileAbandonsTheTransfer) {
    serveFiles({{{"config.json", "file", 2}, {200, "{}"}},
                {{"weights.bin", "file", 4096}, {200, kBody, Answer::Cut::Stall, 1000}}});

    // The downloader is passed as a parameter because a coroutine copies its parameters into its
    // own frame, whereas captures stay in the lambda object and would need that object to live on.
    const auto consume = [](const ModelDownloader* downloader) -> QCoro::Task<QList<Event>> {
        QList<Event> seen;
        QCORO_FOREACH(const Event& event, downloader->download("org/model")) {
            seen.append(event);
            // Leaving the loop destroys the stream while weights.bin is still under way, which is
            // the cancellation being tested.
            if (event.kind == Kind::Progress)
                break;
        }
        co_return seen;
    };
    const ModelDownloader downloader(m_timing);
    const QList<Event> seen = awaitTask(consume(&downloader));
    EXPECT_EQ(seen, (QList<Event>{Event::started(4098), Event::progress(1000, 4098)}));

    // Waits with the event loop running, because the partial file may be removed only after the
    // consumer has returned.
    EXPECT_TRUE(waitUntil([&] { return leftovers().isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(model("weights.bin")));
    EXPECT_FALSE(ModelDownloader::isDownloaded(kRepoId));
    EXPECT_EQ(m_hub.fileRequests(kRepo), std::vector<std::string>{"weights.bin"});
}

// The scan that opening the Models window runs must not take a download's folder from under it;
// a caller's stop then ends the stream at once.
TEST_F(ModelDownloaderTest, AScanDuringTheDownloadLeavesItsFolderAlone) {
    serveFiles({{{"a.bin", "file", 1}, {200, "a"}},
                {{"weights.bin", "file", 4096}, {200, kBody, Answer::Cut::Stall, 1000}},
                {{"config.json", "file", 2}, {200, "{}"}}});

    const auto consume = [](const ModelDownloader* downloader, std::stop_source* stop,
                            QStringList* scanned) -> QCoro::Task<QList<Event>> {
        QList<Event> seen;
        QCORO_FOREACH(const Event& event, downloader->download("org/model", stop->get_token())) {
            seen.append(event);
            // 1 byte of a.bin and 1000 of the weights make 1001 of 1 + 4096 + 2 = 4099. The second
            // condition keeps the scan and the stop to a single time.
            if (event == Event::progress(1001, 4099) && !stop->stop_requested()) {
                *scanned = ModelsFolder::scanInstalledModels();
                stop->request_stop();
            }
        }
        co_return seen;
    };
    const ModelDownloader downloader(m_timing);
    std::stop_source stop;
    // Starts with an entry so that an empty list afterwards proves that the scan ran and reported
    // no installed model.
    QStringList scanned{"not scanned"};
    const QList<Event> seen = awaitTask(consume(&downloader, &stop, &scanned));
    // Stopping ends the stream without a failed event; the progress report stays the last one.
    EXPECT_EQ(seen.last(), Event::progress(1001, 4099));
    EXPECT_TRUE(scanned.isEmpty());
    // The file already stored outlasts both the scan and the stop, unlike after a full disk.
    EXPECT_EQ(readFile(model("a.bin")), "a");
}

// With a long interval only the first report of a transfer passes, however many pieces arrive;
// with none, every piece is reported.
TEST_F(ModelDownloaderTest, TransferProgressIsThrottled) {
    // The body goes out in 8 pieces of 512 bytes with a pause between them, so that there are
    // several reports to hold back.
    serveFiles({{{"weights.bin", "file", 4096}, {200, kBody, Answer::Cut::None, 0, 8}}});
    const auto progressCount = [this](std::chrono::milliseconds interval) {
        m_timing.progressInterval = interval;
        const QList<Event> events = download();
        EXPECT_EQ(events.last(), Event::finished());
        return std::count_if(events.begin(), events.end(),
                             [](const Event& e) { return e.kind == Kind::Progress; });
    };
    EXPECT_EQ(progressCount(std::chrono::hours(1)), 2) << "one during the transfer, one for the stored file";
    // Only a lower bound, since the network may deliver several pieces together; the report for
    // the stored file is counted too.
    EXPECT_GT(progressCount(std::chrono::milliseconds(0)), 3);
}

TEST(FileDownloadThrottle, PassesTheFirstThenOnePerIntervalFromTheLastPassed) {
    using namespace std::chrono_literals;
    // The times are handed to pass by the caller, so the test needs no waiting and gives the same
    // result on a slow machine.
    FileDownload::Throttle throttle(250ms);
    const std::chrono::steady_clock::time_point t0{1h};
    // 250 ms passes because a full interval is enough. The next interval runs from there, so 499
    // ms is held back and 500 ms passes; refused reports do not move the start.
    const std::pair<std::chrono::milliseconds, bool> reports[] = {
        {0ms, true},    {100ms, false}, {249ms, false}, {250ms, true},
        {350ms, false}, {499ms, false}, {500ms, true},  {2000ms, true}};
    for (const auto& [at, passes] : reports)
        EXPECT_EQ(throttle.pass(t0 + at), passes) << at.count();
}

TEST(NetworkMessage, ByQtErrorCode) {
    const std::pair<QNetworkReply::NetworkError, QString> cases[] = {
        {QNetworkReply::RemoteHostClosedError, "No internet connection. Check your network and try again."},
        {QNetworkReply::NetworkSessionFailedError,
         "No internet connection. Check your network and try again."},
        {QNetworkReply::TemporaryNetworkFailureError,
         "No internet connection. Check your network and try again."},
        {QNetworkReply::TimeoutError, "The download timed out. Try again."},
        {QNetworkReply::HostNotFoundError, "Cannot reach Hugging Face. Check your connection."},
        {QNetworkReply::ConnectionRefusedError, "Cannot reach Hugging Face. Check your connection."},
        {QNetworkReply::SslHandshakeFailedError, "Network error: SSL handshake failed"},
    };
    // Qt's own error text is handed in for every code, but it shows only in the handshake case;
    // the other codes have fixed messages.
    for (const auto& [code, message] : cases)
        EXPECT_EQ(networkMessage(code, "SSL handshake failed"), message) << code;
}

} // namespace

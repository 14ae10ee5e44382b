/*
 * Tests the alternative renderings TranslatorViewModel makes for one source paragraph.
 * startAlternatives opens a paragraph by index, three entries are generated one after another at
 * temperatures 0.2, 0.5 and 0.8, and applyAlternative puts a text into the target at that
 * paragraph's place. The view model talks to EchoOllama, an HTTP server on this machine, or to a
 * ModelEngine with scripted output, so the text of an answer tells which engine gave it.
 * Generation is asynchronous: the tests run the event loop in waitFor until a state is reached,
 * while `seen` keeps a copy of each announced list for checks on the order of events.
 */
#include "TranslatorViewModel.h"

#include "AwaitTask.h"
#include "DataPaths.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "HttpTestServer.h"
#include "model/ModelEngine.h"
#include "model/ModelsFolder.h"
#include "model/ScriptedModelRuntime.h"
#include "QStringPrinter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QString kModel = QStringLiteral("org/scripted");

// An Ollama server whose chat answers "<temperature>:<text>" in two streamed pieces, the second
// "!" after holdSecondPiece is released (or the client has gone).
class EchoOllama {
public:
    // These are atomic because the server's handlers run on threads of its own while the test
    // reads and sets them.
    std::atomic<int> chats = 0;
    std::atomic<int> status = 200;
    std::atomic<bool> holdSecondPiece = false;

    EchoOllama() {
        m_http.server().Post("/api/chat", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the status is looked at, so refused requests count too; the retry
            // test relies on this.
            ++chats;
            res.status = status;
            if (status != 200)
                return;
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            // The last message is the user's. section(..., 1) keeps what follows the first blank
            // line, so the lead-in of the prompt is dropped and the paragraph itself is echoed.
            const QString user = body["messages"].toArray().last().toObject()["content"].toString();
            // QString::number prints six significant digits, so a temperature widened from the
            // float 0.2f still reads "0.2", and paragraph B gives "0.2:B".
            const QString first = QString::number(body["options"].toObject()["temperature"].toDouble()) + ":" +
                                  user.section(QStringLiteral("\n\n"), 1);
            // The provider runs after this handler has returned, so it holds its own copy of
            // `first`.
            res.set_chunked_content_provider(
                "application/x-ndjson", [this, first](size_t, httplib::DataSink& sink) {
                    // One message per line: compact JSON has no line break inside, and the "\n"
                    // added here ends the record.
                    const auto send = [&sink](const QString& content, bool done) {
                        const QByteArray line =
                            QJsonDocument(QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", content}}},
                                                      {"done", done}})
                                .toJson(QJsonDocument::Compact) +
                            "\n";
                        sink.write(line.constData(), size_t(line.size()));
                    };
                    send(first, false);
                    // Polls every 5 ms. Without the is_writable test, a request dropped by the
                    // client would keep its server thread here for as long as the flag stays set.
                    while (holdSecondPiece && sink.is_writable())
                        std::this_thread::sleep_for(5ms);
                    send(QStringLiteral("!"), true);
                    sink.done();
                    return true;
                });
        });
        m_http.start();
    }
    // Lets a provider still in its waiting loop finish, as the server member is destroyed right
    // after this body.
    ~EchoOllama() { holdSecondPiece = false; }
    QUrl url() const { return m_http.url(QString()); }

private:
    // Declared last and so destroyed first: the counters and flags above outlive the handlers that
    // use them.
    HttpTestServer m_http;
};

class AlternativesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings and the data folder outlast a single test, so both are emptied before the view
        // model is constructed.
        QSettings().clear();
        QDir(DataPaths::appSupportDirectory()).removeRecursively();
        // The model's folder is made but stays empty; the scripted runtime supplies the output
        // that loadModel sets.
        QDir().mkpath(ModelsFolder::modelDirectory(kModel));
        TranslatorViewModel::Options options;
        options.ollamaBaseUrl = ollama.url();
        options.preferredLanguages = {QStringLiteral("en-US")};
        // Short, so that retries are quick, yet long enough to measure: the retry test expects at
        // least 6 × 20 ms.
        options.timings.alternativeRetryDelay = 20ms;
        options.timings.autoSaveDelay = 20ms;
        vm = std::make_unique<TranslatorViewModel>(&engine, &history, &glossary, options);
        // Appends a copy of the whole list at each announcement, so short-lived states can be
        // checked after the run has ended.
        QObject::connect(vm.get(), &TranslatorViewModel::alternativesChanged,
                         [this] { seen.append(vm->alternatives()); });
    }

    // Sets the script before loading kModel. With a gate, generation stops after the first piece
    // until the gate opens, which leaves an entry running with partial text; the test keeps its
    // own share of the gate to open it later.
    void loadModel(QStringList pieces, std::shared_ptr<Gate> gate = {}) {
        ScriptedModelRuntime::Script script{.pieces = std::move(pieces)};
        if (gate) {
            script.pauseAfterPieces = 1;
            script.pauseGate = std::move(gate);
        }
        runtime->setScript(std::move(script));
        awaitTask(engine.load(kModel));
    }

    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }
    // The last entry has ended, and so, one after another, have those before it.
    bool allSettled() const {
        const QList<AlternativeOutput>& list = vm->alternatives();
        // No running entry is not enough, since that also holds just after opening, before the
        // first entry starts. The last entry must have a text or an error as well.
        return !list.isEmpty() && runningCount(list) == 0 && (!list.last().text.isEmpty() || list.last().error);
    }
    static qsizetype runningCount(const QList<AlternativeOutput>& list) {
        return std::count_if(list.begin(), list.end(), [](const AlternativeOutput& a) { return a.isRunning; });
    }
    // The entries in the order they ran; fails when two ever ran at once.
    QList<qsizetype> runningOrder() const {
        // Consecutive snapshots of the same running entry collapse into one index: entries running
        // as 0, 0, 1, 1, 2 give {0, 1, 2}. Retries of one entry therefore do not show, while a
        // second run adds its indexes again.
        QList<qsizetype> order;
        for (const auto& snapshot : seen) {
            EXPECT_LE(runningCount(snapshot), 1);
            for (qsizetype k = 0; k < snapshot.size(); ++k) {
                if (snapshot[k].isRunning && (order.isEmpty() || order.last() != k))
                    order.append(k);
            }
        }
        return order;
    }

    EchoOllama ollama;
    std::shared_ptr<ScriptedModelRuntime> runtime = std::make_shared<ScriptedModelRuntime>();
    ModelEngine engine{runtime};
    HistoryStore history;
    GlossaryStore glossary;
    // Declared after the engine, the stores and the server, so it is destroyed before them; it was
    // given pointers to the first two kinds.
    std::unique_ptr<TranslatorViewModel> vm;
    QList<QList<AlternativeOutput>> seen;
};

TEST_F(AlternativesTest, OpensOnTheSplitsParagraphAndGeneratesTheThreeOneAfterAnother) {
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    // Blank lines separate paragraphs, and a line of spaces counts as blank. This gives A, B and C
    // at indexes 0 to 2, with the spaces around B trimmed when it is opened.
    vm->setSourceText(QStringLiteral("A\n\n\n  B  \n   \nC"));
    // One below the first index and one past the last: neither opens anything.
    for (qint64 outside : {-1, 3}) {
        vm->startAlternatives(outside, std::nullopt);
        EXPECT_EQ(vm->alternativesParagraphIndex(), std::nullopt);
        EXPECT_TRUE(vm->alternatives().isEmpty());
    }

    vm->startAlternatives(1, CompareEngineKey::ollama());
    EXPECT_EQ(vm->alternativesParagraphIndex(), 1);
    EXPECT_EQ(vm->alternativesSourceParagraph(), "B");
    EXPECT_EQ(vm->alternativesEngine(), CompareEngineKey::ollama());
    ASSERT_TRUE(waitFor([this] { return allSettled(); }));

    const QList<AlternativeOutput> opened = {{0.2f, {}, false, {}}, {0.5f, {}, false, {}}, {0.8f, {}, false, {}}};
    ASSERT_FALSE(seen.isEmpty());
    // The first announcement already has the three entries with their temperatures, idle and
    // empty, before the first one runs.
    EXPECT_EQ(seen.first(), opened);
    const QList<AlternativeOutput> done = {
        {0.2f, "0.2:B!", false, {}}, {0.5f, "0.5:B!", false, {}}, {0.8f, "0.8:B!", false, {}}};
    EXPECT_EQ(vm->alternatives(), done);
    EXPECT_EQ(runningOrder(), (QList<qsizetype>{0, 1, 2}));
}

// A take with a blank line in it would add a paragraph once used, and every later row would shift.
TEST_F(AlternativesTest, ATakeIsOneParagraphWhateverTheModelWrites) {
    // The pieces join to "Bir satır\n\niki satır\n". The blank line must shrink to a single break
    // and the last break must go.
    loadModel({"Bir satır\n\n", "iki satır\n"});
    vm->setSourceText(QStringLiteral("One line\ntwo lines\n\nNext."));
    vm->setTargetText(QStringLiteral("Bir\n\nSonraki."));
    vm->startAlternatives(0, std::nullopt);
    ASSERT_TRUE(waitFor([this] { return allSettled(); }));
    for (const AlternativeOutput& take : vm->alternatives())
        EXPECT_EQ(take.text, "Bir satır\niki satır");
    // Had the take kept its blank line, "Sonraki." would now be the third paragraph instead of the
    // second.
    vm->applyAlternative(vm->alternatives().first().text);
    EXPECT_EQ(vm->targetText(), "Bir satır\niki satır\n\nSonraki.");
}

TEST_F(AlternativesTest, EachFailingEntryTriesThreeTimesThenShowsWhy) {
    vm->setSourceText(QStringLiteral("Merhaba."));
    vm->startAlternatives(0, std::nullopt); // no MLX model and no Ollama model
    ASSERT_TRUE(waitFor([this] { return allSettled(); }));
    for (const AlternativeOutput& alternative : vm->alternatives())
        EXPECT_EQ(alternative.error, QString::fromUtf8("Engine is not ready — load a model first"));

    // From here the server refuses each chat, so the failures come from the requests and no longer
    // from the lack of an engine.
    ollama.status = 500;
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    QElapsedTimer clock;
    clock.start();
    vm->startAlternatives(0, std::nullopt);
    ASSERT_TRUE(waitFor([this] { return allSettled(); }));
    // Three entries with three attempts each. The run before this one sent nothing to the server.
    EXPECT_EQ(ollama.chats, 9);
    EXPECT_GE(clock.elapsed(), 6 * 20); // two pauses before each entry's last attempt
    for (const AlternativeOutput& alternative : vm->alternatives()) {
        ASSERT_TRUE(alternative.error);
        EXPECT_TRUE(alternative.error->contains("500")) << alternative.error->toStdString();
    }
    // `seen` still holds the snapshots of the first run, hence the two rounds; the attempts of one
    // entry collapse into one index.
    EXPECT_EQ(runningOrder(), (QList<qsizetype>{0, 1, 2, 0, 1, 2}));
    // The failures stay on their entries and do not become the view model's own error.
    EXPECT_EQ(vm->lastError(), std::nullopt);
}

TEST_F(AlternativesTest, AnMLXColumnAsksTheMLXEngineEverythingElseTheChosenOllamaModel) {
    loadModel({"Bir", " tane"});
    vm->setSourceText(QStringLiteral("One."));
    // `key` is the engine of the column the request comes from, empty for the review. The expected
    // text shows who answered: "Bir tane" is the scripted model, "0.2:One.!" the Ollama server.
    // The System column has its alternatives written by the chosen Ollama model.
    const struct {
        const char* what;
        bool ollamaChosen;
        std::optional<CompareEngineKey> key;
        QString text;
    } cases[] = {
        {"MLX column", true, CompareEngineKey::mlx(kModel), "Bir tane"},
        {"Ollama column", true, CompareEngineKey::ollama(), "0.2:One.!"},
        {"System column", true, CompareEngineKey::apple(), "0.2:One.!"},
        {"review, Ollama chosen", true, std::nullopt, "0.2:One.!"},
        {"review, no Ollama", false, std::nullopt, "Bir tane"},
    };
    for (const auto& c : cases) {
        // The view model is shared by the cases, so each one sets the Ollama choice anew; the last
        // clears it, which leaves the loaded MLX model to answer.
        if (c.ollamaChosen)
            vm->selectOllamaModel(QStringLiteral("aya:8b"));
        else
            vm->setActiveOllamaModel(std::nullopt);
        vm->startAlternatives(0, c.key);
        ASSERT_TRUE(waitFor([this] { return allSettled(); })) << c.what;
        EXPECT_EQ(vm->alternatives().first().text, c.text) << c.what;
        EXPECT_EQ(vm->alternatives().first().error, std::nullopt) << c.what;
    }
    // The last case ran on the scripted model, so its latest request belongs to the third entry,
    // at 0.8.
    EXPECT_FLOAT_EQ(runtime->lastRequest().parameters.temperature, 0.8f);
}

TEST_F(AlternativesTest, TryAgainDuringARunStopsTheOtherEntryWhereItIs) {
    // Keeps the first entry running with its first piece shown, so that the call below surely
    // falls into a run.
    ollama.holdSecondPiece = true;
    vm->selectOllamaModel(QStringLiteral("aya:8b"));
    vm->setSourceText(QStringLiteral("Line."));
    vm->startAlternatives(0, std::nullopt);
    ASSERT_TRUE(waitFor([this] { return vm->alternatives()[0].text == "0.2:Line."; }));

    vm->regenerateAlternative(1);
    // Checked with no event loop in between: the stopped entry keeps its partial text, without the
    // "!", and is no longer running.
    EXPECT_EQ(vm->alternatives()[0], (AlternativeOutput{0.2f, "0.2:Line.", false, {}}));
    EXPECT_TRUE(vm->alternatives()[1].isRunning);
    EXPECT_EQ(vm->alternatives()[1].text, "");
    // Releases both requests. A late "!" for the stopped entry must not reach it.
    ollama.holdSecondPiece = false;
    ASSERT_TRUE(waitFor([this] { return !vm->alternatives()[1].isRunning; }));
    // Gives late output of the stopped run time to arrive before the entries are compared.
    awaitTask(sleepFor(50ms, {}));
    EXPECT_EQ(vm->alternatives()[0].text, "0.2:Line.");
    EXPECT_EQ(vm->alternatives()[1], (AlternativeOutput{0.5f, "0.5:Line.!", false, {}}));
    EXPECT_EQ(vm->alternatives()[2], (AlternativeOutput{0.8f, {}, false, {}})); // the first run never got there
    // One request for entry 0 and one for entry 1; entry 2 was not asked for.
    EXPECT_EQ(ollama.chats, 2);

    vm->regenerateAlternative(0); // at its own temperature
    ASSERT_TRUE(waitFor([this] { return vm->alternatives()[0].text == "0.2:Line.!"; }));
    // One past the last entry: ignored, so the count stays at the two requests above plus the one
    // for entry 0.
    vm->regenerateAlternative(3);
    EXPECT_EQ(ollama.chats, 3);
}

TEST_F(AlternativesTest, ClosingStopsTheGenerationAndNothingComesBack) {
    // Holds the generation after "Yarım", so closing happens in the middle of a text.
    auto gate = std::make_shared<Gate>();
    loadModel({"Yarım", " cümle"}, gate);
    vm->setSourceText(QStringLiteral("Half a sentence."));
    vm->startAlternatives(0, std::nullopt);
    ASSERT_TRUE(waitFor([this] { return vm->alternatives()[0].text == "Yarım"; }));

    vm->closeAlternatives();
    EXPECT_TRUE(vm->alternatives().isEmpty());
    EXPECT_EQ(vm->alternativesParagraphIndex(), std::nullopt);
    EXPECT_EQ(vm->alternativesSourceParagraph(), "");
    EXPECT_EQ(vm->alternativesEngine(), std::nullopt);
    EXPECT_EQ(vm->alternativeTask(), nullptr);
    // The generation stops without the gate opening, and the engine is free again.
    ASSERT_TRUE(waitFor([this] { return engine.state() == EngineState::ready(kModel); }));
    // Opened only now, to show that a stopped generation does not go on: piecesRead stays at 1.
    gate->open();
    awaitTask(sleepFor(50ms, {}));
    EXPECT_TRUE(vm->alternatives().isEmpty());
    EXPECT_EQ(runtime->lastRequest().piecesRead, 1);

    // Closing what is already closed must not announce a change.
    const qsizetype announcements = seen.size();
    vm->closeAlternatives();
    EXPECT_EQ(seen.size(), announcements);
}

TEST_F(AlternativesTest, ApplyingReplacesOnlyThatParagraphAndSavesTheOpenEntry) {
    loadModel({"x"});
    vm->setSourceText(QStringLiteral("One\n\nTwo\n\nThree"));
    vm->applyAlternative(QStringLiteral("ignored")); // nothing open
    EXPECT_EQ(vm->targetText(), "");

    // Paragraphs are counted by blank lines, so "Bir\nİki" is paragraph 0 and "Üç" paragraph 1;
    // the break of three newlines and the spaces around the replaced text stay. In the second case
    // the target has one paragraph and index 2 is asked for, so an empty paragraph 1 is put
    // between "X" and "new".
    const struct {
        const char* what;
        QString target;
        qint64 index;
        QString expected;
    } cases[] = {
        {"verse keeps its lines", "Bir\nİki\n\n\n  Üç  ", 1, "Bir\nİki\n\n\n  new  "},
        {"past the end", "X", 2, "X\n\n\n\nnew"},
    };
    for (const auto& c : cases) {
        vm->setTargetText(c.target);
        vm->startAlternatives(c.index, std::nullopt);
        vm->applyAlternative(QStringLiteral("new"));
        EXPECT_EQ(vm->targetText(), c.expected) << c.what;
        // Applying also closes the alternatives.
        EXPECT_EQ(vm->alternativesParagraphIndex(), std::nullopt) << c.what;
        EXPECT_TRUE(vm->alternatives().isEmpty()) << c.what;
    }

    const QString id = history.createEntry("One\n\nTwo\n\nThree", "Bir\n\nİki\n\nÜç", "English", "en", "Turkish",
                                           "tr", kModel, std::nullopt, {});
    // The entry has to be the current one before the text is applied, as that is where the
    // automatic save writes.
    vm->setCurrentEntryId(id);
    vm->setTargetText(history.loadEntry(id).target);
    vm->startAlternatives(2, std::nullopt);
    vm->applyAlternative(QStringLiteral("ÜÇ"));
    ASSERT_TRUE(waitFor([this] { return vm->saveStatus().is(SaveStatus::Kind::Saved); }));
    EXPECT_EQ(history.loadEntry(id).target, "Bir\n\nİki\n\nÜÇ");
}

TEST_F(AlternativesTest, ACompareRowOpensAndReplacesThatRowsParagraph) {
    loadModel({"x"});
    vm->setSourceText(QStringLiteral("First line\nsecond line\n\nNext paragraph."));
    vm->setTargetText(QStringLiteral("Birinci satır\nikinci satır\n\nSonraki paragraf."));
    vm->setCompareMode(true);
    // Row 1 of the compare view is the second paragraph, not the verse's second line.
    vm->startAlternatives(1, CompareEngineKey::mlx(kModel));
    // The index counts paragraphs in compare mode too, so the line break inside the first one does
    // not shift it.
    EXPECT_EQ(vm->alternativesSourceParagraph(), "Next paragraph.");
    vm->applyAlternative(QStringLiteral("Yeni paragraf."));
    EXPECT_EQ(vm->targetText(), "Birinci satır\nikinci satır\n\nYeni paragraf.");

    // A paragraph too long for one chunk comes back whole in every column: one row, as in the source.
    QString longParagraph;
    // Grows sentence by sentence to at least 1500 characters. Each sentence ends in a space, which
    // is why the check below compares with the trimmed text.
    for (int n = 1; longParagraph.size() < 1500; ++n)
        longParagraph += QStringLiteral("Sentence number %1 of the long paragraph. ").arg(n);
    vm->setSourceText("Opening.\n\n" + longParagraph + "\n\nThird.\n\nFourth.");
    vm->setTargetText(QStringLiteral("Açılış.\n\nUzun.\n\nÜçüncü.\n\nDördüncü."));
    vm->startAlternatives(1, CompareEngineKey::mlx(kModel));
    EXPECT_EQ(vm->alternativesSourceParagraph(), longParagraph.trimmed());
    // Index 2 reaches "Third." only if the long paragraph took up a single index, however many
    // chunks it is translated in.
    vm->startAlternatives(2, CompareEngineKey::mlx(kModel));
    EXPECT_EQ(vm->alternativesSourceParagraph(), "Third.");
    vm->applyAlternative(QStringLiteral("Üç."));
    EXPECT_EQ(vm->targetText(), "Açılış.\n\nUzun.\n\nÜç.\n\nDördüncü.");
    vm->closeAlternatives();

    // The review counts the same paragraphs: a verse's lines are one.
    vm->setSourceText(QStringLiteral("First line\nsecond line\n\nNext paragraph."));
    vm->setTargetText(QStringLiteral("Birinci satır\nikinci satır\n\nYeni paragraf."));
    vm->setCompareMode(false);
    vm->startAlternatives(0, std::nullopt);
    EXPECT_EQ(vm->alternativesSourceParagraph(), "First line\nsecond line");
    // The replacement has two lines but no blank line, so it takes the place of the whole first
    // paragraph and the second stays where it was.
    vm->applyAlternative(QStringLiteral("1. satır\n2. satır"));
    EXPECT_EQ(vm->targetText(), "1. satır\n2. satır\n\nYeni paragraf.");
}

} // namespace

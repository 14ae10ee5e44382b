// A manuscript as a translator brings it: a Word document of thirty paragraphs, long ones and a
// letter with a line break among them, opened, translated, reviewed, saved and compared paragraph
// for paragraph. LibreOffice is real; the engines translate line for line.
#include "CompareCell.h"
#include "CompareLayout.h"
#include "CompareView.h"
#include "DocumentImport.h"
#include "DocumentTasks.h"
#include "MainWindow.h"
#include "MainWindowSetup.h"
#include "ReviewModel.h"
#include "ReviewToggle.h"
#include "ReviewView.h"
#include "SourcePane.h"
#include "TargetPane.h"
#include "TranslationExport.h"
#include "WorkArea.h"

#include "AwaitTask.h"
#include "DocumentConverter.h"
#include "HttpTestServer.h"
#include "ImportExport.h"
#include "Paragraphs.h"
#include "QStringPrinter.h"
#include "ScriptedApertium.h"

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Thirty paragraphs: three longer than 1,500 characters (one without a sentence end to cut at) and
// a letter whose lines are one paragraph.
QStringList manuscript() {
    QStringList paragraphs;
    for (int n = 1; n <= 30; ++n)
        paragraphs.append(QStringLiteral("Paragraph %1 tells what the sea did that evening.").arg(n));
    paragraphs[0] = QStringLiteral("Chapter One");
    paragraphs[5] =
        QStringLiteral("The boat went on slowly over the calm sea; nobody spoke. ").repeated(30).trimmed();
    paragraphs[8] = QStringLiteral("Dear Ahmet,\nthe boats came home tonight.");
    paragraphs[12] = QStringLiteral("and the waves came in and went out ").repeated(45).trimmed();
    paragraphs[20] =
        QStringLiteral("She wrote the letter again, and again it said too little. ").repeated(28).trimmed();
    return paragraphs;
}

// An Ollama model that answers line for line: "OL " before each paragraph of what it is given.
class LineForLineOllama {
public:
    LineForLineOllama() {
        m_http.server().Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"models":[{"name":"aya:8b","size":5000}]})", "application/json");
        });
        m_http.server().Post("/api/chat", [](const httplib::Request& req, httplib::Response& res) {
            const auto body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            const QString text =
                body["messages"].toArray().at(1).toObject()["content"].toString().section("\n\n", 1);
            const QString answer = "OL " + QString(text).replace("\n\n", "\n\nOL ");
            const auto line = [](const QString& content, bool done) {
                const QJsonObject message{{"role", "assistant"}, {"content", content}};
                return QJsonDocument(QJsonObject{{"message", message}, {"done", done}})
                           .toJson(QJsonDocument::Compact) +
                       "\n";
            };
            res.set_content((line(answer, false) + line({}, true)).toStdString(), "application/x-ndjson");
        });
        m_http.start();
    }
    QUrl url() const { return m_http.url(QString()); }

private:
    HttpTestServer m_http;
};

class ManuscriptTest : public ::testing::Test {
protected:
    ManuscriptTest() {
        QSettings().setValue(QLatin1String(DocumentConverter::kPathSetting),
                             QStringLiteral(TOBRIN_CONVERTER));
        vm.setTargetLang("es");
    }

    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = kConversionBound) {
        return QTest::qWaitFor(condition, int(timeout.count()));
    }
    QString path(const QString& name) const { return m_folder.filePath(name); }

    // Saves the translation through the window's "Save as…", as the user would.
    void saveTranslationAs(ImportExport::ExportFormat format, const QString& file) {
        TranslationExport* exporter = window.targetPane()->translationExport();
        exporter->exportTranslation(format);
        ASSERT_TRUE(exporter->dialog());
        exporter->dialog()->selectFile(file);
        static_cast<QDialog*>(exporter->dialog())->accept();
        ASSERT_TRUE(waitFor([&] { return exporter->tasks()->running().isEmpty() && QFile::exists(file); }));
        EXPECT_EQ(vm.lastError(), std::nullopt);
    }

    // A document's paragraphs as the converter reads them: one a line, U+2028 where a line breaks.
    static QStringList documentParagraphs(const QString& file) {
        QTemporaryDir folder;
        const QString text = folder.filePath("document.txt");
        EXPECT_EQ(awaitTask(DocumentConverter::run(
                      {"-convert", "txt", "-encoding", "UTF-8", "-output", text, file})),
                  std::nullopt);
        QFile read(text);
        EXPECT_TRUE(read.open(QIODevice::ReadOnly));
        return QString::fromUtf8(read.readAll()).split(u'\n');
    }

    ClearedData cleared;
    ScriptedApertium apertium;
    LineForLineOllama ollama;
    MainWindowSetup setup{ollama.url()};
    TranslatorViewModel& vm = setup.vm;
    MainWindow& window = setup.window;

private:
    QTemporaryDir m_folder;
};

TEST_F(ManuscriptTest, ThirtyParagraphsStayThirtyFromWordDocumentToWordDocument) {
    const QStringList paragraphs = manuscript();
    const QString chapter = path("Chapter.docx");
    awaitTask(
        ImportExport::exportDocument(paragraphs.join("\n\n"), chapter, ImportExport::ExportFormat::docx));

    // Opened: the document's paragraphs, one blank line apart; the letter's line break stays one.
    window.sourcePane()->documentImport()->importFile(QUrl::fromLocalFile(chapter));
    ASSERT_TRUE(waitFor([&] { return vm.sourceFilename() == "Chapter.docx"; }));
    EXPECT_EQ(vm.sourceText(), paragraphs.join("\n\n"));
    EXPECT_EQ(vm.sourceLang(), "en");

    // Translated by System Translation, which writes capitals: the same paragraphs, none split.
    vm.setAppleTranslationAvailable(true);
    vm.selectAppleTranslation();
    vm.startTranslation();
    ASSERT_TRUE(waitFor([&] { return !vm.isTranslating(); }));
    EXPECT_EQ(vm.lastError(), std::nullopt);
    QStringList translated;
    for (const QString& paragraph : paragraphs)
        translated.append(paragraph.toUpper());
    EXPECT_EQ(Paragraphs::split(vm.targetText()), translated);

    // Reviewed: one row for each paragraph, its translation beside it.
    window.reviewToggle()->trigger();
    ReviewView* review = window.workArea()->review();
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->model()->rowCount(), 30);
    EXPECT_EQ(review->model()->source(8), paragraphs[8]);
    EXPECT_EQ(review->model()->target(29), translated[29]);
    window.reviewToggle()->trigger();

    // Saved as Word and as RTF: a document paragraph for each, none empty, each as it was written.
    QStringList lines;
    for (const QString& paragraph : translated)
        lines.append(QString(paragraph).replace(u'\n', QChar::LineSeparator));
    for (const auto format : {ImportExport::ExportFormat::docx, ImportExport::ExportFormat::rtf}) {
        const QString file = path("Capítulo." + ImportExport::formatText(format));
        SCOPED_TRACE(file.toStdString());
        saveTranslationAs(format, file);
        EXPECT_EQ(documentParagraphs(file), lines);
    }

    // Compared with an Ollama model that also answers line for line: thirty rows, and the 29th
    // row's paragraph taken into the draft in place of the 29th paragraph alone.
    vm.selectOllamaModel("aya:8b");
    vm.setCompareMode(true);
    ASSERT_TRUE(waitFor([&] { return vm.compareResults().size() == 2; }));
    vm.startTranslation();
    ASSERT_TRUE(waitFor([&] {
        return !vm.isTranslating() && !vm.compareResults().value(CompareEngineKey::ollama()).text.isEmpty();
    }));
    const QStringList column = Paragraphs::split(vm.compareResults().value(CompareEngineKey::ollama()).text);
    ASSERT_EQ(column.size(), 30);
    EXPECT_EQ(QString(column[12]).remove("OL "), paragraphs[12]); // its two pieces' answers, one paragraph
    window.show();
    CompareView* view = window.workArea()->compareLayout()->compareView();
    ASSERT_TRUE(waitFor([&] { return view->rowCount() == 30 && view->cell(28, 1)->useButton(); }, 10s));
    view->cell(28, 1)->useButton()->click();
    QStringList draft = translated;
    draft[28] = "OL " + paragraphs[28];
    EXPECT_EQ(Paragraphs::split(vm.targetText()), draft);
}

} // namespace

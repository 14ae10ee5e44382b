/*
 * Checks reading and exporting documents through ImportExport, first against shell scripts that
 * play the converter and later against the real converter and LibreOffice. The fixture gives a
 * test its own home and its own TMPDIR, and chooses the converter by writing its path to the
 * preferences. Calls are coroutines, which awaitTask drives on the event loop and whose exceptions
 * it rethrows into the test. Tests then compare the text and detected language, the arguments the
 * script recorded, the error wording, and what was left in the temporary and documents folders.
 */
#include "ImportExport.h"

#include "AwaitTask.h"
#include "DocumentConverter.h"
#include "ScriptedProgram.h"
#include "TemporaryHome.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using ImportExport::ExportFormat;
using ImportExport::ImportExportError;

// Stands in for the converter: records its arguments one per line in "arguments" beside itself,
// finds the -output path ($out) and the source ($src, the last argument), then runs the commands.
QByteArray converterScript(const QByteArray& then) {
    // The arguments are recorded before the second loop, because that loop shifts them away. With
    // "-convert txt -output /a/b.txt /c/d.docx" it sets out to /a/b.txt, while src is overwritten
    // on each turn and ends as /c/d.docx.
    return "dir=$(dirname \"$0\")\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/arguments\"\n"
           "while [ $# -gt 0 ]; do [ \"$1\" = -output ] && out=$2; src=$1; shift; done\n" +
           then;
}

// A file of the Pages '09 format: a zip archive (stored, not compressed) holding index.xml.
QByteArray pagesDocument(const QStringList& paragraphs) {
    // Unlike the paragraphs, this frame goes in unescaped, so it has to be well-formed XML as it
    // stands.
    QByteArray xml =
        "<?xml version=\"1.0\"?>\n<sl:document xmlns:sf=\"http://developer.apple.com/namespaces/sf\" "
        "xmlns:sl=\"http://developer.apple.com/namespaces/sl\" sl:version=\"92008102400\">"
        "<sf:text-storage sf:kind=\"body\"><sf:text-body><sf:section><sf:layout>";
    // Escaping keeps a paragraph's own markup characters as text: "<a> & b" is stored as
    // "&lt;a&gt; &amp; b" and must come back unescaped when the document is read.
    for (const QString& paragraph : paragraphs)
        xml += "<sf:p>" + paragraph.toHtmlEscaped().toUtf8() + "</sf:p>";
    xml += "</sf:layout></sf:section></sf:text-body></sf:text-storage></sl:document>\n";

    // The zip headers carry a CRC-32 of the contents, worked out here bit by bit: start with all
    // ones, fold in the bytes, invert at the end. It has to be taken after the last change to xml,
    // or a reader that checks it will reject the entry.
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : xml) {
        // Where char is signed, a byte such as 0xCE from Greek text would widen to 0xFFFFFFCE and
        // disturb the upper 24 bits; the cast keeps it to 8.
        crc ^= static_cast<quint8>(byte);
        // The mask avoids a branch: 0 - 1 wraps to all ones and lets the polynomial through, while
        // 0 - 0 leaves it out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    crc = ~crc;
    const QByteArray name = "index.xml";
    QByteArray zip;
    // Zip numbers are little-endian whatever the machine: put(0x04034b50, 4) appends 50 4B 03 04,
    // which begins with the letters PK.
    const auto put = [&zip](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            zip.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    // These 26 bytes are the same in the local header and in the central directory, so both are
    // written from here. The two sizes are equal because the entry is stored uncompressed. The
    // 0x21 packs day 1 and month 1, since zero is valid for neither.
    const auto entryHeader = [&] {
        put(20, 2), put(0, 2), put(0, 2), put(0, 2), put(0x21, 2); // version, flags, stored, time, date
        put(crc, 4), put(xml.size(), 4), put(xml.size(), 4), put(name.size(), 2), put(0, 2);
    };
    // The comma operator runs these strictly from left to right, which is the byte order the
    // format needs: signature, header, name, contents.
    put(0x04034b50, 4), entryHeader(), zip += name, zip += xml;
    // The offset of the central directory, taken before anything of it is written: 4 + 26 + 9
    // bytes of local header and name, plus the XML.
    const int directory = zip.size();
    // The directory entry has a second version field before the shared part and, after it, comment
    // length, disk number, attributes and the offset of the local header. That offset is 0 because
    // the single entry starts the archive.
    put(0x02014b50, 4), put(20, 2), entryHeader(), put(0, 2), put(0, 2), put(0, 2), put(0, 4), put(0, 4);
    zip += name;
    // Must be measured before the end record is appended: 46 bytes of entry and 9 of name make 55.
    const int directorySize = zip.size() - directory;
    // Readers find the directory through this closing record, which counts one entry on this disk
    // and one in total, then gives the directory's size and offset. The last two bytes say that no
    // archive comment follows.
    put(0x06054b50, 4), put(0, 2), put(0, 2), put(1, 2), put(1, 2), put(directorySize, 4), put(directory, 4);
    put(0, 2);
    return zip;
}

// Adds a private TMPDIR and a choice of converter to the temporary home. The real converter is set
// for each test; one that needs a scripted converter replaces it through scriptedConverter.
class ImportExportTest : public TemporaryHome {
protected:
    // The base class comes first: it points QSettings at the temporary home, and useConverter
    // would otherwise write into the preferences of whoever runs the tests.
    void SetUp() override {
        TemporaryHome::SetUp();
        m_savedTemp = qgetenv("TMPDIR");
        // The folder has to exist before TMPDIR names it, because temporary files are created
        // inside it and the folder itself is not made on demand.
        ASSERT_TRUE(QDir().mkpath(path("tmp")));
        qputenv("TMPDIR", QFile::encodeName(path("tmp")));
        useConverter(QStringLiteral(TOBRIN_CONVERTER));
    }
    void TearDown() override {
        qputenv("TMPDIR", m_savedTemp);
        TemporaryHome::TearDown();
    }

    // Takes effect through the preferences, so the code under test finds the program the way the
    // application would. A later call replaces the earlier choice.
    static void useConverter(const QString& program) {
        QSettings().setValue(QLatin1String(DocumentConverter::kPathSetting), program);
    }
    // Made outside the temporary folder that the calls must leave empty.
    std::unique_ptr<ScriptedProgram> scriptedConverter(const QByteArray& script) const {
        // ScriptedProgram makes its folder wherever TMPDIR points at that moment, so the variable
        // is switched back just for its construction. Otherwise the script's folder would show up
        // in temporaryFiles() and fail the checks for leftovers.
        qputenv("TMPDIR", m_savedTemp);
        auto program = std::make_unique<ScriptedProgram>(script);
        qputenv("TMPDIR", QFile::encodeName(path("tmp")));
        useConverter(program->path());
        // The caller must hold on to the result for as long as the converter may run: destroying
        // it deletes the script and the files recorded beside it.
        return program;
    }

    // Nothing of any call may stay in the temporary folder.
    QStringList temporaryFiles() const {
        // Hidden entries are included so that a leftover with a leading dot is noticed too.
        return QDir(path("tmp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Shows stray partial files beside the user's documents. QDir sorts by name by default, so the
    // result can be compared with a fixed list.
    QStringList documentsFolder() const {
        return QDir(path("docs")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Turns the outcome of a task into one string to compare. A task that succeeds gives a text no
    // error has, so a missing failure shows up as a mismatch instead of passing unnoticed.
    static QString failureOf(QCoro::Task<> task) {
        try {
            awaitTask(std::move(task));
        } catch (const std::exception& error) {
            return describeError(error);
        }
        return QStringLiteral("(no failure)");
    }
    // Drops the document so that failureOf, which takes tasks without a result, can run a read.
    // The name is taken by value because the coroutine's frame must own it across suspensions.
    static QCoro::Task<> reading(QString file) { co_await ImportExport::readFile(std::move(file)); }

    // A document written by LibreOffice itself, in a format our converter never writes.
    QString officeDocument(const QString& text, const QString& name, const QString& filter) {
        // The text filter named below makes a paragraph of each line, so a single line feed here
        // becomes a paragraph break in the document.
        writeFile("office/source.txt", text.toUtf8());
        EXPECT_TRUE(QDir().mkpath(path("docs")));
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        QProcess office;
        // A profile of its own keeps this run apart from the user's settings and from a
        // LibreOffice that is already open, whose lock on a shared profile could get in the way.
        office.start(soffice,
                     {"-env:UserInstallation=" + QUrl::fromLocalFile(path("office/profile")).toString(),
                      "--headless", "--infilter=Text (encoded):UTF8,LF,,,", "--convert-to", filter,
                      "--outdir", path("office/out"), path("office/source.txt")});
        EXPECT_TRUE(office.waitForFinished(120000));
        // LibreOffice names its output after the source, so "novel.doc" first appears as
        // office/out/source.doc and is then renamed.
        const QString made = path("office/out/source." + QFileInfo(name).suffix());
        EXPECT_TRUE(QFile::rename(made, path("docs/" + name))) << made.toStdString();
        return path("docs/" + name);
    }

private:
    // TMPDIR as it was before the test, needed by scriptedConverter during the test and by
    // TearDown after it.
    QByteArray m_savedTemp;
};

TEST_F(ImportExportTest, FormatsAreTheirExactTexts) {
    QStringList texts;
    for (const ExportFormat format : ImportExport::exportFormats()) {
        texts.append(ImportExport::formatText(format));
        // Checks the way back as well: the text made from a format has to lead to that same
        // format.
        EXPECT_EQ(ImportExport::exportFormat(texts.last()), format);
    }
    // Order counts in this comparison, so a format added or moved in exportFormats() has to be
    // changed here too.
    EXPECT_EQ(texts, (QStringList{"txt", "md", "docx", "rtf", "html", "pages"}));
    // Matching is exact: capitals, a leading space and the empty text are refused. So is "doc",
    // although such files can be read.
    for (const char* text : {"TXT", "doc", "", " md", "pdf"})
        EXPECT_EQ(ImportExport::exportFormat(text), std::nullopt) << text;
}

TEST_F(ImportExportTest, TextAndMarkdownAreReadAsTheyAreWithTheirLanguage) {
    // The capital extension is deliberate: reading ignores case here, while exportFormat refuses
    // "TXT".
    writeFile("docs/Notes.TXT", "Στη δροσιά του απογεύματος, κοιτούσαμε τη θάλασσα με τη γάτα μου.\n");
    writeFile("docs/draft.md", "# Başlık\n\nAkşam serinliğinde, kedimle birlikte denize bakıyorduk.");
    writeFile("docs/empty.txt", "");
    const struct {
        const char* file;
        const char* text;
        // An empty file is not an error: it gives empty text and no language at all, rather than a
        // default one.
        std::optional<QString> language;
    } cases[] = {
        {"docs/Notes.TXT", "Στη δροσιά του απογεύματος, κοιτούσαμε τη θάλασσα με τη γάτα μου.\n", "el"},
        {"docs/draft.md", "# Başlık\n\nAkşam serinliğinde, kedimle birlikte denize bakıyorduk.", "tr"},
        {"docs/empty.txt", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const ImportExport::Document document = awaitTask(ImportExport::readFile(path(c.file)));
        EXPECT_EQ(document.text, QString::fromUtf8(c.text)) << c.file;
        EXPECT_EQ(document.language, c.language) << c.file;
    }
}

TEST_F(ImportExportTest, UnreadableFilesFailClearly) {
    // 0xE9 announces a three-byte sequence in UTF-8, but a space follows, so the bytes cannot be
    // decoded.
    writeFile("docs/latin1.txt", "Caf\xe9 cr\xe8me");
    writeFile("docs/README", "text");
    writeFile("docs/scan.pdf", "%PDF");
    // Just the last suffix decides the format, so the message must speak of .gz and not of
    // .tar.gz.
    writeFile("docs/archive.tar.gz", "x");
    // Neither read to its end nor waited on: a FIFO nobody writes, an endless device, a folder.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("docs/fifo.txt")).constData(), 0600), 0);
    // The second FIFO has a converter format, so that path must refuse it as well, before a
    // program is started that would block on opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("docs/fifo.docx")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", path("docs/zero.md")));
    ASSERT_TRUE(QDir().mkpath(path("docs/folder.txt")));
    // Sparse: the size is what counts, not the bytes on disk.
    for (const auto& [name, size] : {std::pair{"docs/huge.txt", qint64(100'000'000)},
                                     std::pair{"docs/huge.odt", qint64(70'000'000)}}) {
        QFile huge(path(name));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(size));
    }
    // Exactly 64,000,000 bytes, the largest size still accepted. Megabytes are decimal here, as
    // "100 MB" for 100,000,000 bytes shows.
    writeFile("docs/cap.txt", QByteArray(64'000'000, 'a'));
    const struct {
        const char* file;
        // Empty when a DescribedError without a kind is expected; the description is then matched
        // as a part of the message, not as the whole.
        std::optional<ImportExportError::Kind> kind;
        const char* description;
    } cases[] = {
        {"docs/README", ImportExportError::Kind::unsupported, "Unsupported file format: ."},
        {"docs/scan.pdf", ImportExportError::Kind::unsupported, "Unsupported file format: .pdf"},
        {"docs/archive.tar.gz", ImportExportError::Kind::unsupported, "Unsupported file format: .gz"},
        {"docs/latin1.txt", std::nullopt, "is not UTF-8 text"},
        {"docs/missing.md", std::nullopt, "Could not read"},
        {"docs/fifo.txt", std::nullopt, "“fifo.txt” is not a regular file."},
        {"docs/fifo.docx", std::nullopt, "“fifo.docx” is not a regular file."},
        {"docs/zero.md", std::nullopt, "“zero.md” is not a regular file."},
        {"docs/folder.txt", std::nullopt, "“folder.txt” is not a regular file."},
        {"docs/huge.txt", std::nullopt, "“huge.txt” is 100 MB: Tobrin opens documents of up to 64 MB."},
        {"docs/huge.odt", std::nullopt, "“huge.odt” is 70 MB: Tobrin opens documents of up to 64 MB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            awaitTask(ImportExport::readFile(path(c.file)));
            ADD_FAILURE() << "read";
        } catch (const ImportExportError& error) {
            // Comparing with the optional also fails a row that expects no kind, so an
            // ImportExportError cannot slip through where a plain DescribedError is due.
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.description(), c.description);
        } catch (const DescribedError& error) {
            EXPECT_FALSE(c.kind);
            EXPECT_TRUE(error.description().contains(c.description)) << error.description().toStdString();
        }
    }
    // Completes the limit from the other side: a file exactly at the cap is read in full.
    EXPECT_EQ(awaitTask(ImportExport::readFile(path("docs/cap.txt"))).text.size(), 64'000'000);
}

TEST_F(ImportExportTest, TheConverterGetsExactlyTextutilsArgumentsWithAbsolutePaths) {
    const auto converter = scriptedConverter(
        converterScript("printf 'In the cool of the evening, we watched the sea.' > \"$out\"\n"
                        "stat -c %a \"$(dirname \"$out\")\" > \"$dir/mode\"\n"));
    writeFile("docs/-o.docx", "a Word document");
    // A name that looks like an option reaches the converter as an absolute path.
    const QString current = QDir::currentPath();
    QDir::setCurrent(path("docs"));
    const ImportExport::Document document = awaitTask(ImportExport::readFile("-o.docx"));
    // The current folder belongs to the whole process, so it is put back before the first ASSERT,
    // which could leave the test early.
    QDir::setCurrent(current);

    EXPECT_EQ(document.text, "In the cool of the evening, we watched the sea.");
    EXPECT_EQ(document.language, "en");
    QFile recorded(converter->filePath("arguments"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QStringList arguments = QString::fromUtf8(recorded.readAll()).split('\n', Qt::SkipEmptyParts);
    // Five fixed options, then the output path and the source. A change in number would make the
    // indexes below point at the wrong argument.
    ASSERT_EQ(arguments.size(), 7);
    EXPECT_EQ(arguments.first(6 - 1), (QStringList{"-convert", "txt", "-encoding", "UTF-8", "-output"}));
    // The temporary path is escaped because it may hold characters with a meaning in a pattern.
    // Anchoring makes the whole argument match: a folder named tobrin- and something, then a file
    // name of 36 hexadecimal digits and hyphens.
    EXPECT_TRUE(
        QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(path("tmp")) +
                                                               "/tobrin-\\w+/[0-9A-F-]{36}\\.txt"))
            .match(arguments[5])
            .hasMatch())
        << arguments[5].toStdString();
    EXPECT_EQ(arguments[6], path("docs/-o.docx"));
    // The user's text passes through a folder no other user can read.
    QFile mode(converter->filePath("mode"));
    ASSERT_TRUE(mode.open(QIODevice::ReadOnly));
    EXPECT_EQ(mode.readAll().trimmed(), "700");
    EXPECT_EQ(temporaryFiles(), QStringList());
}

TEST_F(ImportExportTest, ExportWritesTextDirectlyAndPassesEachFormatToTheConverter) {
    // Copying the source to the output makes the exported file show exactly what text the
    // converter was given.
    const auto converter = scriptedConverter(converterScript("cp \"$src\" \"$out\"\n"));
    ASSERT_TRUE(QDir().mkpath(path("docs")));
    // Holds both kinds of break: the run of three line feeds must become one paragraph break, and
    // the single one a line break within its paragraph.
    const QString text = QStringLiteral("Çeviri — ترجمة\n\n\n翻訳\nikinci satır");
    // The converter reads text as textutil does: a line per paragraph, U+2028 where a line breaks.
    const QByteArray documentText = QStringLiteral("Çeviri — ترجمة\n翻訳\u2028ikinci satır").toUtf8();
    for (const ExportFormat format :
         {ExportFormat::txt, ExportFormat::md, ExportFormat::docx, ExportFormat::rtf, ExportFormat::html}) {
        // A name of 235 bytes: long, but one the file system takes.
        const QString extension = ImportExport::formatText(format);
        // For docx this is 230 letters, a dot and 4 more, 235 in all. Where names end at 255
        // bytes, a working file beside it whose name added more than 20 would fail.
        const QString name = QString(234 - extension.size(), 'n') + "." + extension;
        SCOPED_TRACE(name.toStdString());
        writeFile("docs/" + name, "an older file");
        // Clears the record of the round before, so that its presence or absence speaks for this
        // format alone.
        QFile::remove(converter->filePath("arguments"));
        awaitTask(ImportExport::exportDocument(text, path("docs/" + name), format));

        QFile recorded(converter->filePath("arguments"));
        // Plain text and Markdown keep their line feeds untouched and must not start the
        // converter, which the missing record proves.
        if (format == ExportFormat::txt || format == ExportFormat::md) {
            EXPECT_EQ(readFile("docs/" + name), text.toUtf8());
            EXPECT_FALSE(recorded.exists());
            continue;
        }
        EXPECT_EQ(readFile("docs/" + name), documentText);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        const QStringList arguments = QString::fromUtf8(recorded.readAll()).split('\n', Qt::SkipEmptyParts);
        // Seven options, then the output and the source; an export also names the encoding of its
        // input, hence two more than an import.
        ASSERT_EQ(arguments.size(), 9);
        EXPECT_EQ(arguments.first(7),
                  (QStringList{"-convert", ImportExport::formatText(format), "-inputencoding", "UTF-8",
                               "-encoding", "UTF-8", "-output"}));
        // Beside the destination, so that the finished file only has to be renamed into place.
        EXPECT_EQ(QFileInfo(arguments[7]).path(), path("docs"));
        EXPECT_TRUE(arguments[8].startsWith(path("tmp") + "/tobrin-")) << arguments[8].toStdString();
    }
    awaitTask(ImportExport::exportDocument({}, path("docs/empty.txt"), ExportFormat::txt));
    // Needed beside the next check, because readFile in the fixture returns empty bytes for a
    // missing file too.
    EXPECT_TRUE(exists("docs/empty.txt"));
    EXPECT_EQ(readFile("docs/empty.txt"), QByteArray());
    EXPECT_EQ(temporaryFiles(), QStringList());
}

TEST_F(ImportExportTest, AFailedConversionKeepsTheFileItWasToReplaceAndLeavesNothingBehind) {
    // The message comes from the converter's standard error when that holds readable text,
    // including its line feed. Bytes that are not UTF-8 give "Unknown error", and silence or mere
    // white space falls back to the exit code or signal. The first script also leaves half a file
    // at the output path, which must not survive.
    const struct {
        QByteArray script;
        QString description;
    } cases[] = {
        {"printf 'half a document' > \"$out\"; printf 'Disk full\\n' >&2; exit 3\n",
         "File conversion failed: Disk full\n"},
        {"exit 1\n", "File conversion failed: The document converter stopped with exit code 1."},
        {"printf '\\377\\376' >&2; exit 1\n", "File conversion failed: Unknown error"},
        {"kill -9 $$\n", "File conversion failed: The document converter was stopped by signal 9 (Killed)."},
        {"printf ' \\n' >&2; kill -TERM $$\n",
         "File conversion failed: The document converter was stopped by signal 15 (Terminated)."},
    };
    writeFile("docs/chapter.docx", "the user's own document");
    writeFile("docs/chapter.rtf", "{\\rtf1 keep me}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        // A new script for each case; the one before is deleted with its folder at the end of its
        // round.
        const auto converter = scriptedConverter(converterScript(c.script));
        EXPECT_EQ(failureOf(ImportExport::exportDocument("new text", path("docs/chapter.docx"),
                                                         ExportFormat::docx)),
                  c.description);
        // The old contents must still be there, which would not hold if the converter wrote
        // straight to the destination.
        EXPECT_EQ(readFile("docs/chapter.docx"), "the user's own document");
        // Reading goes through the same converter and has to report the failure in the same words.
        EXPECT_EQ(failureOf(reading(path("docs/chapter.rtf"))), c.description);
        EXPECT_EQ(documentsFolder(), (QStringList{"chapter.docx", "chapter.rtf"}));
        EXPECT_EQ(temporaryFiles(), QStringList());
    }

    // A program that cannot be started is a failure of its own kind, separate from one that ran
    // and stopped. Just the start of the message is compared.
    useConverter(path("no-such-converter"));
    const QString failure = failureOf(reading(path("docs/chapter.rtf")));
    EXPECT_TRUE(failure.startsWith("Could not start the document converter")) << failure.toStdString();
    EXPECT_EQ(temporaryFiles(), QStringList());
}

TEST_F(ImportExportTest, PagesDocumentsCannotBeWrittenHere) {
    // This script would report success, so the failure below has to come from the export itself
    // and not from the converter.
    const auto converter = scriptedConverter(converterScript("exit 0\n"));
    try {
        awaitTask(ImportExport::exportDocument("text", path("docs/translation.pages"), ExportFormat::pages));
        ADD_FAILURE() << "exported";
    } catch (const ImportExportError& error) {
        EXPECT_EQ(error.kind(), ImportExportError::Kind::pagesMissing);
        EXPECT_EQ(error.description(),
                  "Pages is not installed. Save as .docx instead — Pages opens .docx natively.");
    }
    // The refusal has to come before any work: no destination folder made, no converter run, no
    // temporary file.
    EXPECT_FALSE(exists("docs"));
    EXPECT_FALSE(QFile::exists(converter->filePath("arguments")));
    EXPECT_EQ(temporaryFiles(), QStringList());
}

// With the real converter and LibreOffice from here on.

TEST_F(ImportExportTest, ExportedDocumentsComeBackWithTheSameTextAndLanguage) {
    // The texts differ in script and direction, and the first also holds a tab, typographic marks
    // and a single line feed, which has to return as a line break and not as a new paragraph.
    // Markdown is written and read without the converter.
    const struct {
        ExportFormat format;
        const char* text;
        const char* language;
    } cases[] = {
        {ExportFormat::docx,
         "Στη δροσιά του απογεύματος, κοιτούσαμε τη θάλασσα με τη γάτα μου.\n\nΔεύτερη παράγραφος: "
         "«εισαγωγικά», "
         "αριθμοί 1–2,\tκαι ένα tab.\nΜια γραμμή ακόμα.",
         "el"},
        {ExportFormat::rtf,
         "في برودة المساء، كنا نتأمل البحر مع قطتي.\n\nوكانت الأمواج تهمس بهدوء على الشاطئ الرملي الطويل.",
         "ar"},
        {ExportFormat::html,
         "夕暮れの涼しさの中で、私たちは猫と一緒に海を眺めていた。\n\n波の音が静かに響いていた。", "ja"},
        {ExportFormat::md,
         "# Chapter\n\n*In the cool of the evening*, we watched the sea together with my cat.", "en"},
    };
    for (const auto& c : cases) {
        const QString file = path("docs/translation." + ImportExport::formatText(c.format));
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(QDir().mkpath(path("docs")));
        awaitTask(ImportExport::exportDocument(QString::fromUtf8(c.text), file, c.format));
        const ImportExport::Document document = awaitTask(ImportExport::readFile(file));
        EXPECT_EQ(document.text, QString::fromUtf8(c.text));
        EXPECT_EQ(document.language, c.language);
    }
    EXPECT_EQ(temporaryFiles(), QStringList());
}

TEST_F(ImportExportTest, OfficeDocumentsAndWebPagesAreReadWhole) {
    const QString japanese = QStringLiteral(
        "夕暮れの涼しさの中で、私たちは猫と一緒に海を眺めていた。\n\n波の音が静かに響いていた。");
    // Each line a paragraph of the document; each a paragraph of the text.
    const QString turkishLines =
        QStringLiteral("Akşam serinliğinde, kedimle birlikte denize bakıyorduk.\nDalgalar sessizdi.");
    const QString turkish =
        QStringLiteral("Akşam serinliğinde, kedimle birlikte denize bakıyorduk.\n\nDalgalar sessizdi.");
    // Paragraphs as a web page holds them, a line feed after each tag; a line break stays one, and
    // an empty paragraph holds nothing to translate.
    writeFile("docs/deniz.html",
              "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Deniz</title></head>\n<body>\n"
              "<p>Akşam serinliğinde, kedimle birlikte denize bakıyorduk.</p>\n<p>&nbsp;</p>\n"
              "<p>Dalgalar<br>sessizdi.</p>\n</body>\n</html>\n");
    // The first two documents are made by LibreOffice while this table is built. The Japanese text
    // has an empty line, which becomes an empty paragraph and is dropped on reading, so it comes
    // back unchanged. The Turkish text has a single line feed, which comes back as two. The title
    // of the web page must not appear in its text.
    const struct {
        QString file;
        QString text;
        const char* language;
    } cases[] = {
        {officeDocument(japanese, "novel.doc", "doc:MS Word 97"), japanese, "ja"},
        {officeDocument(turkishLines, "öykü.odt", "odt:writer8"), turkish, "tr"},
        {path("docs/deniz.html"),
         QStringLiteral("Akşam serinliğinde, kedimle birlikte denize bakıyorduk.\n\nDalgalar\nsessizdi."), "tr"},
    };
    for (const auto& c : cases) {
        const ImportExport::Document document = awaitTask(ImportExport::readFile(c.file));
        EXPECT_EQ(document.text, c.text) << c.file.toStdString();
        EXPECT_EQ(document.language, c.language) << c.file.toStdString();
    }
}

TEST_F(ImportExportTest, APagesDocumentIsReadThroughLibreOffice) {
    // The second paragraph holds <, > and &, so a reader that skipped unescaping, or took them for
    // tags, would return a different text.
    writeFile("docs/Letter.pages", pagesDocument({"Στη δροσιά του απογεύματος, κοιτούσαμε τη θάλασσα.",
                                                  "Η γάτα μου κοιμόταν <ήσυχα> & ζεστά."}));
    const ImportExport::Document document = awaitTask(ImportExport::readFile(path("docs/Letter.pages")));
    EXPECT_EQ(document.text,
              "Στη δροσιά του απογεύματος, κοιτούσαμε τη θάλασσα.\n\nΗ γάτα μου κοιμόταν <ήσυχα> & ζεστά.");
    EXPECT_EQ(document.language, "el");
}

TEST_F(ImportExportTest, ADamagedDocumentIsAConversionFailureNotGarbage) {
    // The letters PK open a zip archive, but here they come after 4000 control bytes, so the
    // contents are no Word document despite the extension.
    writeFile("docs/broken.docx", QByteArray(4000, '\x07') + "PK not really a zip");
    const QString failure = failureOf(reading(path("docs/broken.docx")));
    // The line feed at the end belongs to the converter's own message, which is passed on
    // unchanged.
    EXPECT_EQ(failure, "File conversion failed: LibreOffice could not read “broken.docx”.\n");
    EXPECT_EQ(temporaryFiles(), QStringList());
}

} // namespace

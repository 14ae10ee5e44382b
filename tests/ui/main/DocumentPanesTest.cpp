/*
 * Exercises how documents pass through the two panes of the main window: files come in by the open
 * dialog, a drop or a direct call, and translations go out through the save dialog. The view model
 * from the base fixture is the meeting point: imports are checked by the text, language and file
 * name that arrive in it, exports by the bytes on disk. Both finish some time after they start, so
 * a test starts one, waits for a result and then checks the rest. Conversions run the program
 * named in the settings, which some tests replace with a shell script before starting the work.
 */
#include "ActivityIndicator.h"
#include "AppCommands.h"
#include "DocumentImport.h"
#include "DocumentTasks.h"
#include "FileDropTextEditor.h"
#include "LanguagePicker.h"
#include "MainWindow.h"
#include "ShortcutHints.h"
#include "SourcePane.h"
#include "TargetPane.h"
#include "TranslationExport.h"
#include "UpdaterController.h"
#include "ViewModelFixture.h"

#include "AwaitTask.h"
#include "DocumentConverter.h"
#include "ErrorAlert.h"
#include "ImportExport.h"
#include "ScriptedProgram.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Members are built before the constructor body runs, so the window already exists when the
// language pair and the converter are set. Each test begins with English to Turkish.
class DocumentPanesTest : public ViewModelTest {
protected:
    DocumentPanesTest() {
        vm.setSourceLang("en");
        vm.setTargetLang("tr");
        useConverter(QStringLiteral(TOBRIN_CONVERTER));
    }

    // The path goes into the application's settings, not into an object, so it could outlast the
    // test that set it. The fixture's constructor writes it again each time, which keeps one
    // test's script out of the next.
    static void useConverter(const QString& program) {
        QSettings().setValue(QLatin1String(DocumentConverter::kPathSetting), program);
    }
    // Runs the event loop while polling, so queued results can reach the widgets, and gives up
    // after kConversionBound, converted to milliseconds for Qt. False means the bound passed,
    // hence the ASSERT_TRUE where the following lines need the result.
    static bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, int(std::chrono::milliseconds(kConversionBound).count()));
    }

    QString path(const QString& name) const { return m_folder.filePath(name); }
    // Returns the full path, ready for an import. The file is closed when the local object goes
    // out of scope, so the bytes are written before the caller uses the path. EXPECT and not
    // ASSERT, because a fatal assertion needs a function returning void.
    QString file(const QString& name, const QByteArray& bytes) {
        QFile out(path(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }
    // A missing file gives the same empty array as an empty one, so a test can poll for a size
    // above zero while an export has yet to write its file.
    QByteArray contents(const QString& name) {
        QFile in(m_folder.filePath(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Picks the file in the open dialog, as the user would.
    static void choose(QFileDialog* dialog, const QString& path) {
        // A fatal assertion leaves only this helper; the calling test carries on with its next
        // line.
        ASSERT_TRUE(dialog);
        dialog->setOption(QFileDialog::DontConfirmOverwrite); // the replacement was confirmed
        dialog->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // cast still runs the file dialog's own handling.
        static_cast<QDialog*>(dialog)->accept(); // as the dialog's own button does
    }

    // Sends the enter and the drop straight to the viewport, where a scroll area receives them.
    // sendEvent returns only after handling, so the mime data can live on the stack, but the
    // import may still be running afterwards and callers have to wait for it.
    void dropOnSource(const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(source->editor()->viewport(), &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(source->editor()->viewport(), &drop);
    }

    UpdaterController updater{{}, QVersionNumber(0, 1)};
    // The order of declaration matters from here on: the panes are taken from the window, and the
    // import and export objects from the panes, so each pointer must come after its source.
    MainWindow window{&vm, &fontSize};
    AppCommands* commands = new AppCommands(&window, &vm, &fontSize, &updater);
    SourcePane* source = window.sourcePane();
    TargetPane* target = window.targetPane();
    DocumentImport* import = source->documentImport();
    TranslationExport* exporter = target->translationExport();

private:
    QTemporaryDir m_folder;
};

TEST_F(DocumentPanesTest, ChooseFileImportsAndShowsTheNameAndThePill) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Qt matches shortcuts against the active window, so without the wait above the key press
    // could go nowhere.
    QTest::keyClick(source->editor(), Qt::Key_O, Qt::ControlModifier);
    QFileDialog* dialog = import->dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(),
              QStringList{"Documents (*.txt *.rtf *.html *.htm *.docx *.doc *.odt *.pages *.md)"});

    const QString path =
        file("Κεφάλαιο ένα.txt", "Στη δροσιά του απογεύματος, κοιτούσαμε τη θάλασσα με τη γάτα μου.");
    choose(dialog, path);
    // The pair began as English to Turkish, so "el" here shows that the language was detected from
    // the imported text.
    ASSERT_TRUE(waitFor([&] { return vm.sourceLang() == "el"; }));
    EXPECT_EQ(vm.sourceText(), "Στη δροσιά του απογεύματος, κοιτούσαμε τη θάλασσα με τη γάτα μου.");
    EXPECT_FALSE(source->filenameLabel()->isHidden());
    EXPECT_EQ(source->filenameLabel()->text(), "Κεφάλαιο ένα.txt");
    EXPECT_FALSE(source->pill()->isHidden());
    EXPECT_EQ(source->pill()->text(), "detected: Ελληνικά");
    EXPECT_TRUE(waitFor([&] { return !import->dialog(); }));

    // The pill goes when the view model lets it go; a long name is shortened, not the header widened.
    vm.setDetectedSourceLangPill(std::nullopt);
    EXPECT_TRUE(source->pill()->isHidden());
    // 200 letters and ".docx" make 205 characters: the label must show fewer than 100, while the
    // tooltip keeps all 205.
    vm.setSourceFilename(QString(200, QChar(u'x')) + ".docx");
    EXPECT_LT(source->filenameLabel()->text().size(), 100);
    EXPECT_EQ(source->filenameLabel()->toolTip().size(), 205);
}

// Typed or imported, a text in the target's language turns the pair round; no picker is left blank.
TEST_F(DocumentPanesTest, ATextInTheTargetsLanguageTurnsThePairRound) {
    const QString spanish = "En la tarde fresca mirabamos el mar con mi gato y mi perro.";
    const std::function<void()> ways[] = {
        [&] { import->importFile(QUrl::fromLocalFile(file("capítulo.txt", spanish.toUtf8()))); },
        [&] {
            source->editor()->setFocus();
            QTest::keyClicks(source->editor(), spanish);
        },
    };
    // Both ways run on the same view model. Without clearing the text, the typed sentence would
    // join the imported one; without going back to "en", the wait below would pass at once on the
    // previous round's result.
    for (const auto& enter : ways) {
        vm.setSourceText({});
        vm.setSourceLang("en");
        vm.setTargetLang("es");
        enter();
        ASSERT_TRUE(waitFor([&] { return vm.sourceLang() == "es"; }));
        EXPECT_EQ(vm.sourceText(), spanish);
        EXPECT_EQ(vm.targetLang(), "en");
        EXPECT_EQ(source->picker()->comboBox()->currentText(), "Español");
        EXPECT_EQ(target->picker()->comboBox()->currentText(), "English");
        EXPECT_FALSE(source->pill()->isHidden());
        EXPECT_EQ(source->pill()->text(), "detected: Español \u00B7 target now English");
    }
}

TEST_F(DocumentPanesTest, ADroppedFileIsImportedAndAFailureShowsTheError) {
    vm.setSourceText("Earlier text");
    dropOnSource(file("notes.md", "# Notes\n\nIn the cool of the evening, we watched the sea."));
    ASSERT_TRUE(waitFor([&] { return vm.sourceFilename() == "notes.md"; }));
    EXPECT_EQ(vm.sourceText(), "# Notes\n\nIn the cool of the evening, we watched the sea.");

    window.show();
    // The text and name checked below are those of the earlier import: a failed import must
    // replace neither.
    dropOnSource(file("scan.pdf", "%PDF"));
    ASSERT_TRUE(waitFor([&] { return vm.lastError().has_value(); }));
    EXPECT_EQ(vm.lastError(), "Unsupported file format: .pdf");
    EXPECT_TRUE(window.errorAlert()->box()->isVisible());
    EXPECT_EQ(vm.sourceText(), "# Notes\n\nIn the cool of the evening, we watched the sea.");
    EXPECT_EQ(vm.sourceFilename(), "notes.md");
}

TEST_F(DocumentPanesTest, ImportsAndExportsShowThatTheyAreWorking) {
    // The converter waits for a sign from the test, so the work can be seen while it runs.
    ScriptedProgram converter("dir=$(dirname \"$0\")\nwhile [ ! -f \"$dir/go\" ]; do sleep 0.05; done\n"
                              "while [ $# -gt 1 ]; do [ \"$1\" = -output ] && out=$2; shift; done\n"
                              "printf 'Merhaba' > \"$out\"\n");
    // Every 0.05 s the script looks for a file "go" beside itself. Then it takes the argument
    // after -output as its target and writes "Merhaba" there, whatever the input holds, so the
    // single byte "x" is enough for a Word document.
    useConverter(converter.path());
    import->importFile(QUrl::fromLocalFile(file("letter.docx", "x")));
    ASSERT_TRUE(waitFor([&] { return !source->importIndicator()->isHidden(); }));
    EXPECT_EQ(source->importIndicator()->text(), "Importing “letter.docx”…");

    // The import is still held up by the script at this point, so the export runs alongside it and
    // each pane has to show its own indicator.
    vm.setTargetText("Akşam serinliğinde");
    exporter->exportTranslation(ImportExport::ExportFormat::rtf);
    choose(exporter->dialog(), path("translation.rtf"));
    ASSERT_TRUE(waitFor([&] { return !target->exportIndicator()->isHidden(); }));
    EXPECT_EQ(target->exportIndicator()->text(), "Saving “translation.rtf”…");

    // Opening for writing creates the file, and its existence is all the script tests for. One
    // file releases both the import and the export.
    QFile go(converter.filePath("go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    EXPECT_TRUE(waitFor(
        [&] { return source->importIndicator()->isHidden() && target->exportIndicator()->isHidden(); }));
    EXPECT_EQ(vm.sourceText(), "Merhaba");
    EXPECT_EQ(contents("translation.rtf"), "Merhaba");
}

TEST_F(DocumentPanesTest, SaveAsOffersTheFormatsAndAFailedExportKeepsTheOldFile) {
    EXPECT_FALSE(exporter->saveAction()->isEnabled());
    EXPECT_FALSE(target->saveButton()->isEnabled());
    vm.setTargetText("Akşam serinliğinde, kedimle birlikte denize bakıyorduk.");
    EXPECT_TRUE(target->saveButton()->isEnabled());
    QStringList labels;
    for (QAction* item : exporter->menu()->actions())
        labels.append(item->text());
    // The order counts as well as the wording: tests pick Word by its position, at(2).
    EXPECT_EQ(labels,
              (QStringList{"Plain Text (.txt)", "Markdown (.md)", "Word (.docx)", "Rich Text (.rtf)"}));

    // A plain click, or Ctrl+S, saves plain text; each item proposes its own name and type.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(target->editor(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(exporter->dialog());
    EXPECT_EQ(exporter->dialog()->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(exporter->dialog()->nameFilters(), QStringList{"*.txt"});
    EXPECT_EQ(exporter->dialog()->defaultSuffix(), "txt");
    choose(exporter->dialog(), path("translation.txt"));
    ASSERT_TRUE(waitFor([&] { return contents("translation.txt").size() > 0; }));
    EXPECT_EQ(contents("translation.txt"), vm.targetText().toUtf8());

    // echo ends its line with a line feed and the error text keeps it, which is why the message
    // expected below ends in "\n".
    ScriptedProgram failing("echo 'LibreOffice could not write it.' >&2\nexit 1\n");
    useConverter(failing.path());
    // Gives the export a file to replace. The conversion fails, so these bytes must still be there
    // at the end.
    file("chapter.docx", "the user's own document");
    exporter->menu()->actions().at(2)->trigger();
    ASSERT_TRUE(exporter->dialog());
    EXPECT_EQ(exporter->dialog()->nameFilters(), QStringList{"*.docx"});
    choose(exporter->dialog(), path("chapter.docx"));
    ASSERT_TRUE(waitFor([&] { return vm.lastError().has_value(); }));
    EXPECT_EQ(vm.lastError(), "File conversion failed: LibreOffice could not write it.\n");
    EXPECT_EQ(contents("chapter.docx"), "the user's own document");
}

TEST_F(DocumentPanesTest, ANameWithDoubleQuotesIsRefusedWithTheReasonNotSavedUnderAnother) {
    vm.setTargetText("Akşam serinliğinde");
    const QString folder = QFileInfo(path("hi.txt")).path();
    exporter->exportTranslation(ImportExport::ExportFormat::txt);
    QFileDialog* dialog = exporter->dialog();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(folder);
    // Set in the name field itself, since the quotes have to pass through the dialog's own reading
    // of that field. It takes what stands between quotes as a name, which here would be just "hi".
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("He said \"hi\".txt");
    static_cast<QDialog*>(dialog)->accept(); // as the dialog's own button does

    auto* box = dialog->findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "File names with double quotes (\") can’t be saved from here: the dialog reads "
                           "them as several names. Choose a name without them.");
    EXPECT_EQ(exporter->dialog(), dialog); // still open, for another name
    // Gives a save that had started after all the time to write something, so the empty listing
    // below means more than "not yet".
    QTest::qWait(100);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
}

TEST_F(DocumentPanesTest, HoldingCtrlShowsTheShortcuts) {
    // Switched directly, with no key held. The second half checks that hiding the hints brings
    // back the plain labels.
    window.hints()->setShown(true);
    EXPECT_EQ(source->chooseButton()->text(), "Choose file… Ctrl+O");
    EXPECT_EQ(target->saveButton()->text(), "Save as… Ctrl+S");
    window.hints()->setShown(false);
    EXPECT_EQ(source->chooseButton()->text(), "Choose file…");
    EXPECT_EQ(target->saveButton()->text(), "Save as…");
}

// With LibreOffice: as a user would, a Word document in and a Word document out.
TEST_F(DocumentPanesTest, AWordDocumentComesInAndTheTranslationGoesOutAsWord) {
    // Written by the real export first, so that the import has a genuine Word file to read. The
    // umlauts also take the name through the converter.
    const QString chapter = path("Bölüm.docx");
    awaitTask(
        ImportExport::exportDocument("In der kühlen Abendluft schauten wir mit meiner Katze aufs Meer.\n\n"
                                     "Die Wellen flüsterten leise.",
                                     chapter, ImportExport::ExportFormat::docx));
    import->chooseAction()->trigger();
    choose(import->dialog(), chapter);
    ASSERT_TRUE(waitFor([&] { return vm.sourceFilename() == "Bölüm.docx"; }));
    EXPECT_EQ(vm.sourceLang(), "de");
    EXPECT_EQ(source->pill()->text(), "detected: Deutsch");

    vm.setTargetText("Akşam serinliğinde kedimle denize baktık.\n\nDalgalar sessizce fısıldıyordu.");
    exporter->menu()->actions().at(2)->trigger();
    choose(exporter->dialog(), path("Çeviri.docx"));
    // Both conditions are needed: a file that has appeared may still be in use by a running task,
    // and an idle task list alone does not show that anything was saved.
    ASSERT_TRUE(waitFor(
        [&] { return exporter->tasks()->running().isEmpty() && QFile::exists(path("Çeviri.docx")); }));
    EXPECT_EQ(vm.lastError(), std::nullopt);
    // Reading the result back must give the same string, including the blank line between the
    // paragraphs and no extra line at the end.
    const ImportExport::Document written = awaitTask(ImportExport::readFile(path("Çeviri.docx")));
    EXPECT_EQ(written.text, vm.targetText());
}

TEST_F(DocumentPanesTest, AnImportedDocumentEndsWithItsLastLineWhateverClosesIt) {
    const QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head>\n<body>\n"
                            "<p>In the cool of the evening, we watched the sea.</p>\n";
    // Each page closes with a different element after its last words: a table, a rule or a line
    // break. None may leave blank lines at the end of the text, and the two table cells come out
    // as separate paragraphs.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"table.html", page + "<table><tr><td>The boats</td><td>came home.</td></tr></table>\n</body></html>\n",
         "In the cool of the evening, we watched the sea.\n\nThe boats\n\ncame home."},
        {"rule.html", page + "<p>The boats came home.</p>\n<hr>\n</body></html>\n",
         "In the cool of the evening, we watched the sea.\n\nThe boats came home."},
        {"break.htm", page + "<p>The boats came home.<br></p>\n</body></html>\n",
         "In the cool of the evening, we watched the sea.\n\nThe boats came home."},
        // Plain text is taken as it is, its final line feed too.
        {"notes.txt", "The boats came home.\n", "The boats came home.\n"},
    };
    for (const auto& c : cases) {
        import->importFile(QUrl::fromLocalFile(file(c.name, c.bytes)));
        // The names differ from case to case, so this wait cannot be satisfied by the import
        // before it.
        ASSERT_TRUE(waitFor([&] { return vm.sourceFilename() == c.name; })) << c.name;
        EXPECT_EQ(vm.sourceText(), c.text) << c.name;
    }
}

} // namespace

/*
 * Drives a real main window over a view model and checks both directions: state set on the view
 * model must show in the widgets, and keys, clicks and menu entries must change the view model or
 * ask for a window. Most tests share one fixture with the window, its commands and the updater; a
 * smaller one builds the target pane alone, and a derived one selects the system translation and
 * starts runs. Much of the work finishes in the event loop, so tests call settle() or wait for a
 * condition before they look. Marks in the source text, SLOW, FAIL and EMPTY, decide how the
 * scripted translation service behaves.
 */
#include "AppCommands.h"
#include "BoundTextEditor.h"
#include "CountsLabel.h"
#include "EditorFontSize.h"
#include "ElidedLabel.h"
#include "EngineStatusLine.h"
#include "ErrorAlert.h"
#include "FileDropTextEditor.h"
#include "LanguagePicker.h"
#include "MainToolbar.h"
#include "MainWindow.h"
#include "OllamaModelChooser.h"
#include "OllamaModelsView.h"
#include "ShortcutHints.h"
#include "SourcePane.h"
#include "TargetPane.h"
#include "TranslateBar.h"
#include "UpdaterController.h"
#include "ViewModelFixture.h"

#include "system/AppleTranslationEngine.h"
#include "AwaitTask.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "model/ModelEngine.h"
#include "TranslatorViewModel.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The view model, font size, history and glossary come from the base class, so they exist before
// the window is built and outlive it. The pair is English to Spanish unless a test changes it.
class MainWindowTest : public ViewModelTest {
protected:
    MainWindowTest() {
        vm.setSourceLang("en");
        vm.setTargetLang("es");
    }

    // Runs the event loop until the condition holds; fails the test after the timeout.
    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
        // A timeout merely returns false; the test fails only if the caller checks the result, so
        // wrap the call in ASSERT_TRUE wherever the next lines rely on the condition.
        return QTest::qWaitFor(condition, int(timeout.count()));
    }

    // Puts the system service to use at once, without waiting for the window's own check of the
    // language pair.
    void selectSystemTranslation() {
        vm.setAppleTranslationAvailable(true);
        vm.selectAppleTranslation();
    }

    // Order matters here: the commands take the addresses of the window and the updater, and the
    // pane pointers are read from the window, so both must be built first.
    UpdaterController updater{{}, QVersionNumber(0, 1)};
    MainWindow window{&vm, &fontSize};
    AppCommands* commands = new AppCommands(&window, &vm, &fontSize, &updater);
    SourcePane* source = window.sourcePane();
    TargetPane* target = window.targetPane();
    TranslateBar* bar = window.translateBar();
};

// Rules the rows pin down: spaces count as text; swapping is possible whenever no run is on, even
// with nothing typed; copying depends on the target text alone; clearing needs some text on either
// side and no run. While a model loads, the menu's Translate stays enabled though the button does
// not.
TEST_F(MainWindowTest, CommandsFollowTheTextsAndTheRun) {
    const EngineState ready = EngineState::ready("m"), loading = EngineState::loading("m", 0.5);
    const struct {
        const char* what;
        QString source, target;
        bool translating;
        EngineState state;
        bool menuTranslate, translateButton, cancel, clearAll, clearButton, swap, copy;
    } cases[] = {
        {"nothing typed", "", "", false, ready, false, false, false, false, false, true, false},
        {"spaces are text", "   ", "", false, ready, true, true, false, true, true, true, false},
        {"only a target", "", "x", false, ready, false, false, false, true, true, true, true},
        {"no engine at all", "a", "", false, EngineState::empty(), true, true, false, true, true, true, false},
        {"a model loads", "a", "", false, loading, true, false, false, true, true, true, false},
        {"a run", "a", "b", true, EngineState::translating("m"), false, false, true, false, false, false, true},
        {"a run while a model loads", "a", "", true, loading, false, false, false, false, false, false, false},
    };
    // All four inputs are set in each row, because the view model carries the values of the row
    // before.
    for (const auto& c : cases) {
        vm.setSourceText(c.source);
        vm.setTargetText(c.target);
        vm.setIsTranslating(c.translating);
        vm.setEngineState(c.state);
        EXPECT_EQ(commands->translate()->isEnabled(), c.menuTranslate) << c.what;
        EXPECT_EQ(bar->translateButton()->isEnabled(), c.translateButton) << c.what;
        // Compared with `translating`, not with `cancel`: in the last row, a run while a model
        // loads, the menu can still cancel although the bar hides its own button and shows the
        // loading bar.
        EXPECT_EQ(commands->cancelTranslation()->isEnabled(), c.translating) << c.what;
        EXPECT_EQ(!bar->cancelButton()->isHidden(), c.cancel) << c.what;
        EXPECT_EQ(bar->cancelAction()->isEnabled(), c.cancel) << c.what;
        EXPECT_EQ(!bar->loadingBar()->isHidden(), c.state.is(EngineState::Kind::Loading)) << c.what;
        EXPECT_EQ(commands->clearAll()->isEnabled(), c.clearAll) << c.what;
        EXPECT_EQ(source->clearButton()->isEnabled(), c.clearButton) << c.what;
        EXPECT_EQ(source->swapAction()->isEnabled(), c.swap) << c.what;
        EXPECT_EQ(target->copyButton()->isEnabled(), c.copy) << c.what;
    }
}

TEST_F(MainWindowTest, ChunkProgressAndRetryNotice) {
    vm.setSourceText("a");
    vm.setIsTranslating(true);
    EXPECT_FALSE(bar->cancelButton()->isHidden());
    EXPECT_TRUE(bar->chunkLabel()->isHidden()); // Cancel alone until the first chunk starts
    // The first number counts finished chunks. The label names the chunk being worked on, so 0 of
    // 3 reads "Chunk 1/3" while the bar still stands at 0.
    vm.setTranslationProgress(ChunkProgress{0, 3});
    EXPECT_EQ(bar->chunkLabel()->text(), "Chunk 1/3");
    EXPECT_EQ(bar->chunkBar()->value(), 0);
    EXPECT_EQ(bar->chunkBar()->maximum(), 3);
    // A slim bar, not a box the height of a text field.
    EXPECT_LT(bar->chunkBar()->height(), QLineEdit().sizeHint().height() / 2);
    EXPECT_EQ(bar->chunkBar()->height(), bar->loadingBar()->height());
    vm.setTranslationProgress(ChunkProgress{1, 3});
    // The notice is added to the chunk text and must go again by itself when the retry is over,
    // with the progress unchanged.
    vm.setIsRetrying(true);
    EXPECT_EQ(bar->chunkLabel()->text(), "Chunk 2/3 \u00B7 retrying\u2026");
    vm.setIsRetrying(false);
    EXPECT_EQ(bar->chunkLabel()->text(), "Chunk 2/3");
    vm.setIsTranslating(false);
    EXPECT_TRUE(bar->cancelButton()->isHidden());
    EXPECT_TRUE(bar->chunkLabel()->isHidden());
}

TEST_F(MainWindowTest, EveryShortcutHasOneOwnerAndActs) {
    window.show();
    // Qt triggers a window's shortcuts only while that window is active, so the key clicks below
    // would do nothing without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Counts how many actions below the window carry each key sequence. Two enabled actions with
    // the same one make it ambiguous in Qt, and then neither is triggered.
    QMap<QString, int> owners;
    for (const QAction* action : window.findChildren<QAction*>()) {
        for (const QKeySequence& key : action->shortcuts())
            ++owners[key.toString()];
    }
    for (auto owner = owners.cbegin(); owner != owners.cend(); ++owner)
        EXPECT_EQ(owner.value(), 1) << owner.key().toStdString();

    FileDropTextEditor* editor = source->editor();
    editor->setFocus();
    vm.setSourceText("hello");
    vm.setTargetText("hola");
    QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(vm.sourceLang(), "es");
    EXPECT_EQ(vm.sourceText(), "hola");

    // The size starts at 14 points and grows by 1. Both editors follow the one setting, though the
    // key went to the source editor.
    QTest::keyClick(editor, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(editor->font().pointSizeF(), 15);
    EXPECT_EQ(target->editor()->font().pointSizeF(), 15);
    QTest::keyClick(editor, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(editor->font().pointSizeF(), 14);

    // Ctrl+Backspace stays the editor's: it deletes a word, not both texts.
    vm.setSourceText("one two");
    // The cursor has to stand behind "two", since Ctrl+Backspace deletes the word before it; the
    // space after "one" stays.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(vm.sourceText(), "one ");
    QTest::keyClick(editor, Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(vm.sourceText(), "");
    EXPECT_EQ(vm.targetText(), "");

    // The swap above left the pair as Spanish to English, so the fixture's pair is put back before
    // the service is used.
    vm.setSourceLang("en");
    vm.setTargetLang("es");
    selectSystemTranslation();
    // SLOW makes the scripted service hold its answer back, so the run is still on when Escape and
    // then Ctrl+. arrive.
    vm.setSourceText("slow text SLOW");
    QTest::keyClick(editor, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(vm.isTranslating());
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(vm.isTranslating());
    QTest::keyClick(editor, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(vm.isTranslating());
    QTest::keyClick(editor, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_FALSE(vm.isTranslating());
    // Gives answers of the two cancelled runs the chance to come in; the target must stay empty
    // all the same.
    settle();
    EXPECT_EQ(vm.targetText(), "");
}

TEST_F(MainWindowTest, HeldCtrlShowsTheShortcuts) {
    // Switches the hints on directly instead of sending a held key, so only the texts are tested
    // here, not the way Ctrl is noticed.
    window.hints()->setShown(true);
    vm.setIsTranslating(true);
    EXPECT_EQ(bar->translateButton()->text(), "Translate Ctrl+T");
    EXPECT_EQ(bar->cancelButton()->text(), "Cancel Ctrl+.");
    EXPECT_EQ(source->swapAction()->text(), "Swap Ctrl+Shift+Y");
    EXPECT_EQ(source->clearButton()->text(), "Clear Ctrl+Shift+Backspace");
    EXPECT_EQ(target->copyButton()->text(), "Copy Ctrl+C");
    window.hints()->setShown(false);
    EXPECT_EQ(bar->translateButton()->text(), "Translate");
    EXPECT_EQ(source->swapAction()->text(), "Swap");
}

// While a model loads, the menu button gives way to the loading text, yet its title is still kept
// up to date underneath. A failed engine has no model name to show, so the title falls back to "No
// model" and the reason stands beside it.
TEST_F(MainWindowTest, StatusLineForEachEngineState) {
    const EngineStatusLine* line = bar->statusLine();
    const struct {
        EngineState state;
        bool busy, menu;
        QString title, loading, failure;
    } cases[] = {
        {EngineState::empty(), false, true, "No model", "", ""},
        {EngineState::loading("org/model", 0.5), true, false, "org/model", "Loading org/model\u2026 50%", ""},
        {EngineState::ready("org/model"), false, true, "org/model", "", ""},
        {EngineState::translating("org/model"), true, true, "org/model", "", ""},
        {EngineState::failed("Out of memory"), false, true, "No model", "", "Out of memory"},
    };
    for (const auto& c : cases) {
        vm.setEngineState(c.state);
        const std::string what = c.state.toString().toStdString();
        EXPECT_EQ(!line->busyIndicator()->isHidden(), c.busy) << what;
        EXPECT_EQ(!line->menuButton()->isHidden(), c.menu) << what;
        EXPECT_EQ(line->menuButton()->text(), c.title) << what;
        EXPECT_EQ(line->loadingLabel()->isHidden() ? QString() : line->loadingLabel()->text(), c.loading) << what;
        EXPECT_EQ(line->failureLabel()->isHidden() ? QString() : line->failureLabel()->text(), c.failure) << what;
    }
    // The last row left the engine failed, which is what makes the colour red here.
    EXPECT_EQ(EngineStatusLine::statusColor(vm), QColor(Qt::red));

    // The percentage is written as the user's locale writes it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    vm.setEngineState(EngineState::loading("org/model", 0.25));
    EXPECT_EQ(line->loadingLabel()->text(), "Loading org/model\u2026 %25");
    QLocale::setDefault(previous);
    // Back to a failure first, so that the title and the green below can come only from choosing
    // the Ollama model.
    vm.setEngineState(EngineState::failed("Out of memory"));

    vm.setOllamaModels({OllamaEngine::OllamaModel{"aya-expanse:8b", 1, std::nullopt}});
    vm.selectOllamaModel("aya-expanse:8b");
    EXPECT_EQ(line->menuButton()->text(), "aya-expanse:8b");
    EXPECT_EQ(EngineStatusLine::statusColor(vm), QColor(Qt::darkGreen));
    selectSystemTranslation();
    EXPECT_EQ(line->menuButton()->text(), "System Translation");
    EXPECT_EQ(EngineStatusLine::statusColor(vm), QColor(Qt::blue));
    vm.setAppleTranslationAvailable(false); // a pair the service lacks keeps the choice's title
    EXPECT_EQ(line->menuButton()->text(), "System Translation");
    vm.setIsTranslating(true);
    EXPECT_FALSE(line->menuButton()->isEnabled());
}

// Writes a menu as plain texts: a section heading or separator gets "--" in front, a checked entry
// " *" behind. Positions match menu->actions(), so an index read off an expected list can be used
// to trigger that entry.
QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->isSeparator() ? "--" + action->text() : action->text() + (action->isChecked() ? " *" : ""));
    return texts;
}

TEST_F(MainWindowTest, ModelMenuOffersEveryEngineAndRetriesAFailedModel) {
    QMenu* menu = bar->statusLine()->menu();
    QSignalSpy manage(&window, &MainWindow::windowRequested);
    // The window's own check of the pair answers through a child process: let it answer first, or
    // it may give the service back after it was taken away below.
    waitFor([&] { return vm.appleTranslationAvailable(); });
    settle();
    vm.setAppleTranslationAvailable(false);
    settle();
    // No engine at all: the menu still leads to the models.
    EXPECT_EQ(menuTexts(menu), (QStringList{"--", "Manage Models\u2026"}));
    menu->actions().last()->trigger();
    ASSERT_EQ(manage.count(), 1);
    EXPECT_EQ(manage.at(0).at(0).value<WindowId>(), WindowId::Models);

    vm.setOllamaModels({OllamaEngine::OllamaModel{"aya-expanse:8b", 1, std::nullopt}, OllamaEngine::OllamaModel{"qwen3:4b", 1, std::nullopt}});
    vm.setInstalledModels({"org/good", "org/broken"});
    vm.setModelErrors({{"org/broken", "The model's weights are incomplete."}});
    vm.setAppleTranslationAvailable(true);
    vm.selectOllamaModel("qwen3:4b");
    // The entries are read after the event loop has run, so that the changes made above have
    // reached the menu.
    settle();
    // Positions used below: 1 is aya-expanse:8b, 5 the broken MLX model and 7 the system service.
    // An entry added or moved here shifts them.
    EXPECT_EQ(menuTexts(menu), (QStringList{"--Ollama", "aya-expanse:8b", "qwen3:4b *", "--MLX", "org/good",
                                            "org/broken \u2014 The model's weights are incomplete.", "--",
                                            "System Translation", "--", "Manage Models\u2026"}));

    menu->actions().at(1)->trigger();
    settle();
    EXPECT_EQ(vm.activeOllamaModel(), "aya-expanse:8b");
    EXPECT_EQ(vm.engineState(), EngineState::ready("aya-expanse:8b"));
    menu->actions().at(7)->trigger();
    settle();
    EXPECT_TRUE(vm.useAppleTranslation());
    // One engine at a time: choosing the system service lets go of the Ollama model.
    EXPECT_FALSE(vm.activeOllamaModel());
    EXPECT_EQ(menuTexts(menu).at(7), "System Translation *");

    // Choosing the failed model loads it again; its folder is gone, so it fails anew, still listed.
    menu->actions().at(5)->trigger();
    // The load runs on in the event loop, so its result is read only after the state has left
    // Loading.
    ASSERT_TRUE(waitFor([&] { return !vm.engineState().is(EngineState::Kind::Loading); }));
    EXPECT_TRUE(vm.engineState().is(EngineState::Kind::Failed));
    // A changed message shows that the load was really tried again and did not just repeat the
    // stored error.
    EXPECT_NE(vm.modelErrors().value("org/broken"), "The model's weights are incomplete.");
    settle();
    EXPECT_TRUE(menuTexts(menu).at(5).startsWith("org/broken \u2014 "));
}

// A server with 100,000 models: the menu lists a few and stays on the screen, "Manage Models…"
// included; the rest are chosen from their own window.
TEST_F(MainWindowTest, ALongOllamaListKeepsTheMenuOnTheScreenAndTheRestInAWindow) {
    QList<OllamaEngine::OllamaModel> models;
    for (int i = 0; i < 100'000; ++i)
        models.append({QString("model-%1:latest").arg(i), 4'920'000'000, "8B"});
    vm.setOllamaModels(models);
    vm.selectOllamaModel("model-54321:latest");
    settle();
    QMenu* menu = bar->statusLine()->menu();
    const QStringList texts = menuTexts(menu);
    // Entry 0 is the heading, so with a limit of n the entries 1 to n hold models 0 to n-1; n+1 is
    // the chosen model from further down and n+2 opens the full list. With n at 10, entry 10 would
    // be model-9.
    const qsizetype firstModels = EngineStatusLine::kMenuOllamaModels;
    EXPECT_EQ(texts.mid(0, 3), (QStringList{"--Ollama", "model-0:latest", "model-1:latest"}));
    EXPECT_EQ(texts.at(firstModels), QString("model-%1:latest").arg(firstModels - 1));
    EXPECT_EQ(texts.at(firstModels + 1), "model-54321:latest *") << "the chosen model beyond them";
    EXPECT_EQ(texts.at(firstModels + 2), "All Ollama Models (" + QLocale().toString(100'000) + ")\u2026");
    EXPECT_EQ(texts.last(), "Manage Models\u2026");

    window.show();
    menu->popup(bar->statusLine()->menuButton()->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // The entry's rectangle is in the menu's coordinates, so its corner is mapped to the screen
    // before it is compared with the area free for windows.
    const QRect manage = menu->actionGeometry(menu->actions().last());
    EXPECT_TRUE(menu->screen()->availableGeometry().contains(QRect(menu->mapToGlobal(manage.topLeft()), manage.size())));
    menu->hide();

    menu->actions().at(firstModels + 2)->trigger();
    // The chooser is destroyed after a choice. A QPointer turns null then, which the last check
    // waits for, while a plain pointer would be left dangling.
    QPointer<QDialog> chooserWindow = bar->statusLine()->ollamaChooser();
    auto* chooser = qobject_cast<OllamaModelChooser*>(chooserWindow.data());
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->list()->model()->rowCount(), 100'000);
    EXPECT_EQ(chooser->list()->currentIndex().data().toString(), "model-54321:latest");
    // Typed letter by letter, the filter keeps its first match selected and in view.
    for (const QString& typed : {"m", "model-4", "model-4242"})
        chooser->filterField()->setText(typed);
    settle();
    // model-4242 itself and model-42420 to model-42429 make 11 matches.
    EXPECT_EQ(chooser->list()->model()->rowCount(), 11);
    EXPECT_EQ(chooser->list()->currentIndex().data().toString(), "model-4242:latest");
    // The list had opened far down, at row 54321; after filtering it must be back at the top, or
    // the first match would be out of view.
    EXPECT_EQ(chooser->list()->verticalScrollBar()->value(), 0);
    // The dash ties the digits to the start of the number, and since the numbers end at 99999
    // exactly one model matches.
    chooser->filterField()->setText("-99999");
    ASSERT_EQ(chooser->list()->model()->rowCount(), 1);
    chooser->chooseButton()->click();
    EXPECT_EQ(vm.activeOllamaModel(), "model-99999:latest");
    EXPECT_TRUE(waitFor([&] { return chooserWindow.isNull(); }));
}

TEST_F(MainWindowTest, ToolbarAndWindowMenuOpenTheWindows) {
    // Two spies, because the requests leave from two objects: the toolbar's through the window,
    // the menu's through the commands. Each list must hold its own requests in the order they were
    // made and none of the other's.
    QSignalSpy fromWindow(&window, &MainWindow::windowRequested);
    QSignalSpy fromMenu(commands, &AppCommands::windowRequested);
    window.toolbar()->glossaryButton()->trigger();
    window.toolbar()->modelsButton()->trigger();
    commands->openModels()->trigger();
    commands->openGlossary()->trigger();
    commands->about()->trigger();
    const auto ids = [](const QSignalSpy& spy) {
        QList<WindowId> list;
        for (const QList<QVariant>& call : spy)
            list.append(call.at(0).value<WindowId>());
        return list;
    };
    EXPECT_EQ(ids(fromWindow), (QList<WindowId>{WindowId::Glossary, WindowId::Models}));
    EXPECT_EQ(ids(fromMenu), (QList<WindowId>{WindowId::Models, WindowId::Glossary, WindowId::About}));
    EXPECT_EQ(commands->openModels()->shortcut(), QKeySequence("Ctrl+Shift+M"));
    EXPECT_EQ(commands->openGlossary()->shortcut(), QKeySequence("Ctrl+G"));

    EXPECT_EQ(window.toolbar()->glossaryButton()->text(), "Glossary");
    // The shortcut in the hint belongs to the menu command, so the toolbar texts must agree with
    // the two key sequences checked above.
    window.hints()->setShown(true);
    EXPECT_EQ(window.toolbar()->glossaryButton()->text(), "Glossary Ctrl+G");
    EXPECT_EQ(window.toolbar()->modelsButton()->text(), "Models Ctrl+Shift+M");
    window.hints()->setShown(false);
    EXPECT_EQ(window.toolbar()->modelsButton()->text(), "Models");
}

// The pane's controls that lie over one another, by their class names.
QStringList overlappingControls(const QWidget* pane) {
    QList<const QWidget*> shown;
    // Direct children only: a nested widget lies inside its parent by design, and its geometry
    // would be in other coordinates. Hidden children are skipped, as they take no room on the
    // screen.
    for (const QWidget* child : pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            shown.append(child);
    }
    QStringList overlaps;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // A direct child's geometry is in the pane's own coordinates, so it can be held against
        // the pane's rectangle and its siblings' as it is.
        if (!pane->rect().contains(shown[i]->geometry()))
            overlaps.append(QString(shown[i]->metaObject()->className()) + " outside the pane");
        // Starting at i + 1 names each pair once and compares no widget with itself. Controls that
        // merely touch do not intersect.
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                overlaps.append(QString(shown[i]->metaObject()->className()) + " over " +
                                shown[j]->metaObject()->className());
        }
    }
    return overlaps;
}

TEST_F(MainWindowTest, HeadersKeepEveryControlWholeFromTheSmallestWindowUp) {
    window.show();
    // Fills the headers as far as they go, with a long file name, the detected language and a
    // target text, so that the smallest window is a real test.
    vm.setSourceFilename("Kapitel eins - Der Leuchtturm am Rand der Welt.docx");
    vm.showDetectedLanguagePill("Deutsch");
    vm.setTargetText("x");
    // The narrow size comes first; the wide one then shows that the layout also recovers when the
    // window grows.
    for (const QSize size : {window.minimumSize(), QSize(1280, 820)}) {
        window.resize(size);
        // The layout is recalculated in the event loop, so the geometry is only right after this.
        settle();
        for (const QWidget* pane : {static_cast<QWidget*>(source), static_cast<QWidget*>(target)}) {
            EXPECT_EQ(overlappingControls(pane), QStringList()) << size.width() << " " << pane->metaObject()->className();
        }
        // A control narrower than its size hint would have its text cut, even where nothing
        // overlaps, so these widths are checked on their own.
        const QList<const QWidget*> controls = {source->picker(), source->chooseButton(), source->pill(),
                                                source->clearButton(), target->copyButton()};
        for (const QWidget* control : controls)
            EXPECT_GE(control->width(), control->sizeHint().width()) << size.width() << " " << control->metaObject()->className();
    }
}

// Hints make the button texts longer, "Clear" becoming "Clear Ctrl+Shift+Backspace". The headers
// must take that up without a new line or a wider pane, or the text would jump each time Ctrl is
// pressed.
TEST_F(MainWindowTest, HoldingCtrlMovesNoEditor) {
    window.show();
    vm.setSourceFilename("Kapitel eins.docx");
    vm.setTargetText("x");
    for (const QSize size : {QSize(1280, 820), window.minimumSize()}) {
        window.resize(size);
        settle();
        // Measures both editors in the window's coordinates, so a shift of a whole pane is noticed
        // as well as one inside it.
        const auto editors = [&] {
            return QList<QRect>{QRect(source->editor()->mapTo(&window, QPoint()), source->editor()->size()),
                                QRect(target->editor()->mapTo(&window, QPoint()), target->editor()->size())};
        };
        const QList<QRect> hidden = editors();
        window.hints()->setShown(true);
        settle();
        EXPECT_EQ(editors(), hidden) << size.width();
        for (const QWidget* pane : {static_cast<QWidget*>(source), static_cast<QWidget*>(target)})
            EXPECT_EQ(overlappingControls(pane), QStringList()) << size.width();
        EXPECT_GE(source->clearButton()->width(), source->clearButton()->sizeHint().width());
        window.hints()->setShown(false);
        settle();
        // Letting go of Ctrl must bring back the exact same rectangles, not merely similar ones.
        EXPECT_EQ(editors(), hidden) << size.width();
    }
}

TEST_F(MainWindowTest, CountsFollowTheTexts) {
    vm.setSourceText("Hello, world!");
    // The flag is two code points, or four UTF-16 units, but counts as one character: 1 for the
    // flag, 1 for the space and 6 letters make 8. It is no word, so "bayrak" is the only one.
    vm.setTargetText("\U0001F1F9\U0001F1F7 bayrak");
    settle();
    EXPECT_EQ(source->countsLabel()->text(), "2 words \u00B7 13 characters");
    EXPECT_EQ(target->countsLabel()->text(), "1 word \u00B7 8 characters");
    // Typing " Again" adds 6 characters to 13 and a third word, so the counts follow the user's
    // typing as well as texts set on the view model.
    QTest::keyClicks(source->editor(), " Again");
    settle();
    EXPECT_EQ(source->countsLabel()->text(), "3 words \u00B7 19 characters");
}

TEST_F(MainWindowTest, ErrorAlertShowsAndClearsTheError) {
    window.show();
    // The box appears within this call, with no event loop in between, which is why its visibility
    // can be checked straight away.
    vm.setLastError(QString("The model dropped the connection."));
    QMessageBox* box = window.errorAlert()->box();
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "The model dropped the connection.");
    EXPECT_EQ(box->windowTitle(), "Error");
    // Closing the box must also clear the stored error; the later part relies on that, setting a
    // new one and expecting the same box to open again.
    box->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(vm.lastError());
    EXPECT_FALSE(box->isVisible());

    vm.setLastError(QString("Again"));
    ASSERT_TRUE(box->isVisible());
    vm.setLastError(std::nullopt); // cleared elsewhere: the alert goes
    EXPECT_FALSE(box->isVisible());
}

// The target pane alone, with short delays.
class TargetPaneTest : public ViewModelTest {
protected:
    // Built before the pane, which takes its address, and so destroyed after it.
    ShortcutHints hints;
    TargetPane pane{&vm, &fontSize, &hints, TargetPane::Timings{80ms, 30ms}};
};

TEST_F(TargetPaneTest, CopyFlashesCopiedForItsWhile) {
    // Holds a no-break space because QTextDocument's plain text turns it into an ordinary one; the
    // copy must give the text as the view model has it.
    vm.setTargetText("Bu\u00A0bir deneme");
    pane.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Bu\u00A0bir deneme");
    EXPECT_EQ(pane.copyButton()->text(), "Copied!");
    hints.setShown(true); // no hint while "Copied!" shows
    EXPECT_EQ(pane.copyButton()->text(), "Copied!");
    // The hint was switched on during the flash, so when the flash ends the button must go to the
    // text with the shortcut, not to a bare "Copy".
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane.copyButton()->isCopiedShown(); }, 2000));
    EXPECT_EQ(pane.copyButton()->text(), "Copy Ctrl+C");
}

TEST_F(TargetPaneTest, StreamingReachesTheEditorCoalescedAndOnlyAtItsEnd) {
    // A long text stands in the editor before the run, so that replacing it whole would show up as
    // a change at position 0.
    const QString start = QString("First chunk, long done.\n\n").repeated(200);
    vm.setTargetText(start);
    EXPECT_EQ(pane.editor()->text(), start);

    int changes = 0;
    // Starts at the length of the old text and can only go down, so any change reported before the
    // new words lowers it and fails the check below.
    int earliest = int(start.size());
    QObject::connect(pane.editor()->document(), &QTextDocument::contentsChange, [&](int position, int, int) {
        ++changes;
        earliest = std::min(earliest, position);
    });
    vm.setIsTranslating(true);
    QString snapshot = start;
    // No event is processed inside the loop, so 200 new snapshots pass without the editor having
    // had a chance to refresh.
    for (int token = 0; token < 200; ++token) {
        snapshot += QStringLiteral(" word");
        vm.setTargetText(snapshot);
    }
    EXPECT_EQ(changes, 0); // the tokens wait for the next refresh
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.editor()->text() == snapshot; }, 2000));
    // One refresh carries many tokens at once; at most 2 changes for 200 tokens shows that they
    // were gathered.
    EXPECT_LE(changes, 2);
    EXPECT_GE(earliest, start.size()); // nothing before the new words was laid out again

    snapshot += QStringLiteral(" end.");
    vm.setTargetText(snapshot);
    // Ending the run must not wait for the next refresh: the text is compared in the very next
    // line.
    vm.setIsTranslating(false); // the last words show at once when the run ends
    EXPECT_EQ(pane.editor()->text(), snapshot);
}

// A failed autosave's whole reason can be read: a long path gives way in its middle, the reason
// keeps its place at the end, and the tooltip holds the whole message. A message that fits is
// never cut.
TEST_F(TargetPaneTest, ASaveErrorKeepsItsReasonInView) {
    const QString full = "Not saved: the disk is full.";
    const QString longer = "Not saved: could not write \u201C/home/ay\u015Fe/.local/share/Brimlake/History/"
                           "2025-03-01_14-05-09_\u00D6yk\u00FC_ilk_b\u00F6l\u00FCm_en/target.txt\u201D: Permission denied";
    // The same long message appears at two widths: at 420 pixels it has to be cut, at 1600 it
    // fits, so the cut depends on the room and not on the message.
    const struct {
        QString message;
        int width;
        bool whole;
    } cases[] = {{full, 420, true}, {longer, 420, false}, {longer, 1600, true}};
    vm.setCurrentEntryId("2025-03-01_14-05-09_translation_en");
    ElidedLabel* label = pane.saveStatusLabel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        pane.resize(c.width, 300);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        // As the autosave goes: a shorter status first, then the error.
        vm.setSaveStatus(SaveStatus::saving());
        // The label is laid out for the short text here, so the error that follows must be given
        // new room instead of keeping the width of "saving".
        settle();
        vm.setSaveStatus(SaveStatus::error(c.message));
        settle();
        EXPECT_TRUE(label->isVisible());
        EXPECT_LE(label->geometry().right(), pane.contentsRect().right());
        // section(' ', -2) takes the last two words, "Permission denied" for the long message,
        // which must survive the cut.
        EXPECT_TRUE(label->text().endsWith(c.message.section(' ', -2))) << label->text().toStdString();
        EXPECT_EQ(label->text() == c.message, c.whole) << label->text().toStdString();
        // A tooltip is there only when something was cut; for a whole message it would repeat what
        // can already be read.
        EXPECT_EQ(label->toolTip(), c.whole ? QString() : c.message);
    }
}

TEST_F(MainWindowTest, OnlyTheUsersOwnEditsAreSavedIntoTheOpenEntry) {
    const QString a = history.createEntry("source", "hedef", "English", "en", "Spanish", "es", "m", std::nullopt, {});
    const QString b = history.createEntry("other", "öteki", "English", "en", "Spanish", "es", "m", std::nullopt, {});
    vm.setSourceText("source");
    vm.setTargetText("hedef");
    vm.setCurrentEntryId(a);
    target->editor()->moveCursor(QTextCursor::End);
    // Real key clicks, because that is what tells a user's edit from a text set on the view model,
    // which must not be saved.
    QTest::keyClicks(target->editor(), "!");
    settle();
    vm.setCurrentEntryId(std::nullopt); // what is pending is written when the entry closes
    EXPECT_TRUE(QTest::qWaitFor([&] { return history.loadEntry(a).target == "hedef!"; }));

    // A swap changes the target first and closes the entry after: a's text must not be replaced
    // by the old source.
    vm.setCurrentEntryId(a);
    // After the swap the target holds the old source. If that were taken for an edit of the entry
    // still open, it would overwrite "hedef!".
    vm.swapLanguages();
    settle();
    EXPECT_EQ(history.loadEntry(a).target, "hedef!");

    // Now the entry stays open while a run writes into the target and the editors are then
    // cleared; neither change comes from typing, so the stored target must remain.
    vm.setCurrentEntryId(b);
    vm.setIsTranslating(true);
    vm.setTargetText("streaming");
    settle();
    vm.setIsTranslating(false);
    SourcePane::clearEverything(&vm);
    settle();
    EXPECT_EQ(history.loadEntry(b).target, "öteki"); // neither a run's words nor a cleared editor
}

// Two signs go with the lock: the read-only flag, and the Window background in place of Base, so
// the user can see that typing is off.
TEST_F(MainWindowTest, TheTargetTakesNoTypingWhileARunStreamsIntoIt) {
    BoundTextEditor* editor = target->editor();
    vm.setTargetText("Hola");
    vm.setIsTranslating(true);
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_EQ(editor->viewport()->backgroundRole(), QPalette::Window);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    // These keys must be dropped. The text after the run is exactly what the run delivered,
    // without " mine" in it.
    QTest::keyClicks(editor, " mine");
    vm.setTargetText("Hola mundo");
    vm.setIsTranslating(false);
    EXPECT_EQ(editor->text(), "Hola mundo");
    EXPECT_FALSE(editor->isReadOnly());
    EXPECT_EQ(editor->viewport()->backgroundRole(), QPalette::Base);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, "!");
    EXPECT_EQ(vm.targetText(), "Hola mundo!");

    // Compare runs write into their columns: the draft's text stays the user's.
    vm.bindableCompareMode().setValue(true);
    // In compare mode a run leaves this editor alone, so the same flag that locked it above must
    // not lock it here.
    vm.setIsTranslating(true);
    EXPECT_FALSE(editor->isReadOnly());
    vm.setIsTranslating(false);
    vm.bindableCompareMode().setValue(false);
}

// The system translation runs, driven by the scripted service.
class SystemTranslationRunTest : public MainWindowTest {
protected:
    SystemTranslationRunTest() { selectSystemTranslation(); }

    // Only starts the run and returns while it is going on; a test waits for the end itself, or
    // steps in before it.
    void translate(const QString& text) {
        vm.setSourceText(text);
        vm.startTranslation();
    }
    // Works because the run counts as on from the moment startTranslation() returns; otherwise the
    // wait could be over before the run began.
    bool waitForEnd() {
        return waitFor([&] { return !vm.isTranslating(); });
    }
};

TEST_F(SystemTranslationRunTest, TranslatesChunkByChunkWithProgressAndRecordsTheResult) {
    // Twenty repeats of 31 characters, less the last space, make 619. At that length each of the
    // three paragraphs becomes a chunk of its own.
    const QString paragraph = QString("one sentence of the paragraph. ").repeated(20).trimmed();
    QList<std::optional<ChunkProgress>> progress;
    QStringList targets;
    QObject::connect(&vm, &TranslatorViewModel::translationProgressChanged, [&] { progress.append(vm.translationProgress()); });
    QObject::connect(&vm, &TranslatorViewModel::targetTextChanged, [&] { targets.append(vm.targetText()); });

    translate(paragraph + "\n\n" + paragraph + "\n\n" + paragraph);
    ASSERT_TRUE(waitForEnd());
    const QString upper = paragraph.toUpper();
    EXPECT_EQ(vm.targetText(), upper + "\n\n" + upper + "\n\n" + upper);
    // The target grows by whole chunks, each snapshot holding those before it, with the blank line
    // between paragraphs put back.
    EXPECT_EQ(targets, (QStringList{upper, upper + "\n\n" + upper, vm.targetText()}));
    // The four values are 0, 1 and 2 chunks done of 3 and then none: the end of the run removes
    // the progress and does not report 3 of 3.
    ASSERT_EQ(progress.size(), 4);
    EXPECT_EQ(progress[0], (ChunkProgress{0, 3}));
    EXPECT_EQ(progress[2], (ChunkProgress{2, 3}));
    EXPECT_FALSE(progress[3]);
    EXPECT_FALSE(vm.appleEngine()->configuration());
    EXPECT_TRUE(vm.currentEntryId());
    EXPECT_FALSE(vm.lastError());
}

TEST_F(SystemTranslationRunTest, ANewTranslationShowsNoSaveNoteOfThePreviousEntry) {
    translate("first");
    ASSERT_TRUE(waitForEnd());
    target->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(target->editor(), "!");
    // The typed "!" is saved after a delay, so the note has to be waited for; it is what the
    // second translation must remove.
    ASSERT_TRUE(waitFor([&] { return target->saveStatusLabel()->text().startsWith("Saved \u00B7"); }));
    EXPECT_FALSE(target->saveStatusLabel()->isHidden());

    translate("second");
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(vm.currentEntryId());
    // The second run opened an entry of its own, which has not been edited yet, so the status must
    // be idle again and its label hidden.
    EXPECT_EQ(vm.saveStatus(), SaveStatus::idle());
    EXPECT_TRUE(target->saveStatusLabel()->isHidden());
}

TEST_F(SystemTranslationRunTest, GlossaryTermsComeBackAsTheirTargets) {
    // The service answers in capitals, so whatever keeps its case was protected. "ahmet" does not
    // match the single "Ahmet", which comes back as AHMET, while "Bay Ahmet" becomes "don Ahmet".
    // The bracketed G3 is the user's own text and must return as typed.
    glossary.setEntries("en-es", {{"Pamuk", "Pamuk"}, {"", "never"}, {"Bay Ahmet", "don Ahmet"}, {"ahmet", "x"}});
    translate("Bay Ahmet met Ahmet and Pamuk \u27E6G3\u27E7.");
    ASSERT_TRUE(waitForEnd());
    // The longer name first; case-sensitive; the empty source protects and restores nothing.
    EXPECT_EQ(vm.targetText(), "don Ahmet MET AHMET AND Pamuk \u27E6G3\u27E7.");
}

TEST_F(SystemTranslationRunTest, AFailureKeepsTheChunksDoneAndShowsTheError) {
    const QString paragraph = QString("words of a paragraph. ").repeated(30).trimmed();
    // A chunk that comes back as nothing failed too, though Apertium exited with 0.
    for (const auto& [mark, error] : {std::pair{"FAIL", "Error: the mode broke"},
                                      std::pair{"EMPTY", "System Translation returned no text."}}) {
        // The mark sits in the second of three chunks, so one chunk is done before the failure and
        // one would follow it.
        translate(paragraph + "\n\n" + paragraph + " " + mark + "\n\n" + paragraph);
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(vm.targetText(), paragraph.toUpper()) << mark;
        EXPECT_EQ(vm.lastError(), error) << mark;
        EXPECT_FALSE(vm.translationProgress()) << mark;
        EXPECT_FALSE(vm.appleEngine()->configuration()) << mark;
        // A partial result stays on the screen but is not recorded: no entry is opened and the
        // history stays empty.
        EXPECT_FALSE(vm.currentEntryId()) << mark;
        EXPECT_TRUE(history.items().isEmpty()) << mark;
        // Removes the first case's error, so that the second is compared with its own.
        vm.setLastError(std::nullopt);
    }
}

// The message must name the package for the pair in use, Spanish to Portuguese, so the user knows
// what to install.
TEST_F(SystemTranslationRunTest, AMissingLanguagePackIsReported) {
    vm.setSourceLang("es");
    vm.setTargetLang("pt");
    translate("hola");
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(vm.lastError().value_or("").contains("apt-get install apertium-es-pt"));
    EXPECT_EQ(vm.targetText(), "");
}

TEST_F(SystemTranslationRunTest, CancelStopsAtOnceAndTheLateAnswerIsDropped) {
    const QString paragraph = QString("words of a paragraph. ").repeated(30).trimmed();
    translate(paragraph + "\n\n" + paragraph + " SLOW\n\n" + paragraph);
    // One chunk done of 3 means that the second, the slow one, is under way, so the cancel hits a
    // request whose answer is still to come.
    ASSERT_TRUE(waitFor([&] { return vm.translationProgress() == ChunkProgress{1, 3}; }));
    bar->cancelButton()->click();
    EXPECT_FALSE(vm.isTranslating());
    EXPECT_FALSE(vm.translationProgress());
    settle();
    // Leaves time for the slow answer to arrive; the target must still hold the first chunk alone,
    // with no entry opened and no error shown.
    QTest::qWait(100);
    EXPECT_EQ(vm.targetText(), paragraph.toUpper());
    EXPECT_FALSE(vm.currentEntryId());
    EXPECT_FALSE(vm.lastError());
}

TEST_F(SystemTranslationRunTest, ANewerRunReplacesTheOlderOne) {
    translate("first SLOW");
    ASSERT_TRUE(waitFor([&] { return vm.translationProgress().has_value(); }));
    vm.setSourceText("second");
    // Asks the engine for a new run directly while the first is waiting for its slow answer. The
    // text is read afresh, and the older answer must not come out on top.
    vm.appleEngine()->prepareTranslation("en", "es");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(vm.targetText(), "SECOND");
}

TEST_F(SystemTranslationRunTest, TheEntryHoldsTheSourceThatWasTranslated) {
    translate("first SLOW");
    // Progress shows that the run has taken its text and languages, so the changes after this come
    // too late to affect it.
    ASSERT_TRUE(waitFor([&] { return vm.translationProgress().has_value(); }));
    vm.setSourceText("typed while it ran");
    vm.setTargetLang("pt");
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(vm.currentEntryId());
    // The entry must match what was sent: the first text and Spanish, although the window by now
    // shows another source and Portuguese.
    const HistoryStore::Entry entry = history.loadEntry(*vm.currentEntryId());
    EXPECT_EQ(entry.source, "first SLOW");
    EXPECT_EQ(entry.target, "FIRST SLOW");
    EXPECT_EQ(entry.manifest.targetCode, "es");
}

TEST_F(SystemTranslationRunTest, NothingRunsWithoutATranslation) {
    vm.appleEngine()->prepareTranslation("en", "es"); // a request while no run was started
    vm.setSourceText("text");
    settle();
    // Allows time for a run to start by mistake, since an empty target right after the request
    // would prove nothing.
    QTest::qWait(50);
    EXPECT_EQ(vm.targetText(), "");
    EXPECT_FALSE(vm.translationProgress());
}

TEST_F(MainWindowTest, StartUpChecksTheEnginesAndRestoresTheSystemService) {
    // Must be stored before startUp(), which reads it to decide on the engine to restore.
    TranslatorViewModel::saveLastUsedModel("apple", "apple");
    awaitTask(window.startUp());
    // Start-up also loads the glossary for the current languages, en and es, without a change of
    // language to set it off.
    EXPECT_EQ(glossary.currentPair(), "en-es");
    EXPECT_FALSE(vm.isOllamaAvailable());
    EXPECT_TRUE(vm.appleTranslationAvailable());
    EXPECT_TRUE(vm.useAppleTranslation());
    EXPECT_EQ(bar->statusLine()->menuButton()->text(), "System Translation");
}

} // namespace

#include "AppCommands.h"
#include "MainToolbar.h"
#include "QuitGuard.h"
#include "Shell.h"
#include "SingleInstance.h"

#include "AwaitTask.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "QStringPrinter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <memory>

#include <gtest/gtest.h>

namespace {

class ShellTest : public ::testing::Test {
protected:
    static std::unique_ptr<Shell> makeShell() {
        TranslatorViewModel::Options options;
        options.ollamaBaseUrl = QUrl("http://127.0.0.1:9"); // nothing listens
        options.preferredLanguages = {"en-US"};
        auto shell = std::make_unique<Shell>(Shell::Setup{nullptr, options, {}, QVersionNumber(1, 0)});
        shell->mainWindow().show();
        return shell;
    }

    // The auxiliary windows, open over the main window.
    static QList<QPointer<QWidget>> openAuxiliaryWindows(Shell& shell) {
        QList<QPointer<QWidget>> open;
        for (const WindowId id : {WindowId::Models, WindowId::Glossary, WindowId::About}) {
            shell.windows().open(id);
            open.append(shell.windows().window(id));
        }
        return open;
    }

    static bool anyVisible(const QList<QPointer<QWidget>>& windows) {
        return std::any_of(windows.begin(), windows.end(), [](const QPointer<QWidget>& w) { return w && w->isVisible(); });
    }

    struct Cleared {
        Cleared() {
            QSettings().clear();
            QSettings().setValue("hasLaunchedBefore", true);
        }
    } cleared;
};

TEST_F(ShellTest, QuitIsCtrlQAtTheEndOfTheFirstMenu) {
    auto shell = makeShell();
    QAction* quit = shell->commands().quit();
    const QMenu* first = shell->mainWindow().menuBar()->actions().constFirst()->menu();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->actions().constLast(), quit);
    EXPECT_EQ(quit->text(), "Quit");
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

// The Models window opens by itself at a first launch: it must not keep the process running once
// the main window is closed, whichever way that happens.
TEST_F(ShellTest, QuitOrClosingTheMainWindowClosesEveryWindow) {
    const std::function<void(Shell&)> ways[] = {
        [](Shell& shell) { shell.commands().quit()->trigger(); },
        [](Shell& shell) { shell.mainWindow().close(); },
        [](Shell& shell) { shell.quitGuard().quitNow(); },
    };
    for (const auto& quit : ways) {
        auto shell = makeShell();
        const QList<QPointer<QWidget>> auxiliary = openAuxiliaryWindows(*shell);
        ASSERT_TRUE(anyVisible(auxiliary));
        quit(*shell);
        EXPECT_FALSE(shell->mainWindow().isVisible());
        EXPECT_FALSE(anyVisible(auxiliary));
    }
}

// A model download cannot resume, so ending it takes a yes; keeping it is the default and Escape.
TEST_F(ShellTest, WhileADownloadRunsQuittingAsksFirst) {
    auto shell = makeShell();
    TranslatorViewModel& vm = shell->viewModel();
    vm.setIsDownloading(true);
    vm.setDownloadingModelId("mlx-community/model-4bit");
    const QList<QPointer<QWidget>> auxiliary = openAuxiliaryWindows(*shell);

    shell->commands().quit()->trigger();
    QPointer<QMessageBox> question = shell->quitGuard().question();
    ASSERT_TRUE(question);
    ASSERT_TRUE(QTest::qWaitForWindowActive(question));
    EXPECT_EQ(question->text(), "Quit and stop the download?");
    EXPECT_TRUE(question->informativeText().startsWith("mlx-community/model-4bit is still downloading."));
    EXPECT_EQ(question->defaultButton()->text(), "Keep Downloading");
    EXPECT_EQ(question->escapeButton(), question->defaultButton());
    QTest::keyClick(question, Qt::Key_Escape);
    EXPECT_TRUE(shell->mainWindow().isVisible());
    EXPECT_TRUE(vm.isDownloading());
    EXPECT_TRUE(anyVisible(auxiliary));

    // Closing the window asks the same; Quit stops the download and closes everything.
    shell->mainWindow().close();
    question = shell->quitGuard().question();
    ASSERT_TRUE(question);
    EXPECT_TRUE(shell->mainWindow().isVisible());
    const QList<QAbstractButton*> buttons = question->buttons();
    const auto quit = std::find_if(buttons.begin(), buttons.end(), [](auto* b) { return b->text() == "Quit"; });
    ASSERT_NE(quit, buttons.end());
    (*quit)->click();
    EXPECT_FALSE(shell->mainWindow().isVisible());
    EXPECT_FALSE(vm.isDownloading());
    EXPECT_FALSE(anyVisible(auxiliary));
}

// The button of the open question with that role.
QAbstractButton* button(QMessageBox* box, QMessageBox::ButtonRole role) {
    for (QAbstractButton* b : box->buttons()) {
        if (box->buttonRole(b) == role)
            return b;
    }
    return nullptr;
}

// Text that is in no saved translation is lost by quitting: Ctrl+Q and closing the window ask,
// and keeping the window is the default and Escape.
TEST_F(ShellTest, QuittingWithTextKeptNowhereAsksFirst) {
    const struct {
        const char* name;
        std::function<void(Shell&)> prepare;
    } cases[] = {
        {"a typed source", [](Shell& shell) { shell.viewModel().setSourceText("Typed, and never translated."); }},
        {"the open entry's source edited",
         [](Shell& shell) {
             TranslatorViewModel& vm = shell.viewModel();
             const QString id = vm.history()->createEntry("Old poem", "Un viejo poema", "English", "en", "Spanish",
                                                          "es", "m", std::nullopt, {});
             awaitTask(vm.openHistoryEntry(id));
             vm.setSourceText("Old poem, edited");
         }},
        {"a draft of a text in no entry",
         [](Shell& shell) {
             shell.viewModel().setSourceText("A text in no entry.");
             shell.viewModel().editTargetText("The draft taken from the columns.");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shell = makeShell();
        c.prepare(*shell);
        shell->commands().quit()->trigger();
        QPointer<QMessageBox> question = shell->quitGuard().question();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->text(), "Discard the text you typed?");
        EXPECT_EQ(question->informativeText(), "It is in no saved translation. Quitting loses it.");
        EXPECT_EQ(question->defaultButton()->text(), "Cancel");
        EXPECT_EQ(question->escapeButton(), question->defaultButton());
        ASSERT_TRUE(QTest::qWaitForWindowActive(question));
        QTest::keyClick(question, Qt::Key_Escape);
        EXPECT_TRUE(shell->mainWindow().isVisible());

        shell->mainWindow().close();
        question = shell->quitGuard().question();
        ASSERT_TRUE(question);
        ASSERT_TRUE(button(question, QMessageBox::DestructiveRole));
        EXPECT_EQ(button(question, QMessageBox::DestructiveRole)->text(), "Discard and Quit");
        button(question, QMessageBox::DestructiveRole)->click();
        EXPECT_FALSE(shell->mainWindow().isVisible());
    }
}

// What an open entry holds, edits waiting for their pause included, is on disk once Quit is done.
TEST_F(ShellTest, QuittingWritesThePendingEditsWithoutAsking) {
    auto shell = makeShell();
    TranslatorViewModel& vm = shell->viewModel();
    const QString id = vm.history()->createEntry("Old poem", "Un viejo poema", "English", "en", "Spanish", "es", "m",
                                                 std::nullopt, {});
    awaitTask(vm.openHistoryEntry(id));
    vm.editTargetText("Un viejo poema, corregido");
    vm.glossary()->addEntry("poem", "poema");
    shell->commands().quit()->trigger();
    EXPECT_FALSE(shell->quitGuard().question());
    EXPECT_FALSE(shell->mainWindow().isVisible());
    EXPECT_EQ(vm.history()->loadEntry(id).target, "Un viejo poema, corregido");
    GlossaryStore reread;
    reread.loadPair("en-es");
    EXPECT_TRUE(reread.entries("en-es").contains(GlossaryEntry{"poem", "poema"}));
}

// An edit whose save keeps failing is not on disk: quitting asks, and names why.
TEST_F(ShellTest, QuittingWhileASaveFailsAsksFirst) {
    const QString glossaries = GlossaryStore::glossariesDirectory();
    const struct {
        const char* name;
        std::function<void(Shell&)> prepare;
        const char* failure;
    } cases[] = {
        {"a glossary",
         [&](Shell& shell) {
             QDir(glossaries).removeRecursively();
             ASSERT_TRUE(QDir().mkpath(QFileInfo(glossaries).path()));
             QFile blocker(glossaries); // a file where the folder goes
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
             shell.viewModel().glossary()->addEntry("poem", "poema");
         },
         "The glossary tr-en: Could not create the folder"},
        {"the open translation",
         [](Shell& shell) {
             TranslatorViewModel& vm = shell.viewModel();
             const QString id = vm.history()->createEntry("Old poem", "Un viejo poema", "English", "en", "Spanish",
                                                          "es", "m", std::nullopt, {});
             awaitTask(vm.openHistoryEntry(id));
             QDir(HistoryStore::historyDirectory() + "/" + id).removeRecursively();
             vm.editTargetText("Un viejo poema, corregido");
         },
         "The translation: Not saved: this translation is no longer in the history."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shell = makeShell();
        c.prepare(*shell);
        shell->mainWindow().close();
        QPointer<QMessageBox> question = shell->quitGuard().question();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->text(), "Quit without saving?");
        EXPECT_TRUE(question->informativeText().contains(c.failure)) << question->informativeText().toStdString();
        EXPECT_EQ(question->defaultButton()->text(), "Cancel");
        question->defaultButton()->click();
        EXPECT_TRUE(shell->mainWindow().isVisible());

        // Once the save goes through, nothing is left to ask about.
        QFile::remove(glossaries);
        shell->viewModel().setCurrentEntryId(std::nullopt);
        shell->viewModel().setSourceText({});
        shell->viewModel().setTargetText({});
        shell->mainWindow().close();
        EXPECT_FALSE(shell->quitGuard().question());
        EXPECT_FALSE(shell->mainWindow().isVisible());
    }
}

TEST_F(ShellTest, ATerminationSignalDoesNotWaitForAnAnswer) {
    auto shell = makeShell();
    shell->viewModel().setIsDownloading(true);
    shell->quitGuard().quitNow();
    EXPECT_FALSE(shell->quitGuard().question());
    EXPECT_FALSE(shell->mainWindow().isVisible());
    EXPECT_FALSE(shell->viewModel().isDownloading());
}

// The Glossary and Models windows have no menus of their own: the application's keys act from
// them too, each key with one owner, and a window asked for comes back from being minimised.
TEST_F(ShellTest, TheCommandsActFromEveryWindowAndBringBackAMinimisedOne) {
    auto shell = makeShell();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell->mainWindow()));
    shell->windows().open(WindowId::Glossary);
    QWidget* glossary = shell->windows().window(WindowId::Glossary);
    ASSERT_TRUE(QTest::qWaitForWindowActive(glossary));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    QWidget* models = shell->windows().window(WindowId::Models);
    ASSERT_TRUE(models);
    ASSERT_TRUE(QTest::qWaitForWindowActive(models));

    QMap<QString, int> owners;
    for (const QWidget* window : {static_cast<QWidget*>(&shell->mainWindow()), glossary, models}) {
        for (const QAction* action : window->findChildren<QAction*>()) {
            for (const QKeySequence& key : action->shortcuts())
                ++owners[key.toString()];
        }
    }
    for (auto owner = owners.cbegin(); owner != owners.cend(); ++owner)
        EXPECT_EQ(owner.value(), 1) << owner.key().toStdString();

    const std::function<void()> asks[] = {
        [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier); },
        [&] { shell->mainWindow().toolbar()->glossaryButton()->trigger(); },
    };
    for (const auto& ask : asks) {
        glossary->setWindowState(Qt::WindowMinimized);
        models->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(models));
        ask();
        EXPECT_FALSE(glossary->isMinimized());
        EXPECT_TRUE(QTest::qWaitForWindowActive(glossary));
        EXPECT_EQ(shell->windows().window(WindowId::Glossary), glossary); // the same window, not a second
    }

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(shell->mainWindow().isVisible());
}

// What main does with a later launch's request: the running window imports its file.
TEST_F(ShellTest, ALaterLaunchsFileIsImportedIntoTheRunningWindow) {
    auto shell = makeShell();
    // A data folder of its own: tests running beside this one empty the shared one.
    QTemporaryDir folder;
    const QString data = folder.filePath("Brimlake");
    SingleInstance running(data);
    ASSERT_TRUE(running.start({}));
    QObject::connect(&running, &SingleInstance::activationRequested, &shell->mainWindow(),
                     [&shell](const QUrl& file) { shell->open(file); });

    QFile text(folder.filePath("poem.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Un viejo poema");
    text.close();
    SingleInstance later(data);
    std::future<bool> started =
        std::async(std::launch::async, [&] { return later.start(QUrl::fromLocalFile(text.fileName())); });
    const auto imported = [&] { return shell->viewModel().sourceText() == "Un viejo poema"; };
    // Read and recognised on a worker: a busy machine may take seconds.
    EXPECT_TRUE(QTest::qWaitFor(imported, 30000));
    EXPECT_EQ(shell->viewModel().sourceFilename(), "poem.txt");
    // Waited for without the event loop: the answer must have left before the file was imported.
    EXPECT_FALSE(started.get());
}

} // namespace

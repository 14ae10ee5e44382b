/*
 * Drives the glossary, models and about windows through AuxiliaryWindows, which gives back a
 * pointer for an id while its window is open and null once it has closed. The fixture builds a
 * view model over real stores and an engine, and its Escape helper also carries out pending
 * deletions, so a test can look at the result on the next line. A closing test checks the about
 * window by itself, with and without an application version.
 */
#include "AuxiliaryWindows.h"
#include "AboutWindow.h"
#include "GlossaryWindow.h"
#include "InstalledModelRow.h"
#include "ModelsWindow.h"
#include "QStringPrinter.h"

#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "TranslatorViewModel.h"
#include "model/ModelEngine.h"
#include "model/ModelsFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

TranslatorViewModel::Options noServers() {
    TranslatorViewModel::Options options;
    options.ollamaBaseUrl = QUrl("http://127.0.0.1:9");
    options.preferredLanguages = {"en-US"};
    return options;
}

class AuxiliaryWindowsTest : public ::testing::Test {
protected:
    AuxiliaryWindowsTest() { QSettings().clear(); }

    // Escape where the keyboard is: the focused field of the window, else the window.
    static void pressEscape(QWidget* window, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The window's focus widget is null until some child has taken the focus; the key then
        // goes to the window itself.
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(target, Qt::Key_Escape, modifiers);
        // Objects handed to deleteLater would otherwise live until the event loop runs, and the
        // checks after a key press would still find them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Declaration order matters: the view model takes pointers to the three objects above it and
    // the windows take the view model, so destruction runs from the windows back to the engine.
    ModelEngine engine{nullptr};
    HistoryStore history;
    GlossaryStore glossary;
    TranslatorViewModel vm{&engine, &history, &glossary, noServers()};
    AuxiliaryWindows windows{&vm};
};

TEST_F(AuxiliaryWindowsTest, EachIsOneWindowThatOpeningRaises) {
    for (WindowId id : {WindowId::Glossary, WindowId::Models, WindowId::About}) {
        EXPECT_FALSE(windows.window(id));
        windows.open(id);
        QWidget* first = windows.window(id);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isVisible());
        windows.open(id);
        // The same pointer after a second open shows that no second window was built.
        EXPECT_EQ(windows.window(id), first);
    }
    EXPECT_TRUE(qobject_cast<GlossaryWindow*>(windows.window(WindowId::Glossary)));
    EXPECT_EQ(windows.window(WindowId::Models)->windowTitle(), "Models");
    EXPECT_EQ(windows.window(WindowId::About)->windowTitle(), "About Tobrin");
}

TEST_F(AuxiliaryWindowsTest, EscapeClosesTheWindowWithTheKeyboardWhateverTheModifiers) {
    const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::AltModifier, Qt::ShiftModifier,
                                               Qt::ControlModifier};
    for (WindowId id : {WindowId::Glossary, WindowId::Models, WindowId::About}) {
        // Each round needs a fresh open, since the Escape of the round before closed the window.
        for (Qt::KeyboardModifiers modifier : modifiers) {
            windows.open(id);
            QWidget* window = windows.window(id);
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QTest::keyClick(window, Qt::Key_A); // any other key passes
            EXPECT_TRUE(window->isVisible());
            pressEscape(window, modifier);
            EXPECT_FALSE(windows.window(id)) << int(id) << " " << modifier;
        }
    }
}

TEST_F(AuxiliaryWindowsTest, EscapeInATextFieldClosesKeepingWhatWasTyped) {
    vm.setSourceLang("tr");
    vm.setTargetLang("en");
    windows.open(WindowId::Glossary);
    auto* glossaryWindow = static_cast<GlossaryWindow*>(windows.window(WindowId::Glossary));
    ASSERT_TRUE(QTest::qWaitForWindowActive(glossaryWindow));
    glossaryWindow->addButton()->click();
    QLineEdit* field = glossaryWindow->sourceField(0);
    // This makes the field the window's focus widget, so the helper sends Escape to the field and
    // not to the window.
    field->setFocus();
    QTest::keyClicks(field, "Nerima");
    pressEscape(glossaryWindow);
    EXPECT_FALSE(windows.window(WindowId::Glossary));
    // The entry is read from the store, as the window and its fields are gone; value(0) yields a
    // default entry for an empty list instead of failing on the index.
    EXPECT_EQ(glossary.entries("tr-en").value(0).source, "Nerima");
}

TEST_F(AuxiliaryWindowsTest, EscapeInADialogOverTheWindowClosesOnlyTheDialog) {
    // The folder with its empty config file must exist before the window opens, or there is no
    // installed row to delete.
    const QString folder = ModelsFolder::modelDirectory("org/model");
    QDir().mkpath(folder);
    QFile(folder + "/config.json").open(QIODevice::WriteOnly);
    windows.open(WindowId::Models);
    auto* models = static_cast<ModelsWindow*>(windows.window(WindowId::Models));
    ASSERT_TRUE(QTest::qWaitForWindowActive(models));
    models->installedRow("org/model")->deleteButton()->click();
    // A QPointer becomes null when the dialog is destroyed, so the check after Escape tells a
    // deleted dialog from a hidden one.
    const QPointer<QMessageBox> dialog = models->confirmation();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    pressEscape(dialog);
    EXPECT_FALSE(dialog) << "closed, and gone with its close";
    EXPECT_TRUE(windows.window(WindowId::Models));
    EXPECT_EQ(vm.installedModels(), QStringList{"org/model"});
}

TEST_F(AuxiliaryWindowsTest, ReopeningBuildsTheWindowAfresh) {
    for (int round = 0; round < 3; ++round) {
        windows.open(WindowId::About);
        QWidget* about = windows.window(WindowId::About);
        ASSERT_TRUE(QTest::qWaitForWindowActive(about));
        pressEscape(about);
        EXPECT_FALSE(windows.window(WindowId::About));
    }
}

TEST(AboutWindow, VersionLineOnlyWithAVersion) {
    // The version belongs to the whole application and is set before the window is built; the
    // first window keeps its version line while the second is built without one, so their heights
    // can be compared.
    QApplication::setApplicationVersion("1.2");
    AboutWindow versioned;
    ASSERT_TRUE(versioned.versionLabel());
    EXPECT_EQ(versioned.versionLabel()->text(), "Version 1.2");
    EXPECT_EQ(versioned.width(), 380);

    QApplication::setApplicationVersion(QString());
    AboutWindow unversioned;
    EXPECT_FALSE(unversioned.versionLabel());
    EXPECT_LT(unversioned.height(), versioned.height()) << "no gap where the version would be";

    QStringList names;
    for (const AboutWindow::Credit& credit : AboutWindow::openSourceCredits())
        names.append(credit.name);
    EXPECT_EQ(names, (QStringList{"Qt", "QCoro", "Highway", "PCRE2", "nlohmann-json", "ICU", "CLD2",
                                  "Apertium", "LibreOffice", "Ollama"}));
}

} // namespace

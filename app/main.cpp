#include "AppCommands.h"
#include "AuxiliaryWindows.h"
#include "EditorFontSize.h"
#include "Flow.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "model/LlmModelRuntime.h"
#include "Logging.h"
#include "MainWindow.h"
#include "model/ModelEngine.h"
#include "ollama/OllamaEnvironment.h"
#include "TranslatorViewModel.h"
#include "UpdaterController.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brimlake"));
    QApplication::setApplicationName(QStringLiteral("Tobrin"));
    QApplication::setApplicationVersion(QStringLiteral(TOBRIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tobrin"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tobrin.png")));
    QApplication::setQuitOnLastWindowClosed(true);

    // The long-lived objects, in this order; they live until the process ends.
    ModelEngine engine(std::make_shared<LlmModelRuntime>());
    HistoryStore history;
    GlossaryStore glossary;
    TranslatorViewModel::Options options;
    options.preferredLanguages = QLocale::system().uiLanguages();
    TranslatorViewModel vm(&engine, &history, &glossary, options);
    UpdaterController updater(QUrl(QStringLiteral(TOBRIN_UPDATE_FEED)),
                              QVersionNumber::fromString(QStringLiteral(TOBRIN_VERSION)));
    EditorFontSize fontSize;

    AuxiliaryWindows windows(&vm);
    MainWindow window(&vm, &fontSize);
    auto* commands = new AppCommands(&window, &vm, &fontSize, &updater);
    QObject::connect(&window, &MainWindow::windowRequested, &windows, &AuxiliaryWindows::open);
    QObject::connect(commands, &AppCommands::windowRequested, &windows, &AuxiliaryWindows::open);
    QObject::connect(&vm, &TranslatorViewModel::activationRequested, &window, [&window] {
        window.raise();
        window.activateWindow();
    });
    window.show();
    launchDetached(window.startUp(), lcApp());
    // Once launching has finished: the environment the Ollama server reads.
    QTimer::singleShot(0, &app, [] { launchDetached(setUpOllamaEnvironment(), lcApp()); });

    return QApplication::exec();
}

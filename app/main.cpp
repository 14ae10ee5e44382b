#include "AppCommands.h"
#include "AuxiliaryWindows.h"
#include "DocumentImport.h"
#include "EditorFontSize.h"
#include "EnglishPlurals.h"
#include "Flow.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "model/LlmModelRuntime.h"
#include "Logging.h"
#include "MainWindow.h"
#include "model/ModelEngine.h"
#include "ollama/OllamaEnvironment.h"
#include "SourcePane.h"
#include "TranslatorViewModel.h"
#include "UpdaterController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brimlake"));
    QApplication::setApplicationName(QStringLiteral("Tobrin"));
    QApplication::setApplicationVersion(QStringLiteral(TOBRIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tobrin"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tobrin.svg")));
    QApplication::setQuitOnLastWindowClosed(true);
    installEnglishPlurals(&app);

    // "Open with Tobrin" from the desktop: a document to import into the source pane.
    QCommandLineParser arguments;
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addPositionalArgument(QStringLiteral("file"), QApplication::translate("main", "A document to translate."),
                                    QStringLiteral("[file]"));
    arguments.process(app);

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
    if (!arguments.positionalArguments().isEmpty()) {
        window.sourcePane()->documentImport()->importFile(QUrl::fromUserInput(
            arguments.positionalArguments().constFirst(), QDir::currentPath(), QUrl::AssumeLocalFile));
    }
    // Once launching has finished: the environment the Ollama server reads.
    QTimer::singleShot(0, &app, [] { launchDetached(setUpOllamaEnvironment(), lcApp()); });

    return QApplication::exec();
}

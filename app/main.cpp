#include "Flow.h"
#include "Logging.h"
#include "MainWindow.h"
#include "model/LlmModelRuntime.h"
#include "ollama/OllamaEnvironment.h"
#include "QuitGuard.h"
#include "Shell.h"
#include "TerminationSignals.h"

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

    QCommandLineParser arguments;
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addPositionalArgument(QStringLiteral("file"), QApplication::translate("main", "A document to translate."),
                                    QStringLiteral("[file]"));
    arguments.process(app);

    TerminationSignals terminations;
    TranslatorViewModel::Options options;
    options.preferredLanguages = QLocale::system().uiLanguages();
    Shell shell({std::make_shared<LlmModelRuntime>(), options, QUrl(QStringLiteral(TOBRIN_UPDATE_FEED)),
                 QVersionNumber::fromString(QStringLiteral(TOBRIN_VERSION))});
    QObject::connect(&terminations, &TerminationSignals::received, &shell.quitGuard(), &QuitGuard::quitNow);

    shell.mainWindow().show();
    launchDetached(shell.mainWindow().startUp(), lcApp());
    // "Open with Tobrin" from the desktop: a document to import into the source pane.
    if (!arguments.positionalArguments().isEmpty()) {
        shell.open(QUrl::fromUserInput(arguments.positionalArguments().constFirst(), QDir::currentPath(),
                                       QUrl::AssumeLocalFile));
    }
    // Once launching has finished: the environment the Ollama server reads.
    QTimer::singleShot(0, &app, [] { launchDetached(setUpOllamaEnvironment(), lcApp()); });

    return QApplication::exec();
}

#include "DataPaths.h"
#include "DescribedError.h"
#include "EnglishPlurals.h"
#include "Flow.h"
#include "Logging.h"
#include "MainWindow.h"
#include "model/LlmModelRuntime.h"
#include "ollama/OllamaEnvironment.h"
#include "QuitGuard.h"
#include "Shell.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>

namespace {

// The file named on the command line ("Open with Tobrin" from the desktop), as an absolute URL:
// a later launch hands it to a process that runs in another folder.
QUrl fileArgument(const QStringList& positional) {
    if (positional.isEmpty())
        return {};
    const QUrl file = QUrl::fromUserInput(positional.constFirst(), QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!file.isLocalFile()) {
        throw DescribedError(
            QApplication::translate("main", "Tobrin opens files on this computer only; \u201c%1\u201d is not one.")
                .arg(positional.constFirst()));
    }
    return file;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brimlake"));
    QApplication::setApplicationName(QStringLiteral("Tobrin"));
    QApplication::setApplicationVersion(QStringLiteral(TOBRIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tobrin"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tobrin.svg")));
    QApplication::setQuitOnLastWindowClosed(true);
    installEnglishPlurals(&app);

    QCommandLineParser arguments;
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addPositionalArgument(QStringLiteral("file"), QApplication::translate("main", "A document to translate."),
                                    QStringLiteral("[file]"));
    arguments.process(app);

    // Once per user and data folder: a later launch hands its file to the running one and ends.
    SingleInstance instance(DataPaths::appSupportDirectory());
    QUrl file;
    try {
        file = fileArgument(arguments.positionalArguments());
        if (!instance.start(file))
            return 0;
    } catch (const DescribedError& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Tobrin"), error.description());
        return 1;
    }

    TerminationSignals terminations;
    TranslatorViewModel::Options options;
    options.preferredLanguages = QLocale::system().uiLanguages();
    Shell shell({std::make_shared<LlmModelRuntime>(), options, QUrl(QStringLiteral(TOBRIN_UPDATE_FEED)),
                 QVersionNumber::fromString(QStringLiteral(TOBRIN_VERSION))});
    QObject::connect(&terminations, &TerminationSignals::received, &shell.quitGuard(), &QuitGuard::quitNow);
    QObject::connect(&instance, &SingleInstance::activationRequested, &shell.mainWindow(),
                     [&shell](const QUrl& file) { shell.open(file); });

    shell.mainWindow().show();
    launchDetached(shell.mainWindow().startUp(), lcApp());
    shell.open(file);
    // Once launching has finished: the environment the Ollama server reads.
    QTimer::singleShot(0, &app, [] { launchDetached(setUpOllamaEnvironment(), lcApp()); });

    return QApplication::exec();
}

// Opens the history entry named by the first argument, puts the second into its translation as an
// edit does, says "ready" on its output and runs until a termination signal ends it. The autosave's
// pause outlasts any test, so only the way out can write the edit.
#include "Flow.h"
#include "Logging.h"
#include "QuitGuard.h"
#include "Shell.h"
#include "TerminationSignals.h"

#include <QApplication>

#include <chrono>
#include <cstdio>

namespace {

QCoro::Task<> editEntry(TranslatorViewModel* vm, QString id, QString text) {
    co_await vm->openHistoryEntry(id);
    vm->setTargetText(text);
    vm->scheduleAutoSave();
    std::puts("ready");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brimlake"));
    QApplication::setApplicationName(QStringLiteral("Tobrin"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: tobrin-quit-harness ENTRY-ID TRANSLATION\n", stderr);
        return 2;
    }

    TerminationSignals terminations;
    TranslatorViewModel::Options options;
    options.ollamaBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9")); // nothing listens
    options.timings.autoSaveDelay = std::chrono::hours(1);
    Shell shell({nullptr, options, {}, {}});
    QObject::connect(&terminations, &TerminationSignals::received, &shell.quitGuard(), &QuitGuard::quitNow);
    shell.mainWindow().show();
    launchDetached(editEntry(&shell.viewModel(), arguments.at(1), arguments.at(2)), lcApp());
    return QApplication::exec();
}

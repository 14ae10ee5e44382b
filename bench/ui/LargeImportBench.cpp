// Importing a long plain text into the main window as the user does, then waiting until the
// window has shown it and every follow-up (counts, language, review rows) is done. Prints the
// time to the end, the longest time the event loop went without turning (the worst frame the
// user saw) and the process's peak memory. One size per run, so the peak is that size's:
//   QT_QPA_PLATFORM=offscreen ./build/bench/ui/large_import_bench 20
#include "EditorFontSize.h"
#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "MainWindow.h"
#include "DocumentImport.h"
#include "DocumentTasks.h"
#include "SourcePane.h"
#include "TranslatorViewModel.h"
#include "model/ModelEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    qputenv("HOME", QFile::encodeName(home.path()));
    QApplication application(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 20;
    QSettings().setValue(QStringLiteral("hasLaunchedBefore"), true);

    // Paragraphs of English prose, as a long book would have them.
    const QByteArray paragraph = "In the cool of the evening, we watched the sea together with my cat; the boats "
                                 "came home one by one and the waves whispered on the sand.\n\n";
    QFile file(home.filePath(QStringLiteral("book.txt")));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    for (qint64 written = 0; written < megabytes * 1'000'000; written += paragraph.size())
        file.write(paragraph);
    file.close();

    TranslatorViewModel::Options options;
    options.ollamaBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    options.preferredLanguages = {QStringLiteral("en-US")};
    ModelEngine engine{nullptr};
    HistoryStore history;
    GlossaryStore glossary;
    TranslatorViewModel vm{&engine, &history, &glossary, options};
    EditorFontSize fontSize;
    MainWindow window{&vm, &fontSize};
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(5);
    DocumentImport* import = window.sourcePane()->documentImport();
    import->importFile(QUrl::fromLocalFile(file.fileName()));
    // Done once the import has ended and the window has had a second to do what follows it.
    qint64 ended = -1;
    while (ended < 0 || clock.elapsed() < ended + 1000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (ended < 0 && import->tasks()->running().isEmpty())
            ended = clock.elapsed();
    }
    longest = std::max(longest, clock.elapsed() - last);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld MB text: imported in %.2f s, longest stall %lld ms, peak RSS %ld MB, %s\n", megabytes,
                double(ended) / 1000, longest, usage.ru_maxrss / 1024,
                vm.lastError() ? qPrintable(*vm.lastError()) : qPrintable(QStringLiteral("%1 characters in the source")
                                                                              .arg(vm.sourceText().size())));
    return 0;
}

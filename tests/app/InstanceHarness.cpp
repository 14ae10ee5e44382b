// Holds the data folder named by its argument as a running Tobrin does, says "ready" on its output,
// then writes "open" and the URL of each file a later launch hands it, until it is ended.
#include "SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: tobrin-instance-harness DATA-FOLDER\n", stderr);
        return 2;
    }
    SingleInstance instance(arguments.at(1));
    if (!instance.start({})) {
        std::puts("handed over");
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, [](const QUrl& file) {
        std::printf("open %s\n", file.toEncoded().constData());
        std::fflush(stdout);
    });
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

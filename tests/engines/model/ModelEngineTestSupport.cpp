#include "model/ModelEngineTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

bool waitUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 10'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

QCoro::Task<QString> firstElement(TranslationStream stream) {
    QCORO_FOREACH(QString element, stream) {
        co_return element;
    }
    co_return QString();
}

ChunkRequest turkishRequest(QString text, Glossary glossary) {
    return {std::move(text), QStringLiteral("Turkish"), QStringLiteral("English"), std::move(glossary),
            std::nullopt};
}

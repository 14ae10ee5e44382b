/*
 * Builds the requests the engine tests send and takes a stream's first element, or an empty string
 * without one.
 */
#include "model/ModelEngineTestSupport.h"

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

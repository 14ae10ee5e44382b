#include "EngineError.h"

EngineError EngineError::modelNotFound(const QString& modelName) {
    return EngineError(QStringLiteral("Model not found: ") + modelName);
}

EngineError EngineError::notReady() {
    return EngineError(QStringLiteral("Engine is not ready \u2014 load a model first"));
}

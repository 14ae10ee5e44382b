/*
 * Words each engine error in full here, so code that raises one supplies at most a model name and
 * the phrasing stays in one place.
 */
#include "EngineError.h"

EngineError EngineError::modelNotFound(const QString& modelName) {
    return EngineError(QStringLiteral("Model not found: ") + modelName);
}

EngineError EngineError::notReady() {
    return EngineError(QStringLiteral("Engine is not ready \u2014 load a model first"));
}

EngineError EngineError::noText(const QString& modelName) {
    return EngineError(
        QStringLiteral("The model \"%1\" returned no text. Try again, or choose another model.")
            .arg(modelName));
}

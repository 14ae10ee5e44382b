#pragma once

#include "DescribedError.h"

// The errors of the on-device model engine.
class EngineError : public DescribedError {
public:
    static EngineError modelNotFound(const QString& modelName);
    static EngineError notReady();
    // A generation that ended without any text for a text that has some.
    static EngineError noText(const QString& modelName);

private:
    using DescribedError::DescribedError;
};

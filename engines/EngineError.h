#pragma once

#include "DescribedError.h"

// The errors of the on-device model engine.
class EngineError : public DescribedError {
public:
    static EngineError modelNotFound(const QString& modelName);
    static EngineError notReady();

private:
    using DescribedError::DescribedError;
};

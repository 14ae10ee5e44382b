#pragma once

#include "GlossaryEntry.h"

#include <optional>

// The request of one chunk to a language-model engine.
struct ChunkRequest {
    QString text;
    QString sourceLang; // English language names, used in prompts
    QString targetLang;
    Glossary glossary;  // in the store's order; the engine sorts its own copy
    std::optional<float> temperatureOverride;
};

// Sampling temperature of a request that names none.
inline constexpr float kDefaultTemperature = 0.2f;

#pragma once

#include "model/ModelRuntime.h"

// The model engine's runtime on our own llm/ runtime: models in the Hub's MLX format.
class LlmModelRuntime : public ModelRuntime {
public:
    std::shared_ptr<const LoadedModel> load(const QString& folder, const Progress& progress,
                                            std::stop_token stop) override;
};

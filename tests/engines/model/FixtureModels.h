#pragma once

#include <QString>

#include <optional>

// Copies a tiny model of the runtime's own tests (LLM_FIXTURES_DIR) into the models folder under
// `id`, and returns its folder. A context length ends every generation within a few tokens of
// it, where random weights would otherwise run to the token limit.
QString installFixtureModel(const QString& fixture, const QString& id, std::optional<int> contextLength = {});

// Sets every value of one F32 tensor of the model's single weight file to NaN, as a damaged or
// badly converted checkpoint has them.
void fillTensorWithNaN(const QString& modelFolder, const QString& tensor);

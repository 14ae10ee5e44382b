#pragma once

#include "GlossaryEntry.h"

#include <QHash>
#include <QString>

#include <optional>

// Chunk progress: a 0-based index of the chunk being translated and the number of chunks.
struct ChunkProgress {
    qint64 chunkIndex = 0;
    qint64 chunkCount = 0;
    friend bool operator==(const ChunkProgress&, const ChunkProgress&) = default;
};

// What one translation run works on, taken when it starts: the history entry it records holds
// this, whatever the editor and the pickers show by the time it ends.
struct RunInput {
    QString sourceText;
    QString sourceLang;
    QString targetLang;
    std::optional<QString> sourceFilename;
    Glossary glossary; // the pair's entries, in the store's order
    // The engine the run keeps to its end: its history label, and the Ollama model when it is one.
    QString engine;
    std::optional<QString> ollamaModel;
};

// Bytes of a running MLX model download; the total is unknown until the size is known.
struct DownloadProgress {
    qint64 downloaded = 0;
    std::optional<qint64> total;
    friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

// The server's last pair of counts of a running Ollama pull.
struct PullCounts {
    qint64 completed = 0;
    qint64 total = 0;
    friend bool operator==(const PullCounts&, const PullCounts&) = default;
};

// One compare column: the system service, one MLX model, or the selected Ollama model.
struct CompareEngineKey {
    enum class Kind { Apple, Mlx, Ollama };
    Kind kind = Kind::Apple;
    QString modelId; // Mlx only

    static CompareEngineKey apple() { return {Kind::Apple, {}}; }
    static CompareEngineKey mlx(QString modelId) { return {Kind::Mlx, std::move(modelId)}; }
    static CompareEngineKey ollama() { return {Kind::Ollama, {}}; }
    friend bool operator==(const CompareEngineKey&, const CompareEngineKey&) = default;
};

inline size_t qHash(const CompareEngineKey& key, size_t seed = 0) {
    return qHashMulti(seed, static_cast<int>(key.kind), key.modelId);
}

struct CompareOutput {
    QString text;
    std::optional<ChunkProgress> progress;
    bool isRunning = false;
    std::optional<QString> error;
    friend bool operator==(const CompareOutput&, const CompareOutput&) = default;
};

struct AlternativeOutput {
    float temperature = 0;
    QString text;
    bool isRunning = false;
    std::optional<QString> error;
    friend bool operator==(const AlternativeOutput&, const AlternativeOutput&) = default;
};

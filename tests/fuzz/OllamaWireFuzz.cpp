// libFuzzer target: any bytes as a streamed reply of Ollama, split into lines as they arrive in
// two pieces, each line read as every kind of record. None of the readers may throw; the
// splitter refuses only with OllamaError.
#include "ollama/OllamaError.h"
#include "ollama/OllamaWire.h"

namespace {

void readEveryWay(const QByteArray& line) {
    OllamaChatResponse::fromJson(line);
    OllamaPullResponse::fromJson(line);
    OllamaTagsResponse::fromJson(line);
    ollamaErrorMessage(line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    readEveryWay(bytes);
    NdjsonLines lines;
    try {
        const qsizetype half = bytes.size() / 2;
        for (const QByteArray& piece : {bytes.left(half), bytes.mid(half)}) {
            lines.append(piece);
            while (const std::optional<QByteArray> line = lines.next())
                readEveryWay(*line);
        }
        if (const std::optional<QByteArray> rest = lines.rest())
            readEveryWay(*rest);
    } catch (const OllamaError&) {
    }
    return 0;
}

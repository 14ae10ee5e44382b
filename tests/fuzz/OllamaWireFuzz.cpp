// libFuzzer target: any bytes as a line of Ollama's streamed replies or the body of an answer,
// read as every kind of record. None of the readers may throw.
#include "ollama/OllamaWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    OllamaChatResponse::fromJson(bytes);
    OllamaPullResponse::fromJson(bytes);
    OllamaTagsResponse::fromJson(bytes);
    ollamaErrorMessage(bytes);
    return 0;
}

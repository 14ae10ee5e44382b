// libFuzzer target: any bytes as a history entry's manifest.json, which decodes or answers none.
#include "HistoryManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HistoryManifest::decode(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}

// libFuzzer target: any bytes as a glossary file, which decodes or answers none.
#include "GlossaryJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GlossaryJson::decode(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}

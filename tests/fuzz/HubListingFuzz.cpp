// libFuzzer target: any bytes as an answer of the Hub's tree listing. DescribedError is the one
// way to refuse it.
#include "DescribedError.h"
#include "hub/ModelDownloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        ModelDownloader::parseListing(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)),
                                      QStringLiteral("org/model"), std::nullopt);
    } catch (const DescribedError&) {
    }
    return 0;
}

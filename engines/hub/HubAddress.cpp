/*
 * Joins the Hub's base address and a literal path.
 */
#include "hub/HubAddress.h"

namespace HubAddress {

QUrl url(const QString& relativePath) {
    QString base = qEnvironmentVariable("HF_ENDPOINT", QStringLiteral("https://huggingface.co/"));
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QUrl address(base);
    // The base's own path is kept: "/hub" and "api/x" give "/hub/api/x".
    address.setPath(address.path(QUrl::FullyDecoded) + relativePath, QUrl::DecodedMode);
    return address;
}

} // namespace HubAddress

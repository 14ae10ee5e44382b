#pragma once

#include <QString>
#include <QUrl>

// The model Hub: "https://huggingface.co/", or the HF_ENDPOINT environment variable when set
// (the Hub's own convention; tests point it at a local server).
namespace HubAddress {

// The Hub's address followed by a path; the path's characters are taken literally ("#", "?" and
// "%" included), never as URL syntax.
QUrl url(const QString& relativePath);

} // namespace HubAddress

#pragma once

#include "ChunkRequest.h"
#include "QStringPrinter.h"
#include "TranslationStream.h"

#include <qcoro/qcorotask.h>

// The first element of a stream; the stream is dropped after it, as a consumer that stops does.
QCoro::Task<QString> firstElement(TranslationStream stream);

// A Turkish chunk for English, without glossary or temperature.
ChunkRequest turkishRequest(QString text = QStringLiteral("Merhaba dünya."), Glossary glossary = {});

#pragma once

#include <QString>

#include <qcoro/qcoroasyncgenerator.h>

// What a language-model engine's translate returns: each element is the whole translation of the
// chunk so far (never a delta, never empty); the last one is the chunk's translation. It fails
// with the engine's error; a consumer that stops iterating cancels the producer, and the stream
// then ends without an error.
using TranslationStream = QCoro::AsyncGenerator<QString>;

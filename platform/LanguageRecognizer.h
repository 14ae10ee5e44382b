#pragma once

#include <QFuture>
#include <QString>

#include <optional>

// The dominant language of a text, as CLD2 finds it.
namespace LanguageRecognizer {

// A language code such as "en", "tr", "zh" or "zh-Hant" (Hebrew is "he"); none when the text is
// empty or CLD2 is not sure. Safe on any thread.
std::optional<QString> dominantLanguage(const QString& text);

// The same on a worker thread, so that a long text never holds up the window.
QFuture<std::optional<QString>> recognize(QString text);

} // namespace LanguageRecognizer

#pragma once

#include <QString>
#include <QStringView>

#include <array>

// Texts that end a model's answer, in the order they are searched for.
inline constexpr std::array<QStringView, 5> kStopSequences = {
    u"<end_of_turn>", u"<eos>", u"</s>", u"<|endoftext|>", u"<|im_end|>",
};

// Raw model output → the translation in it: reasoning blocks (an unclosed one to the end), chat
// markers and everything after a stop sequence removed, white space trimmed. Exact,
// case-sensitive searches.
QString cleanModelOutput(const QString& raw);

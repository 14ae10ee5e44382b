#include "model/ModelOutput.h"

#include <span>

namespace {

constexpr QStringView kThinkOpen = u"<think>";
constexpr QStringView kThinkClose = u"</think>";

// Removed in this order, so the longer markers go before the bare "<start_of_turn>".
constexpr std::array<QStringView, 4> kChatMarkers = {
    u"<start_of_turn>model",
    u"<start_of_turn>user",
    u"<start_of_turn>",
    u"<end_of_turn>",
};

void removeClosedThinkBlocks(QString& text) {
    while (true) {
        const qsizetype open = text.indexOf(kThinkOpen);
        if (open < 0)
            return;
        const qsizetype close = text.indexOf(kThinkClose, open + kThinkOpen.size());
        if (close < 0)
            return;
        text.remove(open, close + kThinkClose.size() - open);
    }
}

void truncateAt(QString& text, QStringView marker) {
    const qsizetype at = text.indexOf(marker);
    if (at >= 0)
        text.truncate(at);
}

} // namespace

QString cleanModelOutput(const QString& raw) {
    QString text = raw;
    removeClosedThinkBlocks(text);
    truncateAt(text, kThinkOpen); // a block still being written hides everything after it
    for (QStringView marker : kChatMarkers)
        text.remove(marker.toString());
    // "<end_of_turn>" is gone with the chat markers.
    for (QStringView stop : std::span(kStopSequences).subspan(1))
        truncateAt(text, stop);
    return text.trimmed();
}

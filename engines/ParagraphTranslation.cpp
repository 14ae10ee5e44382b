/*
 * Passes the engine's snapshots on as they come and keeps the last, whose paragraph count decides
 * what follows. A matching or empty answer ends the stream. Otherwise further snapshots supersede
 * those already sent, either folded into one paragraph or rebuilt from one request per source
 * paragraph.
 */
#include "ParagraphTranslation.h"

#include "Paragraphs.h"

namespace {

// The answer as one paragraph: its blank-line runs become single line feeds.
QString asOneParagraph(const QString& answer) {
    return Paragraphs::split(answer).join(u'\n');
}

} // namespace

TranslationStream paragraphTranslation(ChunkRequest request, StreamOpener open) {
    const QStringList paragraphs = Paragraphs::split(request.text);
    QString answer;
    QCORO_FOREACH(const QString& snapshot, open(request)) {
        answer = snapshot;
        co_yield QString(snapshot);
    }
    const qsizetype answered = Paragraphs::ranges(answer).size();
    if (answered == 0 || answered == paragraphs.size())
        co_return;
    if (paragraphs.size() <= 1) {
        co_yield asOneParagraph(answer);
        co_return;
    }
    QString done;
    for (const QString& paragraph : paragraphs) {
        // Every snapshot repeats the finished paragraphs, as each stands for the whole
        // translation.
        const QString before = done.isEmpty() ? QString() : done + Paragraphs::kBreak;
        ChunkRequest one = request;
        one.text = paragraph;
        QString own;
        QCORO_FOREACH(const QString& snapshot, open(one)) {
            own = snapshot;
            co_yield QString(before + snapshot);
        }
        if (Paragraphs::ranges(own).isEmpty()) {
            co_yield QString(answer);
            co_return;
        }
        const QString kept = asOneParagraph(own);
        done = before + kept;
        // The last snapshot sent held this answer before folding and trimming.
        if (kept != own)
            co_yield done;
    }
}

#include "TextChunker.h"

#include "GraphemeClusters.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <deque>
#include <stdexcept>

namespace {

// Tab and the Unicode space separators: what a cut trims, line breaks kept.
bool isHorizontalSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}
// White space and line breaks (Zs, Zl, Zp, tab to carriage return, U+0085).
bool isSpaceOrNewline(QChar c) {
    return c.isSpace();
}

QStringView trimmedHorizontally(QStringView text) {
    while (!text.isEmpty() && isHorizontalSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isHorizontalSpace(text.back()))
        text.chop(1);
    return text;
}

template <typename Pred> bool isBlank(QStringView text, Pred pred) {
    return std::all_of(text.begin(), text.end(), pred);
}

bool isSentenceMark(QChar c) {
    return c == u'.' || c == u'!' || c == u'?' || c == u';';
}

void requireValidLimit(int maxChars) {
    if (maxChars < 1)
        throw std::invalid_argument("chunk limit must be at least one character");
}

// Walks a text cluster by cluster, knowing the boundaries of at most one window ahead, so a
// paragraph of any size costs memory in proportion to the limit only. Positions are cluster
// indices counted from the current front.
class ClusterCursor {
public:
    explicit ClusterCursor(QStringView text)
        : m_text(text)
        , m_end(text.size())
        , m_finder(QTextBoundaryFinder::Grapheme, text) {
        m_bounds.push_back(0);
    }

    // How many of the next n clusters there are: fewer only at the end of the text.
    qsizetype lookAhead(qsizetype n) {
        while (known() < n && !m_exhausted) {
            qsizetype bound = m_finder.toNextBoundary();
            if (bound < 0 || bound >= m_end) {
                bound = m_end;
                m_exhausted = true;
            }
            if (bound > m_bounds.back())
                m_bounds.push_back(bound);
        }
        return std::min(n, known());
    }

    QStringView slice(qsizetype from, qsizetype to) const {
        return m_text.sliced(m_bounds[from], m_bounds[to] - m_bounds[from]);
    }
    // The character of a cluster made of one UTF-16 unit, else null: cut points are matched
    // against it, so a cut never splits a combining sequence.
    QChar single(qsizetype k) const {
        return m_bounds[k + 1] - m_bounds[k] == 1 ? m_text[m_bounds[k]] : QChar();
    }
    void advance(qsizetype clusters) { m_bounds.erase(m_bounds.begin(), m_bounds.begin() + clusters); }

    // Drops leading clusters made only of horizontal white space, and such characters at the end.
    void trimHorizontalSpace() {
        while (lookAhead(1) == 1 && isBlank(slice(0, 1), isHorizontalSpace))
            advance(1);
        qsizetype end = m_end;
        while (end > m_bounds.front() && isHorizontalSpace(m_text[end - 1]))
            --end;
        if (end == m_end)
            return;
        m_end = end;
        while (m_bounds.size() > 1 && m_bounds.back() > m_end)
            m_bounds.pop_back();
        if (m_bounds.back() < m_end && m_exhausted)
            m_bounds.push_back(m_end);
        m_exhausted = m_bounds.back() == m_end;
    }

private:
    qsizetype known() const { return qsizetype(m_bounds.size()) - 1; }

    QStringView m_text;
    qsizetype m_end;
    QTextBoundaryFinder m_finder;
    std::deque<qsizetype> m_bounds; // cluster starts from the front on, then the end of the last
    bool m_exhausted = false;
};

// Where to cut a window of `window` clusters: just after the last sentence separator that lies
// wholly inside it, else -1.
qsizetype lastSentenceCut(const ClusterCursor& text, qsizetype window) {
    for (qsizetype k = window - 2; k >= 0; --k) {
        if (isSentenceMark(text.single(k)) && text.single(k + 1) == u' ')
            return k + 2;
    }
    return -1;
}

qsizetype lastSpace(const ClusterCursor& text, qsizetype window) {
    for (qsizetype k = window - 1; k >= 0; --k) {
        if (text.single(k) == u' ')
            return k;
    }
    return -1;
}

// Appends the pieces of a paragraph. A piece of nothing but white space (the space fallback can
// leave one after a hard cut) carries nothing to translate and is dropped.
void appendPieces(QStringView paragraph, qsizetype maxChars, QStringList& out) {
    const auto append = [&](QStringView piece) {
        if (!isBlank(piece, isSpaceOrNewline))
            out.append(piece.toString());
    };
    ClusterCursor text(paragraph);
    while (const qsizetype ahead = text.lookAhead(maxChars + 1)) {
        if (ahead <= maxChars) {
            append(text.slice(0, ahead));
            return;
        }
        if (const qsizetype cut = lastSentenceCut(text, maxChars); cut >= 0) {
            append(trimmedHorizontally(text.slice(0, cut)));
            text.advance(cut);
            text.trimHorizontalSpace();
        } else if (const qsizetype space = lastSpace(text, maxChars); space >= 0) {
            append(text.slice(0, space));
            text.advance(space + 1);
        } else {
            append(text.slice(0, maxChars));
            text.advance(maxChars);
        }
    }
}

} // namespace

QStringList splitLongParagraph(const QString& paragraph, int maxChars) {
    requireValidLimit(maxChars);
    QStringList pieces;
    appendPieces(paragraph, maxChars, pieces);
    return pieces;
}

QStringList chunkText(const QString& text, int maxChars) {
    requireValidLimit(maxChars);
    static const QRegularExpression paragraphBreak(QStringLiteral("\n\n+"));

    QStringList chunks;
    QString pending;
    qsizetype pendingLength = 0;
    const auto flush = [&] {
        if (pendingLength == 0)
            return;
        chunks.append(pending);
        pending.clear();
        pendingLength = 0;
    };
    for (const QStringView piece : QStringView(text).split(paragraphBreak, Qt::SkipEmptyParts)) {
        // trimmed() strips exactly white space and line breaks (QChar::isSpace).
        const QStringView paragraph = piece.trimmed();
        const qsizetype length = graphemeCount(paragraph);
        if (length == 0)
            continue;
        if (length > maxChars) {
            flush();
            appendPieces(paragraph, maxChars, chunks);
            continue;
        }
        if (pendingLength > 0 && pendingLength + 2 + length > maxChars)
            flush();
        if (pendingLength > 0) {
            pending += u"\n\n";
            pendingLength += 2;
        }
        pending += paragraph;
        pendingLength += length;
    }
    flush();
    return chunks;
}

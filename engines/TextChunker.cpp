#include "TextChunker.h"

#include "GraphemeClusters.h"
#include "Paragraphs.h"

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
// Scripts written without spaces end a sentence with no space after it.
bool isIdeographicSentenceMark(QChar c) {
    return c == u'\u3002' || c == u'\uFF01' || c == u'\uFF1F' || c == u'\uFF1B';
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

// The last line break inside a window of `window` clusters, else -1.
qsizetype lastLineBreak(const ClusterCursor& text, qsizetype window) {
    for (qsizetype k = window - 1; k >= 0; --k) {
        const QStringView cluster = text.slice(k, k + 1);
        if (cluster == u"\n" || cluster == u"\r\n")
            return k;
    }
    return -1;
}

// Where to cut a window of `window` clusters: just after the last sentence separator that lies
// wholly inside it, else -1.
qsizetype lastSentenceCut(const ClusterCursor& text, qsizetype window) {
    for (qsizetype k = window - 1; k >= 0; --k) {
        if (isIdeographicSentenceMark(text.single(k)))
            return k + 1;
        if (k + 1 < window && isSentenceMark(text.single(k)) && text.single(k + 1) == u' ')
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

// The pieces of a paragraph, as views into it. A piece of nothing but white space (the space
// fallback can leave one after a hard cut) carries nothing to translate and is dropped.
QList<QStringView> pieces(QStringView paragraph, qsizetype maxChars) {
    QList<QStringView> found;
    const auto append = [&](QStringView piece) {
        if (!isBlank(piece, isSpaceOrNewline))
            found.append(piece);
    };
    ClusterCursor text(paragraph);
    while (const qsizetype ahead = text.lookAhead(maxChars + 1)) {
        if (ahead <= maxChars) {
            append(text.slice(0, ahead));
            break;
        }
        // A line break is the cut that changes least: verse and dialogue keep their lines.
        if (const qsizetype lineBreak = lastLineBreak(text, maxChars); lineBreak >= 0) {
            append(trimmedHorizontally(text.slice(0, lineBreak)));
            text.advance(lineBreak + 1);
            text.trimHorizontalSpace();
        } else if (const qsizetype cut = lastSentenceCut(text, maxChars); cut >= 0) {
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
    return found;
}

} // namespace

QStringList splitLongParagraph(const QString& paragraph, int maxChars) {
    requireValidLimit(maxChars);
    QStringList texts;
    for (const QStringView piece : pieces(paragraph, maxChars))
        texts.append(piece.toString());
    return texts;
}

QList<TextChunk> chunkText(const QString& text, int maxChars) {
    requireValidLimit(maxChars);
    QList<TextChunk> chunks;
    const auto add = [&chunks](QString chunk, QString separator) {
        chunks.append({std::move(chunk), chunks.isEmpty() ? QString() : std::move(separator)});
    };
    QString pending;
    qsizetype pendingLength = 0;
    const auto flush = [&] {
        if (pendingLength == 0)
            return;
        add(pending, Paragraphs::kBreak);
        pending.clear();
        pendingLength = 0;
    };
    for (const Paragraphs::Range& range : Paragraphs::ranges(text)) {
        const QStringView paragraph = QStringView(text).sliced(range.start, range.length);
        const qsizetype length = graphemeCount(paragraph);
        if (length > maxChars) {
            flush();
            // The pieces lie in the paragraph: what stands between two of them is their separator.
            const QChar* previousEnd = nullptr;
            for (const QStringView piece : pieces(paragraph, maxChars)) {
                add(piece.toString(),
                    previousEnd ? QStringView(previousEnd, piece.data()).toString() : Paragraphs::kBreak);
                previousEnd = piece.data() + piece.size();
            }
            continue;
        }
        if (pendingLength > 0 && pendingLength + 2 + length > maxChars)
            flush();
        if (pendingLength > 0) {
            pending += Paragraphs::kBreak;
            pendingLength += 2;
        }
        pending += paragraph;
        pendingLength += length;
    }
    flush();
    return chunks;
}

QString translationPrefix(const QString& translated, const TextChunk& chunk, const QString& targetLanguage) {
    // An engine's closing line feed must not add a blank line of its own.
    qsizetype end = translated.size();
    while (end > 0 && translated[end - 1].isSpace())
        --end;
    if (end == 0)
        return {};
    QString separator = chunk.separator;
    if (!separator.contains(u'\n')) {
        const QString base = targetLanguage.section(u'-', 0, 0);
        const bool writesWordsApart = base != u"ja" && base != u"zh";
        separator = !writesWordsApart ? QString() : separator.isEmpty() ? QStringLiteral(" ") : separator;
    }
    return translated.left(end) + separator;
}

#include "GlossaryProtection.h"

#include "GraphemeClusters.h"

#include <algorithm>
#include <vector>

namespace {

constexpr QChar kOpenBracket = u'\u27E6';
constexpr QChar kCloseBracket = u'\u27E7';

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// A stretch [from, to) of the normalised text: still plain text (entry < 0), or the occurrence of
// the entry's source that its placeholder replaces.
struct Span {
    qsizetype from;
    qsizetype to;
    qsizetype entry;
};

// The placeholder's index when text holds a whole placeholder at `at` whose index names an
// entry, with `end` set just past it; else -1 and `end` set where the search may go on.
qsizetype placeholderIndexAt(QStringView text, qsizetype at, qsizetype entryCount, qsizetype& end) {
    const qsizetype digitsFrom = at + 2;
    qsizetype digitsTo = digitsFrom;
    while (digitsTo < text.size() && isAsciiDigit(text[digitsTo]))
        ++digitsTo;
    end = digitsTo;
    const QStringView digits = text.sliced(digitsFrom, digitsTo - digitsFrom);
    // The decimal form has no leading zeros; nine digits are far beyond any glossary.
    if (digits.isEmpty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == u'0'))
        return -1;
    if (digitsTo >= text.size() || text[digitsTo] != kCloseBracket)
        return -1;
    const qsizetype index = digits.toLongLong();
    if (index >= entryCount)
        return -1;
    end = digitsTo + 1;
    return index;
}

// A text with each grapheme cluster brought to NFC on its own, where terms are looked for:
// canonically equivalent spellings then match, and every cluster boundary of the normalised text
// maps back to one of the text as it was, from where the rest is copied unchanged (NFC would
// replace CJK compatibility ideographs, U+212B and U+2126).
struct ClusterwiseNfc {
    explicit ClusterwiseNfc(const QString& original) {
        const QList<qsizetype> bounds = graphemeBoundaries(original);
        originalAt.push_back(0);
        for (qsizetype k = 0; k + 1 < bounds.size(); ++k) {
            text += original.sliced(bounds[k], bounds[k + 1] - bounds[k]).normalized(QString::NormalizationForm_C);
            originalAt.resize(text.size() + 1, -1);
            originalAt[text.size()] = bounds[k + 1];
        }
    }
    bool isBoundary(qsizetype at) const { return originalAt[at] >= 0; }

    QString text;
    std::vector<qsizetype> originalAt; // per position of `text`: the original offset at a boundary, else -1
};

} // namespace

Glossary sortGlossaryByLongestSource(const Glossary& glossary) {
    std::vector<std::pair<qsizetype, qsizetype>> byLength; // (source length, position)
    byLength.reserve(glossary.size());
    for (qsizetype i = 0; i < glossary.size(); ++i)
        byLength.emplace_back(graphemeCount(glossary[i].source), i);
    std::stable_sort(byLength.begin(), byLength.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    Glossary sorted;
    sorted.reserve(glossary.size());
    for (const auto& [length, position] : byLength)
        sorted.append(glossary[position]);
    return sorted;
}

QString glossaryPlaceholder(qsizetype index) {
    return QString(kOpenBracket) + u'G' + QString::number(index) + kCloseBracket;
}

QString protectGlossaryTerms(const QString& text, const Glossary& sortedGlossary) {
    const ClusterwiseNfc searched(text);
    const QString& normalized = searched.text;

    // Sources are matched only in stretches still plain, so a later source can never match
    // inside (and break) an earlier placeholder.
    std::vector<Span> spans{{0, normalized.size(), -1}};
    bool replaced = false;
    for (qsizetype entry = 0; entry < sortedGlossary.size(); ++entry) {
        const QString source = ClusterwiseNfc(sortedGlossary[entry].source).text;
        if (source.isEmpty())
            continue;
        std::vector<Span> next;
        next.reserve(spans.size());
        for (const Span& span : spans) {
            if (span.entry >= 0) {
                next.push_back(span);
                continue;
            }
            const QStringView plain = QStringView(normalized).first(span.to);
            qsizetype from = span.from;
            for (qsizetype at = plain.indexOf(source, from); at >= 0; at = plain.indexOf(source, at)) {
                const qsizetype end = at + source.size();
                if (!searched.isBoundary(at) || !searched.isBoundary(end)) {
                    ++at;
                    continue;
                }
                if (at > from)
                    next.push_back({from, at, -1});
                next.push_back({at, end, entry});
                replaced = true;
                from = at = end;
            }
            if (from < span.to)
                next.push_back({from, span.to, -1});
        }
        spans = std::move(next);
    }
    if (!replaced)
        return text;

    QString protectedText;
    protectedText.reserve(text.size());
    for (const Span& span : spans) {
        if (span.entry >= 0) {
            protectedText += glossaryPlaceholder(span.entry);
        } else {
            const qsizetype from = searched.originalAt[span.from];
            protectedText += QStringView(text).sliced(from, searched.originalAt[span.to] - from);
        }
    }
    return protectedText;
}

QString restoreGlossaryTerms(const QString& text, const Glossary& sortedGlossary) {
    const QString open = QString(kOpenBracket) + u'G';
    QString restored;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(open); at >= 0; at = text.indexOf(open, at)) {
        qsizetype end = 0;
        const qsizetype index = placeholderIndexAt(text, at, sortedGlossary.size(), end);
        if (index >= 0) {
            restored += QStringView(text).sliced(copied, at - copied);
            restored += sortedGlossary[index].target;
            copied = end;
        }
        at = end;
    }
    if (copied == 0)
        return text;
    restored += QStringView(text).sliced(copied);
    return restored;
}

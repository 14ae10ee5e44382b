/*
 * Builds a flat ODF text document from plain text, and puts line-break marks into flat XML that
 * already exists. fromPlainText cuts the text at newlines and has appendParagraph write each line
 * as one paragraph, with U+2028 becoming a line-break element. withMarkedLineBreaks goes the other
 * way for breaks alone, working on UTF-8 bytes without parsing the XML.
 */
#include "FlatDocument.h"

#include <QString>

namespace FlatDocument {

namespace {

// Surrogates pass this test, so the caller has to reject unpaired ones itself.
bool xmlCarries(char16_t c) {
    return c == u'\t' || (c >= 0x20 && c < 0xFFFE);
}

// ODF collapses a run of spaces into one and drops those that open a paragraph or follow a tab or
// a line break: every space but a single one after a character is written as text:s.
void appendParagraph(QString& xml, QStringView line) {
    xml += u"<text:p>";
    bool afterCharacter = false;
    for (qsizetype i = 0; i < line.size();) {
        const QChar c = line[i];
        if (c == u' ') {
            qsizetype run = 1;
            while (i + run < line.size() && line[i + run] == u' ')
                ++run;
            i += run;
            // Three spaces after a letter give one plain space and a text:s of 2; at the start of
            // a paragraph they give a text:s of 3.
            if (afterCharacter) {
                xml += u' ';
                --run;
            }
            if (run > 0)
                xml += QStringLiteral("<text:s text:c=\"%1\"/>").arg(run);
            afterCharacter = false;
            continue;
        }
        // A valid pair is copied whole here, so any surrogate that gets further is unpaired and is
        // dropped.
        if (c.isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            xml += line.sliced(i, 2);
            afterCharacter = true;
            i += 2;
            continue;
        }
        ++i;
        if (c == u'\t')
            xml += u"<text:tab/>";
        else if (c == QChar::LineSeparator)
            xml += u"<text:line-break/>";
        else if (c == u'&')
            xml += u"&amp;";
        else if (c == u'<')
            xml += u"&lt;";
        else if (c == u'>')
            xml += u"&gt;";
        else if (xmlCarries(c.unicode()) && !c.isSurrogate())
            xml += c;
        else
            continue;
        // Dropped characters skip this line, so a space after one is still judged by what was last
        // written.
        afterCharacter = c != u'\t' && c != QChar::LineSeparator;
    }
    xml += u"</text:p>\n";
}

} // namespace

QByteArray fromPlainText(QStringView text) {
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>\n");
    // The last newline ends a line and opens no new one: "a\n" gives one paragraph, "a\n\n" two,
    // and "\n" alone none.
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (!text.isEmpty()) {
        for (QStringView line : text.split(u'\n')) {
            if (line.endsWith(u'\r'))
                line.chop(1);
            appendParagraph(xml, line);
        }
    }
    xml += u"</office:text></office:body></office:document>\n";
    return xml.toUtf8();
}

QByteArray withMarkedLineBreaks(const QByteArray& flat) {
    static const QByteArray element = "<text:line-break";
    QByteArray marked;
    marked.reserve(flat.size());
    qsizetype from = 0;
    for (qsizetype at = flat.indexOf(element); at >= 0; at = flat.indexOf(element, from)) {
        const qsizetype name = at + element.size();
        const qsizetype end = flat.indexOf('>', name);
        // Another element whose name begins the same way, or no end: left as it is.
        if (end < 0 || flat[end - 1] != '/' || !(flat[name] == '/' || flat[name] == ' ')) {
            // Copying the name as well moves the search past this match; otherwise the loop would
            // find it again forever.
            marked += flat.mid(from, name - from);
            from = name;
            continue;
        }
        marked += flat.mid(from, at - from);
        marked += "\xE2\x80\xA8"; // U+2028 in UTF-8
        from = end + 1;
    }
    marked += flat.mid(from);
    return marked;
}

} // namespace FlatDocument

/*
 * Checks the two conversions of FlatDocument as exact text: plain text into the paragraphs of an
 * office:text body, and line-break elements into U+2028. The first test cuts the body out of the
 * document, so the XML around it is not tied to the expected values; the second compares the whole
 * result.
 */
#include "FlatDocument.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// The paragraphs of a flat document, between the body's tags.
QString body(const QByteArray& flat) {
    const QString text = QString::fromUtf8(flat);
    const QString open = QStringLiteral("<office:text>\n");
    const qsizetype start = text.indexOf(open) + open.size();
    return text.mid(start, text.indexOf(QStringLiteral("</office:text>")) - start);
}

TEST(FlatDocument, EachLineIsOneParagraphWithItsSpacesTabsAndLineBreaks) {
    const struct {
        const char* what;
        QString text;
        QString paragraphs;
    } cases[] = {
        {"nothing", "", ""},
        {"a final line feed opens no paragraph", "a\nb\n", "<text:p>a</text:p>\n<text:p>b</text:p>\n"},
        {"an empty line is an empty paragraph", "a\n\nb",
         "<text:p>a</text:p>\n<text:p></text:p>\n<text:p>b</text:p>\n"},
        {"spaces that XML would collapse", " two  spaces\tand\u2028  a break ",
         "<text:p><text:s text:c=\"1\"/>two <text:s text:c=\"1\"/>spaces<text:tab/>and<text:line-break/>"
         "<text:s text:c=\"2\"/>a break </text:p>\n"},
        {"markup characters and a CR LF", "<&>\r\nx", "<text:p>&lt;&amp;&gt;</text:p>\n<text:p>x</text:p>\n"},
        {"what XML cannot carry",
         QStringLiteral("a\u0007b") + QChar(0xD800) + QStringLiteral("c\U0001F600\uFFFF"),
         "<text:p>abc\U0001F600</text:p>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(body(FlatDocument::fromPlainText(c.text)), c.paragraphs) << c.what;
}

TEST(FlatDocument, LineBreaksAreMarkedAndNothingElse) {
    const QByteArray flat = "<text:p>a<text:line-break/>b<text:line-break text:clear=\"all\"/>c"
                            "<text:line-breaks/>d</text:p>";
    // The three escaped bytes are U+2028 in UTF-8. The literal is broken after them because b and
    // c are hex digits and would be read as part of the escape. The element with an attribute is
    // replaced too, while the longer name text:line-breaks stays.
    EXPECT_EQ(FlatDocument::withMarkedLineBreaks(flat), "<text:p>a\xE2\x80\xA8"
                                                        "b\xE2\x80\xA8"
                                                        "c<text:line-breaks/>d</text:p>");
}

} // namespace

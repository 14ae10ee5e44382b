// A long text goes into an editor and its counts without holding up the window: what the user
// finally sees and what the owner hears back must be what a text set at once would give.
#include "BoundTextEditor.h"
#include "CountsLabel.h"
#include "TextBufferPool.h"
#include "TextCounts.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

QString book(qsizetype characters, QChar letter) {
    QString text;
    while (text.size() < characters)
        text += QString(12, letter) + QStringLiteral(" words \U0001F600 and lines\n\n");
    return text;
}

QString shownText(const BoundTextEditor& editor) {
    QString raw = editor.document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

bool filled(BoundTextEditor& editor) {
    return QTest::qWaitFor([&] { return !editor.isFilling(); }, 60'000);
}

TEST(LongText, EditorShowsTheLastTextSetWhateverTheOrder) {
    const QString a = book(3 * BoundTextEditor::kFillStep, u'a');
    const QString b = a.left(BoundTextEditor::kFillStep + 7) + book(2 * BoundTextEditor::kFillStep, u'b');
    const struct {
        const char* name;
        QStringList texts;
    } cases[] = {
        {"one long text", {a}},
        {"a second text while the first goes in", {a, b}},
        {"a short text while a long one goes in", {a, "short"}},
        {"the same text again", {a, a}},
        {"a text with CR LF line ends", {QString(a).replace("\n", "\r\n")}},
    };
    for (const auto& c : cases) {
        BoundTextEditor editor;
        const QSignalSpy edited(&editor, &BoundTextEditor::textEdited);
        for (const QString& text : c.texts)
            editor.setText(text);
        const QString expected = QString(c.texts.last()).replace("\r\n", "\n");
        EXPECT_EQ(editor.text(), expected) << c.name;
        ASSERT_TRUE(filled(editor)) << c.name;
        EXPECT_EQ(shownText(editor), expected) << c.name;
        EXPECT_EQ(editor.text(), expected) << c.name;
        EXPECT_EQ(edited.count(), 0) << c.name;
    }
}

TEST(LongText, TypingWhileTheTextGoesInEditsTheWholeText) {
    const QString text = book(3 * BoundTextEditor::kFillStep, u'a');
    BoundTextEditor editor;
    const QSignalSpy edited(&editor, &BoundTextEditor::textEdited);
    const QSignalSpy filling(&editor, &BoundTextEditor::fillingChanged);
    editor.setText(text);
    ASSERT_TRUE(editor.isFilling());
    ASSERT_EQ(filling.count(), 1);
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(&editor, "!");
    ASSERT_GE(edited.count(), 1);
    EXPECT_EQ(edited.last().at(0).toString(), text + "!");
    EXPECT_EQ(editor.text(), text + "!");
    ASSERT_EQ(filling.count(), 2);
    EXPECT_FALSE(filling.last().at(0).toBool());
}

// A long text is edited in buffers of its earlier versions: whatever the owner and its workers
// still hold of those versions must stay as it was, and each new version must be whole.
TEST(LongText, EveryVersionOfALongTextStaysAsItWasReported) {
    const QString text = book(TextBufferPool::kLongText + 1000, u'a');
    BoundTextEditor editor;
    editor.setText(text);
    ASSERT_TRUE(filled(editor));
    QList<QString> reported;
    QObject::connect(&editor, &BoundTextEditor::textEdited, &editor, [&](const QString& now) { reported.append(now); });
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(int(text.size() / 2));
    editor.setTextCursor(cursor);

    QStringList expected{text};
    for (int key = 0; key < 12; ++key) {
        const QString letter(QChar(u'A' + key));
        QTest::keyClicks(&editor, letter);
        expected.append(QString(expected.last()).insert(text.size() / 2 + key, letter));
        // Every other version is let go, as the owner and the counts let go of them.
        if (key % 2 == 1)
            reported[reported.size() - 2] = QString();
        // Buffers are made ready on a worker between keystrokes.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(reported.size(), 12);
    for (qsizetype i = 0; i < reported.size(); ++i) {
        if (!reported[i].isNull())
            EXPECT_TRUE(reported[i] == expected[i + 1]) << "version " << i + 1;
    }
    EXPECT_TRUE(editor.text() == expected.last());
    EXPECT_TRUE(shownText(editor) == expected.last());
}

TEST(LongText, CountsShowTheLastTextGiven) {
    const QString a = book(2 * CountsLabel::kCountInPlace, u'a');
    const QString b = book(3 * CountsLabel::kCountInPlace, u'b') + "more words";
    const struct {
        const char* name;
        QStringList texts;
    } cases[] = {
        {"one long text", {a}},
        {"a long text while another is counted", {a, b}},
        {"a short text while a long one is counted", {a, "two words"}},
        {"a long text after a short one", {"two words", b}},
    };
    for (const auto& c : cases) {
        CountsLabel label;
        for (const QString& text : c.texts) {
            label.countLater(text);
            QCoreApplication::processEvents();
        }
        const QString expected = countsLabel(countText(c.texts.last()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return label.text() == expected; }, 60'000)) << c.name;
        // No older count comes in late.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(label.text(), expected) << c.name;
    }
}

} // namespace

/*
 * Checks the text editor behind the panes in two parts. The fixture tests send drag events to the
 * viewport and check whether a drop reaches the file handler, becomes text or is refused. The
 * BoundTextEditor tests cover its contract with an owner that holds the text: edits by the user
 * are reported through textEdited, setText from the owner is not, and setText touches only the
 * part of the document that differs, so that undo history and cursor survive the owner writing the
 * same text back.
 */
#include "FileDropTextEditor.h"
#include "QStringPrinter.h"

#include <QDragEnterEvent>
#include <QFontDatabase>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

namespace {

// The caller keeps ownership and passes a bare pointer to the events, so the data has to outlive
// the drop.
std::unique_ptr<QMimeData> filesData(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

std::unique_ptr<QMimeData> textData(const QString& text) {
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

class FileDropTextEditorTest : public ::testing::Test {
protected:
    // The size puts the point (20, 20), used by the events below, inside the viewport. The handler
    // only records, so a test can see which files were handed over and how many.
    FileDropTextEditorTest() {
        editor.resize(300, 200);
        editor.setFileDropHandler([this](const QUrl& file) { dropped.append(file); });
    }

    // Qt creates drag and drop events as ignored, so true here means the editor accepted the drag.
    // A move is offered along with the copy.
    bool enter(const QMimeData* data) {
        QDragEnterEvent event(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(editor.viewport(), &event);
        return event.isAccepted();
    }
    void leave() {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(editor.viewport(), &event);
    }
    bool drop(const QMimeData* data) {
        QDropEvent event(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(editor.viewport(), &event);
        return event.isAccepted();
    }

    FileDropTextEditor editor;
    QList<QUrl> dropped;
};

// Three files are dropped and one arrives. The flag changes twice, on when the drag enters and off
// at the drop, hence the two signals.
TEST_F(FileDropTextEditorTest, DroppedFilesGoToTheHandlerNotIntoTheText) {
    QSignalSpy targeted(&editor, &FileDropTextEditor::targetedChanged);
    const auto data = filesData({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt"),
                                 QUrl::fromLocalFile("/tmp/c.txt")});
    EXPECT_TRUE(enter(data.get()));
    EXPECT_TRUE(editor.isTargeted());
    EXPECT_TRUE(drop(data.get()));

    EXPECT_EQ(dropped, QList<QUrl>{QUrl::fromLocalFile("/tmp/a.txt")}); // only the first file
    EXPECT_FALSE(editor.isTargeted());
    EXPECT_EQ(editor.text(), "");
    EXPECT_EQ(targeted.count(), 2);
}

TEST_F(FileDropTextEditorTest, AFileDragThatLeavesClearsTheFlag) {
    const auto data = filesData({QUrl::fromLocalFile("/tmp/a.txt")});
    enter(data.get());
    leave();
    EXPECT_FALSE(editor.isTargeted());
    EXPECT_TRUE(dropped.isEmpty());
}

TEST_F(FileDropTextEditorTest, TextAndWebAddressesAreInsertedAsText) {
    QSignalSpy edited(&editor, &BoundTextEditor::textEdited);
    const auto text = textData("dropped words");
    enter(text.get());
    EXPECT_FALSE(editor.isTargeted());
    EXPECT_TRUE(drop(text.get()));
    EXPECT_EQ(editor.text(), "dropped words");

    // The data has a URL list just as a file drag does, but the address is not a local file. It
    // must neither set the flag nor reach the handler.
    auto link = filesData({QUrl("https://example.org/page")});
    link->setText(" https://example.org/page");
    enter(link.get());
    EXPECT_FALSE(editor.isTargeted());
    drop(link.get());
    EXPECT_TRUE(dropped.isEmpty());
    EXPECT_TRUE(editor.text().contains("https://example.org/page"));
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(edited.last().at(0).toString(), editor.text());
}

TEST_F(FileDropTextEditorTest, WithoutAHandlerAFileIsRefusedAndNothingInserted) {
    FileDropTextEditor plain;
    auto data = filesData({QUrl::fromLocalFile("/tmp/a.txt")});
    // Offers the path as text too, so there is something that could be inserted by mistake. The
    // editor must refuse the drop and not fall back to this text.
    data->setText("/tmp/a.txt");
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plain.viewport(), &event);
    EXPECT_FALSE(event.isAccepted());
    EXPECT_EQ(plain.text(), "");
}

// QTextDocument's plain text turns no-break spaces into ordinary ones, so an editor that simply
// returned it would fail here.
TEST(BoundTextEditor, KeepsNoBreakSpacesAndLineBreaks) {
    BoundTextEditor editor;
    const QString text = QStringLiteral("Bay\u00A0Ahmet\n\ngeldi \u00AB\u00A0oui\u00A0\u00BB");
    editor.setText(text);
    EXPECT_EQ(editor.text(), text);
}

// Qt stores the two keys differently, Enter as a new paragraph and Shift+Enter as a line separator
// inside one. Owners must see a plain line feed for both.
TEST(BoundTextEditor, EnterAndShiftEnterBothTypeALineFeed) {
    BoundTextEditor editor;
    QSignalSpy edited(&editor, &BoundTextEditor::textEdited);
    QTest::keyClicks(&editor, "a");
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&editor, "b");
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, "c");
    EXPECT_EQ(editor.text(), "a\nb\nc");
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(edited.last().at(0).toString(), "a\nb\nc");
}

TEST(BoundTextEditor, OwnerSetTextIsNotReportedAndEqualTextKeepsTheUndoHistory) {
    BoundTextEditor editor;
    QSignalSpy edited(&editor, &BoundTextEditor::textEdited);
    editor.setText("abc");
    EXPECT_EQ(edited.count(), 0);

    // The "d" has to land after "abc", and the test does not rely on where setText leaves the
    // cursor.
    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, "d");
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toString(), "abcd");
    // Equal text must leave the document alone: replacing it would lose the undo step for "d" and
    // could move the cursor from position 4.
    editor.setText("abcd"); // what the owner writes back
    EXPECT_TRUE(editor.document()->isUndoAvailable());
    EXPECT_EQ(editor.textCursor().position(), 4);
}

TEST(BoundTextEditor, ReplacesOnlyWhatFollowsTheCommonBeginning) {
    const struct {
        QString before, after;
    } cases[] = {
        {"Chunk one", "Chunk one and more"},
        {"Chunk one\n\nTwo", "Chunk one\n\nTwo, three"},
        {"long text here", "long"},
        {"abc", "xyz"},
        {"a\U0001F600", "a\U0001F601"}, // the common beginning never splits a surrogate pair
        {"line\r\nnext", "line\nnext"},
    };
    for (const auto& c : cases) {
        BoundTextEditor editor;
        editor.setText(c.before);
        // Minus one means no change seen yet. The connection is made after the first setText, so
        // only the replacement is recorded, and the handler keeps just the first position
        // reported.
        qsizetype firstChanged = -1;
        QObject::connect(editor.document(), &QTextDocument::contentsChange, &editor,
                         [&](int position, int, int) {
                             if (firstChanged < 0)
                                 firstChanged = position;
                         });
        editor.setText(c.after);
        EXPECT_EQ(editor.text(), QString(c.after).replace("\r\n", "\n")) << c.after.toStdString();
        // Skipped for the text with "\r\n", since the editor holds that break as one character and
        // positions counted in the string would not match the document.
        if (!c.before.contains('\r')) {
            qsizetype common = 0;
            while (common < c.after.size() && common < c.before.size() && c.before[common] == c.after[common])
                ++common;
            // For the two emoji the count stops at 2, between the shared high surrogate and the
            // differing low one, and steps back to 1 so the pair is replaced whole. The size check
            // guards cases such as "long", where the common part is the entire new text and there
            // is no next character.
            if (c.after.size() > common && c.after[common].isLowSurrogate())
                --common;
            EXPECT_EQ(firstChanged, common) << c.after.toStdString();
        }
    }
}

// The text the editor reports is kept edit by edit, not read from the document: after any
// kind of edit it must still be what the document holds.
TEST(BoundTextEditor, EveryKindOfEditReadsBackAsTheDocumentHoldsIt) {
    BoundTextEditor editor;
    editor.setText(QStringLiteral("Bir varmış\n\nbir yokmuş \U0001F600 son"));
    QSignalSpy edited(&editor, &BoundTextEditor::textEdited);
    // Without an anchor both calls use the same position, which gives a bare cursor. With one, the
    // text between is selected: moveTo(15, 3) selects from 3 to 15.
    const auto moveTo = [&editor](int position, int anchor = -1) {
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(anchor < 0 ? position : anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
    };
    // The edits run in this order on one editor, and each builds on the last: undo takes back the
    // paste, redo needs the undo, and the final typing needs the emptied document. Positions count
    // on it too: after the "x" and the break at the start, the first paragraph break lies just
    // before 13, where Backspace removes it.
    const struct {
        const char* name;
        std::function<void()> edit;
    } edits[] = {
        {"a letter typed in the middle", [&] { moveTo(4); QTest::keyClicks(&editor, "x"); }},
        {"a line break typed at the start", [&] { moveTo(0); QTest::keyClick(&editor, Qt::Key_Return); }},
        {"Shift+Enter at the end", [&] { moveTo(editor.document()->characterCount() - 1);
                                          // characterCount includes the final paragraph separator,
                                          // so one less is the last position a cursor can take.
                                          QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier); }},
        {"Backspace over a paragraph break", [&] { moveTo(13); QTest::keyClick(&editor, Qt::Key_Backspace); }},
        {"a selection across paragraphs typed over", [&] { moveTo(15, 3); QTest::keyClicks(&editor, "yz"); }},
        {"Delete of an emoji", [&] { moveTo(editor.text().indexOf("\U0001F600"));
                                                   QTest::keyClick(&editor, Qt::Key_Delete); }},
        {"a paste of lines and no-break spaces",
         [&] { moveTo(2); editor.insertPlainText(QStringLiteral("Bay\u00A0Ali\r\nve\u2029son\n")); }},
        {"undo", [&] { editor.undo(); }},
        {"redo", [&] { editor.redo(); }},
        {"everything selected and deleted", [&] { editor.selectAll(); QTest::keyClick(&editor, Qt::Key_Delete); }},
        {"typing into the empty editor", [&] { QTest::keyClicks(&editor, "yeni"); }},
    };
    for (const auto& e : edits) {
        const qsizetype before = edited.count();
        e.edit();
        QString shown = editor.document()->toRawText();
        // The raw text keeps no-break spaces but has Unicode separators for the breaks. Mapping
        // both kinds to a line feed gives the form the editor must report.
        for (QChar& c : shown) {
            if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
                c = u'\n';
        }
        EXPECT_EQ(editor.text(), shown) << e.name;
        ASSERT_GT(edited.count(), before) << e.name;
        EXPECT_EQ(edited.last().at(0).toString(), shown) << e.name;
    }
}

// What the owner writes back after an edit in the middle of a long text changes only that part
// of the document, wherever the text went on differing before.
TEST(BoundTextEditor, ReplacesOnlyWhatDiffersInTheMiddle) {
    const QString paragraph = QStringLiteral("Uzun bir metin \U0001F600 satır satır.\n\n");
    // Each paragraph is 32 UTF-16 units long, so position 20,000 is the start of paragraph 626 and
    // the four units replaced there are "Uzun". The first emoji stands at 15 and takes two units.
    // Both of them must be replaced, although the two emoji share their first unit.
    const QString before = paragraph.repeated(2000);
    const struct {
        const char* name;
        QString after;
        qsizetype position, removed, added;
    } cases[] = {
        {"a letter added", QString(before).insert(20'000, u'x'), 20'000, 0, 1},
        {"a letter removed", QString(before).remove(20'000, 1), 20'000, 1, 0},
        {"a word replaced", QString(before).replace(20'000, 4, QStringLiteral("kelime")), 20'000, 4, 6},
        {"an emoji replaced by another", QString(before).replace(15, 2, QStringLiteral("\U0001F601")), 15, 2, 2},
    };
    for (const auto& c : cases) {
        BoundTextEditor editor;
        editor.setText(before);
        // A long text may still be filling in after setText returns. Waiting for the end keeps
        // those insertions out of the recorded changes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.isFilling(); }, 60'000));
        QList<std::array<qsizetype, 3>> changes;
        QObject::connect(editor.document(), &QTextDocument::contentsChange, &editor,
                         [&](int position, int removed, int added) { changes.append({position, removed, added}); });
        editor.setText(c.after);
        EXPECT_FALSE(editor.isFilling()) << c.name;
        EXPECT_EQ(editor.text(), c.after) << c.name;
        // One change with exact numbers: "Uzun" to "kelime" must appear as 4 removed and 6 added
        // at 20,000, not as a rewrite of the 64,000 units.
        ASSERT_EQ(changes.size(), 1) << c.name;
        EXPECT_EQ(changes[0][0], c.position) << c.name;
        EXPECT_EQ(changes[0][1], c.removed) << c.name;
        EXPECT_EQ(changes[0][2], c.added) << c.name;
    }
}

TEST(BoundTextEditor, FontSizeFollowsThePreference) {
    BoundTextEditor editor;
    editor.setFontSize(14);
    EXPECT_EQ(editor.font().pointSizeF(), 14);
    EXPECT_EQ(editor.font().styleHint(), QFontDatabase::systemFont(QFontDatabase::FixedFont).styleHint());
    // A second size shows that the editor follows later changes and not only the first one.
    editor.setFontSize(15);
    EXPECT_EQ(editor.font().pointSizeF(), 15);
}

} // namespace

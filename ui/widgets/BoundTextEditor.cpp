#include "BoundTextEditor.h"

#include <QEvent>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

// The text as the editor reads it back: paragraph breaks, the line breaks that Shift+Enter types
// and a lone carriage return (which the document turns into a paragraph break) as \n. A text
// without them is not copied.
QString asRead(QString text) {
    for (const char16_t c : {char16_t(QChar::ParagraphSeparator), char16_t(QChar::LineSeparator), u'\r'}) {
        for (qsizetype at = text.indexOf(QChar(c)); at >= 0; at = text.indexOf(QChar(c), at + 1))
            text[at] = QLatin1Char('\n');
    }
    return text;
}

// Compared a block at a time, so that a long text is compared at the speed of memory.
constexpr qsizetype kCompareBlock = 4096;

qsizetype commonPrefix(QStringView a, QStringView b) {
    const qsizetype limit = std::min(a.size(), b.size());
    qsizetype common = 0;
    while (common + kCompareBlock <= limit &&
           std::memcmp(a.data() + common, b.data() + common, kCompareBlock * sizeof(QChar)) == 0)
        common += kCompareBlock;
    while (common < limit && a[common] == b[common])
        ++common;
    return common;
}

qsizetype commonSuffix(QStringView a, QStringView b, qsizetype limit) {
    qsizetype common = 0;
    while (common + kCompareBlock <= limit &&
           std::memcmp(a.data() + a.size() - common - kCompareBlock,
                       b.data() + b.size() - common - kCompareBlock, kCompareBlock * sizeof(QChar)) == 0)
        common += kCompareBlock;
    while (common < limit && a[a.size() - common - 1] == b[b.size() - common - 1])
        ++common;
    return common;
}

} // namespace

BoundTextEditor::BoundTextEditor(QWidget* parent, Design design) : QPlainTextEdit(parent), m_design(design) {
    // The user's edits, kept in m_text as they happen: reading a long document whole at every
    // keystroke would take longer than the keystroke.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        if (m_settingText)
            return;
        // The counts the document reports can take in its final paragraph break: its new length
        // and where the change starts are what is certain.
        const qsizetype inDocument = document()->characterCount() - 1;
        added = int(std::clamp<qsizetype>(added, 0, inDocument - position));
        const qsizetype removed = m_filled - (inDocument - added);
        QTextCursor cursor(document());
        cursor.setPosition(position);
        cursor.setPosition(position + added, QTextCursor::KeepAnchor);
        m_buffers.edit(m_text, position, removed, asRead(cursor.selectedText()));
        m_filled = inDocument;
    });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            emit textEdited(m_text);
    });
}

QString BoundTextEditor::text() const { return m_text; }

void BoundTextEditor::setText(const QString& given) {
    // What the owner hands back is usually what the editor reported: the same string.
    if (given.constData() == m_text.constData() && given.size() == m_text.size())
        return;
    // The document takes a CR LF pair as one paragraph break: without the pairs, its positions are
    // the text's.
    QString text = given;
    if (text.contains(QLatin1Char('\r')))
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text = asRead(std::move(text));
    qsizetype common = commonPrefix(m_text, text);
    if (common == m_text.size() && common == text.size())
        return;
    if (common > 0 && common < text.size() && text[common].isLowSurrogate())
        --common;
    const bool wasFilling = isFilling();
    // An edit inside a text that is all in (typing relayed back, a paragraph taken in review)
    // replaces only what differs; the rest of a long text is not laid out again.
    qsizetype end =
        wasFilling ? 0 : commonSuffix(m_text, text, std::min(m_text.size(), text.size()) - common);
    if (end > 0 && text[text.size() - end].isLowSurrogate())
        --end;
    if (end > 0 && text.size() - end - common > kFillStep)
        end = 0;

    const qsizetype kept = std::min(common, wasFilling ? m_filled : m_text.size());
    m_settingText = true;
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.setPosition(int(kept));
    if (end > 0) {
        cursor.setPosition(int(m_text.size() - end), QTextCursor::KeepAnchor);
        cursor.insertText(QStringView(text).sliced(kept, text.size() - end - kept).toString());
    } else {
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        if (cursor.hasSelection())
            cursor.removeSelectedText();
    }
    doc->setUndoRedoEnabled(true);
    m_settingText = false;
    m_text = std::move(text);
    m_buffers.prepareFor(m_text.size());
    m_filled = end > 0 ? m_text.size() : kept;
    fillStep();
    if (isFilling() != wasFilling)
        emit fillingChanged(isFilling());
}

void BoundTextEditor::fillStep() {
    qsizetype end = m_filled + kFillStep;
    if (end >= m_text.size()) {
        end = m_text.size();
    } else {
        // Up to a line feed where there is one, so a pair of surrogates is never cut.
        const qsizetype lineEnd = m_text.lastIndexOf(QLatin1Char('\n'), end - 1);
        if (lineEnd >= m_filled)
            end = lineEnd + 1;
        else if (m_text[end].isLowSurrogate())
            --end;
    }
    if (end > m_filled) {
        m_settingText = true;
        QTextDocument* doc = document();
        doc->setUndoRedoEnabled(false);
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(m_text.mid(m_filled, end - m_filled));
        // When the widest paragraph narrows, the layout measures every paragraph and gives each
        // one without a layout object its own: half a second at one keystroke in a 30 MB text.
        // Given here, a slice at a time, they cost the typing nothing.
        for (QTextBlock block = doc->findBlock(int(m_filled)); block.isValid(); block = block.next())
            block.layout();
        doc->setUndoRedoEnabled(true);
        m_settingText = false;
    }
    m_filled = end;
    if (isFilling() && !m_fillScheduled) {
        m_fillScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_fillScheduled = false;
            if (!isFilling())
                return;
            fillStep();
            if (!isFilling())
                emit fillingChanged(false);
        });
    }
}

void BoundTextEditor::finishFilling() {
    while (isFilling())
        fillStep();
    emit fillingChanged(false);
}

void BoundTextEditor::finishFillingBefore(const QEvent* event) {
    if (!isFilling())
        return;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        finishFilling();
        break;
    default:
        break;
    }
}

bool BoundTextEditor::event(QEvent* event) {
    finishFillingBefore(event);
    return QPlainTextEdit::event(event);
}

bool BoundTextEditor::viewportEvent(QEvent* event) {
    finishFillingBefore(event);
    return QPlainTextEdit::viewportEvent(event);
}

void BoundTextEditor::setFontSize(double points) {
    QFont font = QFontDatabase::systemFont(m_design == Design::Monospaced ? QFontDatabase::FixedFont
                                                                           : QFontDatabase::GeneralFont);
    font.setPointSizeF(points);
    if (this->font() != font)
        setFont(font);
}

void BoundTextEditor::setStreaming(bool streaming) {
    setReadOnly(streaming);
    viewport()->setBackgroundRole(streaming ? QPalette::Window : QPalette::Base);
}

#include "BoundTextEditor.h"

#include <QEvent>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

// Paragraph breaks, the line breaks that Shift+Enter types and a lone carriage return (which the
// document turns into a paragraph break) are read back as \n.
QChar asRead(QChar c) {
    if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QLatin1Char('\r'))
        return QLatin1Char('\n');
    return c;
}

void readLineBreaks(QString& text) {
    for (QChar& c : text)
        c = asRead(c);
}

} // namespace

BoundTextEditor::BoundTextEditor(QWidget* parent, Design design) : QPlainTextEdit(parent), m_design(design) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_settingText)
            return;
        // An edit that came in before the rest: the rest still follows what the user has.
        if (isFilling()) {
            const QString typed = document()->toRawText();
            m_text = typed + m_text.mid(m_filled);
            m_filled = typed.size();
        }
        emit textEdited(text());
    });
}

QString BoundTextEditor::text() const {
    // toPlainText() would turn no-break spaces into spaces.
    QString raw = document()->toRawText();
    if (isFilling())
        raw += QStringView(m_text).mid(m_filled);
    readLineBreaks(raw);
    return raw;
}

void BoundTextEditor::setText(const QString& given) {
    // The document takes a CR LF pair as one paragraph break: without the pairs, its positions are
    // the text's.
    QString text = given;
    if (text.contains(QLatin1Char('\r')))
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString current = this->text();
    qsizetype common = 0;
    const qsizetype limit = std::min(current.size(), text.size());
    while (common < limit && current[common] == asRead(text[common]))
        ++common;
    if (common == current.size() && common == text.size())
        return;
    if (common > 0 && common < text.size() && text[common].isLowSurrogate())
        --common;
    const bool wasFilling = isFilling();
    const qsizetype kept = std::min(common, wasFilling ? m_filled : current.size());
    m_settingText = true;
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.setPosition(int(kept));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    doc->setUndoRedoEnabled(true);
    m_settingText = false;
    m_text = text;
    m_filled = kept;
    fillStep();
    if (isFilling() != wasFilling)
        emit fillingChanged(isFilling());
}

void BoundTextEditor::fillStep() {
    qsizetype end = m_filled + kFillStep;
    if (end >= m_text.size()) {
        end = m_text.size();
    } else {
        // Up to a line feed where there is one, so a pair of surrogates or a CR LF is never cut.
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
        doc->setUndoRedoEnabled(true);
        m_settingText = false;
    }
    m_filled = end;
    if (!isFilling()) {
        m_text.clear();
        m_filled = 0;
    } else if (!m_fillScheduled) {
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

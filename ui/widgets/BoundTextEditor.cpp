#include "BoundTextEditor.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

BoundTextEditor::BoundTextEditor(QWidget* parent, Design design) : QPlainTextEdit(parent), m_design(design) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            emit textEdited(text());
    });
}

QString BoundTextEditor::text() const {
    // toPlainText() would turn no-break spaces into spaces. Paragraph breaks, and the line breaks
    // that Shift+Enter types, are read back as \n.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw;
}

void BoundTextEditor::setText(const QString& text) {
    const QString current = this->text();
    if (current == text)
        return;
    m_settingText = true;
    if (text.contains(QLatin1Char('\r'))) {
        // A carriage return becomes a paragraph break, so positions no longer match the text.
        setPlainText(text);
    } else {
        qsizetype common = 0;
        const qsizetype limit = std::min(current.size(), text.size());
        while (common < limit && current[common] == text[common])
            ++common;
        if (common > 0 && common < text.size() && text[common].isLowSurrogate())
            --common;
        QTextDocument* doc = document();
        doc->setUndoRedoEnabled(false);
        QTextCursor cursor(doc);
        cursor.setPosition(int(common));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        if (cursor.hasSelection())
            cursor.removeSelectedText();
        if (common < text.size())
            cursor.insertText(text.mid(common));
        doc->setUndoRedoEnabled(true);
    }
    m_settingText = false;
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

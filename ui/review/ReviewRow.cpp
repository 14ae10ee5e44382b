/*
 * Lays out one pair of paragraphs, a read-only source beside an editable target, and works out how
 * tall the pair is at a given width. The static geometry() holds the arithmetic: place() feeds it
 * the live widgets' fonts and texts, while a caller with stored metrics can size paragraphs that
 * have no widget. bind() points the row at a paragraph and lays it out again, and edits and button
 * clicks leave as signals carrying the bound index.
 */
#include "ReviewRow.h"

#include "BoundTextEditor.h"
#include "Captions.h"
#include "LazyRowsView.h"
#include "Symbols.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QToolButton>

#include <cmath>

namespace {

constexpr int kColumnSpacing = 12;
constexpr int kButtonGap = 2;

// The height a plain-text view needs to show the text at this width without scrolling: the lines
// as its document layout breaks them, each with its leading, the margins, and the one pixel the
// view keeps below its last line.
int plainTextHeight(const QFont& font, int textWidth, const QString& text, qreal margin) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const qreal available = textWidth - 2 * margin;
    qreal height = 0;
    // A blank block still yields one line, so "a\n\nb" counts three lines and an empty text counts
    // one.
    for (QStringView block : QStringView(text).split(u'\n')) {
        QTextLayout layout(block.toString(), font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(available);
            height += line.height();
            // Qt leaves negative leading out of a line's height, so it is taken off here, rounded
            // toward zero: -1.5 removes one pixel.
            if (line.leading() < 0)
                height += std::ceil(line.leading());
        }
        layout.endLayout();
    }
    return int(std::ceil(height + 2 * margin)) + 1;
}

// Takes the same parameters as plainTextHeight, so geometry() can choose between the two through
// one function pointer.
int estimatedPlainTextHeight(const QFont& font, int textWidth, const QString& text, qreal margin) {
    const int available = textWidth - int(2 * margin);
    return LazyRowsView::estimatedTextHeight(QFontMetrics(font), available, text) + int(std::ceil(2 * margin)) + 1;
}

} // namespace

ReviewRow::ReviewRow(QWidget* parent)
    : QWidget(parent)
    , m_source(new QPlainTextEdit(this))
    , m_divider(new QFrame(this))
    , m_alternatives(new QToolButton(this))
    , m_editor(new BoundTextEditor(this)) {
    m_source->setReadOnly(true);
    m_source->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_source->setFrameShape(QFrame::NoFrame);
    // geometry() measures the source with a margin of 0, so the document must have none.
    m_source->document()->setDocumentMargin(0);
    m_source->viewport()->setAutoFillBackground(false);
    m_source->setFocusPolicy(Qt::ClickFocus);
    m_source->setAccessibleName(tr("Source paragraph"));
    m_divider->setAutoFillBackground(true);
    m_divider->setBackgroundRole(QPalette::Mid);

    m_alternatives->setText(tr("Alternatives"));
    m_alternatives->setIcon(Symbols::wandAndStars(QColor(0x00, 0x7A, 0xFF)));
    m_alternatives->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_alternatives->setAutoRaise(true);
    m_alternatives->setToolTip(tr("Translate alternatives\u2026"));
    m_alternatives->setStyleSheet(QStringLiteral("QToolButton { color: #007AFF; } QToolButton:disabled { color: palette(mid); }"));
    useCaptionFont(m_alternatives, CaptionSize::Caption);

    QFont editorFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    editorFont.setPointSizeF(font().pointSizeF());
    m_editor->setFont(editorFont);
    m_editor->setAccessibleName(tr("Translation paragraph"));
    for (QPlainTextEdit* view : {m_source, static_cast<QPlainTextEdit*>(m_editor)}) {
        // Rows are sized to show their whole text; a scroll bar would take width that geometry()
        // has already given to it.
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    m_editor->installEventFilter(this);

    // m_row is read when the signal fires, so a row that has been bound to another paragraph since
    // reports the current index.
    connect(m_editor, &BoundTextEditor::textEdited, this, [this](const QString& text) { emit targetEdited(m_row, text); });
    connect(m_alternatives, &QToolButton::clicked, this, [this] { emit alternativesRequested(m_row); });
}

ReviewRow::Metrics ReviewRow::metrics() const {
    return Metrics{m_source->font(), m_editor->font(), m_alternatives->sizeHint(), m_editor->frameWidth(),
                   m_editor->document()->documentMargin()};
}

ReviewRow::Geometry ReviewRow::geometry(const Metrics& metrics, int width, const QString& source,
                                        const QString& target, Sizing sizing) {
    const auto textHeight = sizing == Sizing::Measured ? plainTextHeight : estimatedPlainTextHeight;
    // Two equal columns share what the paddings, the gaps and the one-pixel divider leave: at
    // width 849, (849 - 24 - 24 - 1) / 2 = 400. Below 129 the floor of 40 holds and the row runs
    // wider than it was given.
    const int column = std::max(40, (width - 2 * kPadding - 2 * kColumnSpacing - 1) / 2);
    const int sourceHeight = source.isEmpty() ? 0 : textHeight(metrics.sourceFont, column, source, 0);
    // The frame comes off the width before measuring and goes back onto the height after; the
    // minimum applies to the framed total.
    const int editorHeight =
        std::max(kMinEditorHeight, textHeight(metrics.editorFont, column - 2 * metrics.editorFrame, target,
                                                   metrics.editorMargin) +
                                       2 * metrics.editorFrame);
    const QSize button = metrics.buttonSize;
    // The button sits above the editor: a button of 24 and an editor of 60 need 24 + 2 + 60 = 86,
    // so a source of 50 leaves the content at 86.
    const int content = std::max(sourceHeight, button.height() + kButtonGap + editorHeight);

    Geometry geometry;
    geometry.source = QRect(kPadding, kVerticalPadding, column, sourceHeight);
    const int dividerX = kPadding + column + kColumnSpacing;
    geometry.divider = QRect(dividerX, kVerticalPadding, 1, content);
    const int targetX = dividerX + 1 + kColumnSpacing;
    geometry.button = QRect(targetX + column - button.width(), kVerticalPadding, button.width(), button.height());
    geometry.editor = QRect(targetX, kVerticalPadding + button.height() + kButtonGap, column, editorHeight);
    geometry.height = content + 2 * kVerticalPadding;
    return geometry;
}

void ReviewRow::bind(int row, const QString& source, bool hasSource, const QString& target, bool alternativesEnabled) {
    m_row = row;
    m_hasSource = hasSource;
    // Setting the same text again would drop a selection the user has made in the source.
    if (m_source->toPlainText() != source)
        m_source->setPlainText(source);
    if (!isEditing())
        m_editor->setText(target);
    // Reads m_hasSource, so it has to come after the assignment above.
    setAlternativesEnabled(alternativesEnabled);
    // New text can change the heights without a resize event, so the layout is redone here.
    place();
}

void ReviewRow::setAlternativesEnabled(bool enabled) {
    m_alternatives->setEnabled(enabled && m_hasSource);
}

// A read-only editor holds nothing of the user's: it follows the text even with the focus.
bool ReviewRow::isEditing() const { return m_editor->hasFocus() && !m_editor->isReadOnly(); }

QString ReviewRow::editorText() const { return m_editor->text(); }

void ReviewRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool ReviewRow::eventFilter(QObject* watched, QEvent* event) {
    // Another window or a menu taking the keyboard for a while does not end the editing.
    if (watched == m_editor && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            emit editingFinished();
    }
    // The editor still receives the event, after editingFinished has gone out.
    return QWidget::eventFilter(watched, event);
}

void ReviewRow::place() {
    const Geometry geometry = ReviewRow::geometry(metrics(), width(), m_source->toPlainText(), editorText());
    m_source->setGeometry(geometry.source);
    m_divider->setGeometry(geometry.divider);
    m_alternatives->setGeometry(geometry.button);
    m_editor->setGeometry(geometry.editor);
}

/*
 * Draws one rounded cell that switches between a paragraph with action buttons, a waiting mark and
 * a blank line. m_shown remembers the current state, and each show method changes indent, colours
 * and child widgets only when the state really changes. The action row and the spinner are made on
 * first use and afterwards only shown or hidden. The static functions work without a cell:
 * defaultLook prepares what cells share, and estimatedHeight predicts a height from it.
 */
#include "CompareCell.h"

#include "BusySpinner.h"
#include "Captions.h"
#include "LazyRowsView.h"
#include "Symbols.h"
#include "WrappedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const QColor kPurple(175, 82, 222);
const QColor kBlue(0, 122, 255);

QToolButton* plainAction(const QString& text, const QIcon& icon, const QColor& color, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    button->setPalette(palette);
    useCaptionFont(button, CaptionSize::Caption);
    return button;
}

// The constructor gives these to the layout and estimatedHeight adds them up, so the estimate
// follows when they change.
constexpr int kMargin = 8;
constexpr int kSpacing = 6;

} // namespace

CompareCell::Look CompareCell::defaultLook(const QFont& textFont) {
    Look look{textFont, Symbols::wandAndStars(kPurple), QIcon::fromTheme(QStringLiteral("go-down"))};
    // A button without a parent, made only to measure the height of the action row and deleted at
    // the end of the function.
    const std::unique_ptr<QToolButton> action(plainAction(tr("Use this paragraph"), look.useIcon, kBlue, nullptr));
    look.actionsHeight = action->sizeHint().height();
    return look;
}

// With a text estimated at 34, actions 20 high and the margins of 8, a paragraph gives 16 + 34 + 6
// + 20 = 76. Without a paragraph there are no actions: a line spacing of 17 gives 16 + 17 = 33.
int CompareCell::estimatedHeight(const Look& look, int width, const QString* paragraph) {
    const QFontMetrics metrics(look.textFont);
    if (!paragraph)
        return 2 * kMargin + metrics.lineSpacing();
    return 2 * kMargin + LazyRowsView::estimatedTextHeight(metrics, width - 2 * kMargin, *paragraph) + kSpacing +
           look.actionsHeight;
}

// The cell keeps a reference to the look and reads the icons from it when the first paragraph
// arrives, so the look must outlive the cell. The font is set here once; later changes come
// through setTextFont.
CompareCell::CompareCell(bool offersAlternatives, const Look& look, QWidget* parent)
    : QFrame(parent), m_offersAlternatives(offersAlternatives), m_look(look), m_text(new WrappedLabel(this)) {
    // Every cell takes an equal share of the row, whatever its text would like.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_text->setFont(look.textFont);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kSpacing);
    layout->addWidget(m_text);
    // m_shown starts as Blank, so a first showBlank returns at once: the blank line has to be in
    // place already.
    m_text->setText(QStringLiteral(" "));
}

void CompareCell::makeActions() {
    m_actions = new QWidget(this);
    auto* row = new QHBoxLayout(m_actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addStretch(1);
    if (m_offersAlternatives) {
        m_alternatives = plainAction(tr("Alternatives"), m_look.alternativesIcon, kPurple, m_actions);
        m_alternatives->setToolTip(tr("Translate alternatives\u2026"));
        row->addWidget(m_alternatives);
        connect(m_alternatives, &QToolButton::clicked, this, &CompareCell::alternativesClicked);
    }
    m_use = plainAction(tr("Use this paragraph"), m_look.useIcon, kBlue, m_actions);
    row->addWidget(m_use);
    connect(m_use, &QToolButton::clicked, this, &CompareCell::useClicked);
    layout()->addWidget(m_actions);
}

void CompareCell::showParagraph(const QString& paragraph) {
    if (m_shown != Shown::Paragraph) {
        if (!m_actions)
            makeActions();
        m_shown = Shown::Paragraph;
        // Takes back the indent that showPending made for the spinner.
        m_text->setIndent(-1);
        m_text->setForegroundRole(QPalette::WindowText);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_actions->show();
        if (m_spinner)
            m_spinner->hide();
    }
    // A streamed paragraph changes only its text.
    m_text->setText(paragraph);
}

void CompareCell::showPending() {
    if (m_shown == Shown::Pending)
        return;
    m_shown = Shown::Pending;
    if (!m_spinner)
        m_spinner = new BusySpinner(BusySpinner::Size::Mini, this);
    // The spinner is in no layout, so it is placed by hand before it is shown.
    placeSpinner();
    // The spinner sits in the label's indent, before the "…".
    m_text->setIndent(m_spinner->width() + 6);
    m_text->setForegroundRole(QPalette::PlaceholderText);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    m_text->setText(QStringLiteral("\u2026"));
    m_spinner->show();
    if (m_actions)
        m_actions->hide();
}

void CompareCell::showBlank() {
    if (m_shown == Shown::Blank)
        return;
    m_shown = Shown::Blank;
    // One invisible line keeps the cell as high as a line of text.
    m_text->setIndent(-1);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    m_text->setText(QStringLiteral(" "));
    if (m_spinner)
        m_spinner->hide();
    if (m_actions)
        m_actions->hide();
}

void CompareCell::placeSpinner() {
    // The label begins at the margins, and the spinner is centred on its first line. With a font
    // height of 18 and a spinner 12 high, y is 8 + (18 - 12) / 2 = 11.
    m_spinner->move(kMargin, kMargin + (m_text->fontMetrics().height() - m_spinner->height()) / 2);
}

void CompareCell::setTextFont(const QFont& font) {
    m_text->setFont(font);
    // A new font changes the line height that the spinner is centred on.
    if (m_spinner)
        placeSpinner();
}

QSize CompareCell::sizeHint() const { return layout()->sizeHint(); }

void CompareCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The colour is read at each paint, so a changed palette shows with the next one.
    painter.setBrush(palette().color(QPalette::AlternateBase));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

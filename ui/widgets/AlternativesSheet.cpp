/*
 * Shows the source paragraph and a card for each alternative in a window-modal dialog that follows
 * the view model. presentFrom() is the entry point: it watches the paragraph index and opens a
 * sheet when one is set. While the sheet is open, the view model's signals refill the source text
 * and the cards, and layout requests from the content resize the window. Closing runs both ways:
 * finishing the dialog tells the view model, and a cleared index finishes the dialog.
 */
#include "AlternativesSheet.h"

#include "AlternativeCard.h"
#include "Captions.h"
#include "Symbols.h"
#include "SystemColors.h"
#include "TranslatorViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

constexpr int kWidth = 720;
constexpr int kMinimumHeight = 580;

QLabel* secondaryCaption(const QString& text, QWidget* parent, bool semibold) {
    auto* label = new QLabel(text, parent);
    useCaptionFont(label, CaptionSize::Caption);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (semibold) {
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
    }
    return label;
}

} // namespace

AlternativesSheet::AlternativesSheet(TranslatorViewModel* vm, QWidget* parent)
    : QDialog(parent)
    , m_vm(vm)
    , m_source(new QLabel(this))
    , m_content(new QWidget)
    , m_cardsLayout(new QVBoxLayout)
    , m_scroll(new QScrollArea(this))
    , m_cancel(new QPushButton(tr("Cancel"), this)) {
    setWindowTitle(tr("Translate alternatives"));
    setWindowModality(Qt::WindowModal);
    // The width stays fixed from here on; fitToContent() replaces the fixed height.
    setFixedSize(kWidth, kMinimumHeight);

    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::wandAndStars(SystemColors::purple()).pixmap(24, 24));
    auto* title = new QLabel(tr("Translate alternatives"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(title);
    titles->addWidget(secondaryCaption(tr("Three takes on the same paragraph, at three temperatures."), this, false));
    auto* header = new QHBoxLayout;
    header->addWidget(symbol, 0, Qt::AlignTop);
    header->addLayout(titles);
    header->addStretch(1);

    m_source->setTextFormat(Qt::PlainText);
    m_source->setWordWrap(true);
    m_source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_source->setContentsMargins(10, 10, 10, 10);
    m_source->setObjectName(QStringLiteral("sourceParagraph"));
    m_source->setStyleSheet(
        QStringLiteral("#sourceParagraph { background: palette(alternate-base); border-radius: 6px; }"));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(4, 0, 4, 0);
    contentLayout->setSpacing(14);
    auto* sourceSection = new QVBoxLayout;
    sourceSection->setSpacing(4);
    sourceSection->addWidget(secondaryCaption(tr("Source paragraph"), m_content, true));
    sourceSection->addWidget(m_source);
    contentLayout->addLayout(sourceSection);
    contentLayout->addWidget(divider);
    m_cardsLayout->setSpacing(14);
    contentLayout->addLayout(m_cardsLayout);
    contentLayout->addStretch(1);
    // Hands m_content, created without a parent, over to the scroll area.
    m_scroll->setWidget(m_content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the width the text wraps at, and with it the height
    // that fitToContent() works out.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // Keeps Return from pressing Cancel as an automatic default button.
    m_cancel->setAutoDefault(false);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addLayout(header);
    layout->addWidget(m_scroll, 1);
    layout->addLayout(footer);

    // Escape rejects the dialog, as Cancel does.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // finished comes after both accepting and rejecting, so the view model hears of either.
    connect(this, &QDialog::finished, vm, &TranslatorViewModel::closeAlternatives);
    connect(vm, &TranslatorViewModel::alternativesChanged, this, &AlternativesSheet::showAlternatives);
    // Applying, closing from elsewhere, or a closed sheet's own dismissal: the sheet goes with them.
    connect(vm, &TranslatorViewModel::alternativesParagraphIndexChanged, this, [this] {
        // The dialog is already hidden when finished is emitted, so the visibility check stops
        // closeAlternatives() from leading back into done().
        if (!m_vm->alternativesParagraphIndex() && isVisible())
            done(QDialog::Accepted);
    });
    connect(vm, &TranslatorViewModel::alternativesSourceParagraphChanged, this,
            [this] { m_source->setText(m_vm->alternativesSourceParagraph()); });
    // The signals report later changes only; the present state is filled in here, before the first
    // fit.
    m_source->setText(vm->alternativesSourceParagraph());
    showAlternatives();
    // Streamed text reaches the content's layout an event later; the sheet follows from there.
    m_content->installEventFilter(this);
    fitToContent();
}

bool AlternativesSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        fitToContent();
    // The request goes on to m_content, whose layout still needs it.
    return QDialog::eventFilter(watched, event);
}

void AlternativesSheet::fitToContent() {
    // The frame was drawn for smaller type and controls than this platform's: the sheet grows
    // until the last card's "Use this" shows, as far as the screen allows, and scrolls beyond.
    layout()->activate();
    const int viewportWidth = m_scroll->width() - m_scroll->verticalScrollBar()->sizeHint().width();
    // Negative when the content is shorter than the scroll area, which lets the sheet shrink
    // again.
    const int hidden = m_content->heightForWidth(viewportWidth) - m_scroll->height();
    const QRect room = screen()->availableGeometry();
    const int frame = frameGeometry().height() - height();
    // With a height of 580, 270 hidden, a room of 800 and a frame of 30, 850 is cut to 770 and the
    // rest scrolls. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp requires, so a very low screen still gets the minimum.
    const int fitted = std::clamp(height() + hidden, kMinimumHeight, std::max(kMinimumHeight, room.height() - frame));
    if (fitted == height())
        return;
    // The move below counts from the frame: QRect::bottom() is the last row inside, hence the + 1.
    // In a room from 0 to 799, a frame 700 high moves up to 100.
    setFixedHeight(fitted);
    // Grown while shown: it stays on the screen.
    if (isVisible() && frameGeometry().bottom() > room.bottom())
        move(x(), std::max(room.top(), room.bottom() + 1 - frameGeometry().height()));
}

// Matches the number of cards to the alternatives, then refills them in order, so streamed text
// updates existing cards instead of rebuilding them.
void AlternativesSheet::showAlternatives() {
    const QList<AlternativeOutput>& alternatives = m_vm->alternatives();
    // A card may be the one whose button is being handled: it goes once that has returned.
    while (m_cards.size() > alternatives.size()) {
        // Cards leave from the end, so those that stay keep the positions their buttons captured.
        AlternativeCard* card = m_cards.takeLast();
        card->hide();
        card->deleteLater();
    }
    while (m_cards.size() < alternatives.size()) {
        auto* card = new AlternativeCard;
        // Taken before the append, so it equals the card's index in m_cards: 0 for the first.
        const qint64 position = m_cards.size();
        connect(card, &AlternativeCard::tryAgainClicked, this, [this, position] { m_vm->regenerateAlternative(position); });
        connect(card, &AlternativeCard::useThisClicked, m_vm, &TranslatorViewModel::applyAlternative);
        // The layout gives the card its parent, m_content.
        m_cardsLayout->addWidget(card);
        m_cards.append(card);
    }
    for (qsizetype k = 0; k < alternatives.size(); ++k)
        m_cards[k]->setAlternative(alternatives[k]);
}

void AlternativesSheet::presentFrom(QWidget* host, TranslatorViewModel* vm) {
    // The copy of the lambda held by the connection and the direct call below share this one
    // pointer, which turns null when the sheet is deleted.
    auto sheet = std::make_shared<QPointer<AlternativesSheet>>();
    const auto follow = [host, vm, sheet] {
        // A sheet that is hidden but not yet deleted does not block a new one.
        if (!vm->alternativesParagraphIndex() || (*sheet && (*sheet)->isVisible()))
            return;
        *sheet = new AlternativesSheet(vm, host);
        (*sheet)->setAttribute(Qt::WA_DeleteOnClose);
        (*sheet)->open();
    };
    // With host as the context, the connection ends when host is destroyed.
    QObject::connect(vm, &TranslatorViewModel::alternativesParagraphIndexChanged, host, follow);
    // Covers a paragraph that was already chosen before the connection was made.
    follow();
}

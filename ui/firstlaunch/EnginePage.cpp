/*
 * Lays out two engine cards side by side with a skip link below, and turns their clicks into
 * signals. The page keeps no selection of its own: the owner handles a signal, updates its state
 * and calls showChoice to redraw both cards. The static helpers pick a model and its subtitle from
 * the memory size alone.
 */
#include "EnginePage.h"

#include "Captions.h"
#include "EngineCard.h"
#include "Languages.h"
#include "Symbols.h"
#include "SystemColors.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {
// The larger model from this much memory up.
constexpr quint64 kLargeModelMemoryGB = 16;
} // namespace

EnginePage::EnginePage(QWidget* parent)
    : WizardPage(Symbols::cpu(SystemColors::purple()), 36, tr("Pick a translation engine"), TextStyle::Title2, 14,
                 parent)
    , m_apple(new EngineCard(this))
    , m_model(new EngineCard(this))
    , m_skip(new QPushButton(tr("Skip \u2014 I'll set this up later"), this)) {
    addText(tr("You can switch later, and use them side by side."), TextStyle::Callout, 0);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    // Equal stretch gives both cards the same width, and top alignment lets each keep its own
    // height when their texts wrap differently.
    cards->addWidget(m_apple, 1, Qt::AlignTop);
    cards->addWidget(m_model, 1, Qt::AlignTop);
    addRow(cards);
    m_skip->setFlat(true);
    // Push buttons inside a dialog are auto-default, so without this Return could press the link
    // while it has focus.
    m_skip->setAutoDefault(false);
    m_skip->setCursor(Qt::PointingHandCursor);
    useCaptionFont(m_skip, CaptionSize::Caption);
    QPalette secondary = m_skip->palette();
    secondary.setColor(QPalette::ButtonText, secondary.color(QPalette::PlaceholderText));
    m_skip->setPalette(secondary);
    addItem(m_skip);

    connect(m_apple, &EngineCard::clicked, this, &EnginePage::appleChosen);
    connect(m_model, &EngineCard::clicked, this, &EnginePage::modelChosen);
    connect(m_skip, &QPushButton::clicked, this, &EnginePage::skipChosen);
}

void EnginePage::showChoice(bool appleSelected, bool modelSelected, const QString& modelId, quint64 memoryGB) {
    m_apple->showCard(tr("System Translation"), tr("Free \u00B7 Instant \u00B7 Runs on Apertium"),
                      tr("No download. Best for first drafts and short passages."), appleSelected);
    m_model->showCard(tr("MLX model"), recommendedModelSubtitle(memoryGB),
                      tr("%1 \u2014 translation-tuned, runs offline.").arg(Languages::modelShortName(modelId)),
                      modelSelected);
}

QString EnginePage::recommendedModelId(quint64 memoryGB) {
    // The threshold is inclusive: 16 GB gets the 12b model, 15 GB the 4b one. The subtitle below
    // tests the same constant, so the stated download size matches the model.
    return memoryGB >= kLargeModelMemoryGB ? QStringLiteral("mlx-community/translategemma-12b-it-4bit")
                                           : QStringLiteral("mlx-community/translategemma-4b-it-4bit");
}

QString EnginePage::recommendedModelSubtitle(quint64 memoryGB) {
    return (memoryGB >= kLargeModelMemoryGB ? tr("~7 GB download \u00B7 For your %1 GB computer")
                                            : tr("~2.5 GB download \u00B7 For your %1 GB computer"))
        .arg(memoryGB);
}

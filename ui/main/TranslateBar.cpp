/*
 * Lays out one row of controls and keeps it in step with the view model. showState() reads the
 * whole state afresh on each of five view-model signals, so it makes no difference which one fired
 * or in what order they come; showTitles() does the same for the button texts when the shortcut
 * hints change. The constructor runs both once, so the row is right before the first signal. A
 * click goes straight to the view model and changes nothing here until that signals back.
 */
#include "TranslateBar.h"

#include "Captions.h"
#include "DownloadPill.h"
#include "EngineStatusLine.h"
#include "PrivacyBadge.h"
#include "ShortcutHints.h"
#include "Shortcuts.h"
#include "TranslatorViewModel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
constexpr int kBarSteps = 1000; // a load's fraction as a bar value
}

TranslateBar::TranslateBar(TranslatorViewModel* vm, ShortcutHints* hints, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_hints(hints)
    , m_translate(new QPushButton(this))
    , m_loadingBar(new QProgressBar(this))
    , m_loadingLabel(new QLabel(this))
    , m_cancel(new QPushButton(this))
    , m_cancelAction(new QAction(this))
    , m_chunkBar(new QProgressBar(this))
    , m_chunkLabel(new QLabel(this))
    , m_privacyBadge(new PrivacyBadge(this))
    , m_statusLine(new EngineStatusLine(vm, this))
    , m_downloadPill(new DownloadPill(vm, this)) {
    m_translate->setDefault(true);
    m_loadingBar->setRange(0, kBarSteps);
    m_loadingBar->setTextVisible(false);
    // Slim bars: at full control height an empty one reads as a text field.
    m_loadingBar->setFixedSize(120, 6);
    m_loadingLabel->setTextFormat(Qt::PlainText);
    m_loadingLabel->setForegroundRole(QPalette::PlaceholderText);
    m_chunkBar->setTextVisible(false);
    m_chunkBar->setFixedSize(120, 6);
    m_cancelAction->setShortcut(Shortcuts::cancelRun());
    // A QAction's shortcut works only through a widget the action has been added to; being a child
    // object of the bar is not enough.
    addAction(m_cancelAction);

    useCaptionFont(m_chunkLabel, CaptionSize::Caption);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_translate);
    layout->addWidget(m_loadingBar);
    layout->addWidget(m_loadingLabel);
    layout->addWidget(m_cancel);
    layout->addWidget(m_chunkBar);
    layout->addWidget(m_chunkLabel);
    // Keeps the run controls at the left and the pill, badge and status line at the right, even as
    // hidden widgets give up their space.
    layout->addStretch(1);
    layout->addWidget(m_downloadPill);
    layout->addWidget(m_privacyBadge);
    layout->addWidget(m_statusLine);

    connect(m_translate, &QPushButton::clicked, vm, &TranslatorViewModel::startTranslation);
    connect(m_cancel, &QPushButton::clicked, vm, &TranslatorViewModel::cancelTranslation);
    connect(m_cancelAction, &QAction::triggered, vm, &TranslatorViewModel::cancelTranslation);
    // The braced list deduces a single pointer type, so the signals looped over here must share
    // one signature.
    for (auto signal : {&TranslatorViewModel::isTranslatingChanged, &TranslatorViewModel::sourceTextChanged,
                        &TranslatorViewModel::engineStateChanged, &TranslatorViewModel::translationProgressChanged,
                        &TranslatorViewModel::isRetryingChanged}) {
        connect(vm, signal, this, &TranslateBar::showState);
    }
    connect(hints, &ShortcutHints::shownChanged, this, &TranslateBar::showTitles);
    showState();
    showTitles();
}

void TranslateBar::showState() {
    const EngineState state = m_vm->engineState();
    const bool loading = state.is(EngineState::Kind::Loading);
    const bool translating = m_vm->isTranslating();
    m_translate->setEnabled(!translating && !m_vm->sourceText().isEmpty() && !loading);

    m_loadingBar->setVisible(loading);
    m_loadingLabel->setVisible(loading);
    if (loading) {
        // A progress of 0.4375 gives 437.5, which rounds to 438 of 1000 steps.
        m_loadingBar->setValue(qRound(state.progress() * kBarSteps));
        m_loadingLabel->setText(tr("Loading %1\u2026").arg(state.modelName()));
    }

    // Loading wins over translating: while a model loads, the loading bar shows and Cancel is
    // hidden. The action is disabled with the button, so its shortcut can't cancel what the button
    // doesn't offer.
    const bool cancellable = translating && !loading;
    m_cancel->setVisible(cancellable);
    m_cancelAction->setEnabled(cancellable);
    const std::optional<ChunkProgress> progress = m_vm->translationProgress();
    const bool showProgress = cancellable && progress.has_value();
    m_chunkBar->setVisible(showProgress);
    m_chunkLabel->setVisible(showProgress);
    if (showProgress) {
        // At least 1, because a QProgressBar with the range 0 to 0 turns into a busy indicator.
        m_chunkBar->setRange(0, int(std::max<qint64>(progress->chunkCount, 1)));
        // The bar counts the chunks before the current one, the label the current one: index 2 of
        // 5 fills two fifths and reads "Chunk 3/5".
        m_chunkBar->setValue(int(progress->chunkIndex));
        const bool retrying = m_vm->isRetrying();
        m_chunkLabel->setText(tr("Chunk %1/%2%3")
                                  .arg(progress->chunkIndex + 1)
                                  .arg(progress->chunkCount)
                                  .arg(retrying ? tr(" \u00B7 retrying\u2026") : QString()));
        // While set, the sheet's orange overrides the palette role below; clearing the sheet after
        // a retry brings the role's colour back.
        m_chunkLabel->setStyleSheet(retrying ? QStringLiteral("QLabel { color: rgb(255, 140, 0); }") : QString());
        m_chunkLabel->setForegroundRole(QPalette::PlaceholderText);
    }
}

void TranslateBar::showTitles() {
    m_translate->setText(m_hints->title(tr("Translate"), Shortcuts::translate()));
    m_cancel->setText(m_hints->title(tr("Cancel"), Shortcuts::cancelTranslation()));
}

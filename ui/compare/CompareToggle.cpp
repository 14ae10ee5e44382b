/*
 * Keeps a checkable action in step with the view model. A click passes the wish on through
 * setCompareMode, and showState then reads the result back. The same showState runs on each
 * connected signal and once at construction, and sets check mark, text, enabled state and tooltip
 * together.
 */
#include "CompareToggle.h"

#include "TranslatorViewModel.h"

CompareToggle::CompareToggle(TranslatorViewModel* vm, QAction* reviewToggle, QObject* parent)
    : QAction(parent), m_vm(vm), m_reviewToggle(reviewToggle) {
    setCheckable(true);
    setIcon(QIcon::fromTheme(QStringLiteral("view-split-left-right")));
    // The view model decides; the toggle only shows what it decided.
    connect(this, &QAction::triggered, vm, [this](bool on) {
        // The click has already flipped the check mark. Reading the state back corrects it even
        // when the view model keeps its mode and sends no signal.
        m_vm->setCompareMode(on);
        showState();
    });
    for (auto signal : {&TranslatorViewModel::compareModeChanged, &TranslatorViewModel::isTranslatingChanged,
                        &TranslatorViewModel::appleTranslationAvailableChanged, &TranslatorViewModel::engineStateChanged,
                        &TranslatorViewModel::useAppleTranslationChanged,
                        &TranslatorViewModel::activeOllamaModelChanged}) {
        connect(vm, signal, this, &CompareToggle::showState);
    }
    connect(reviewToggle, &QAction::toggled, this, &CompareToggle::showState);
    showState();
}

void CompareToggle::showState() {
    const bool on = m_vm->compareMode();
    // setChecked emits toggled but not triggered, so this does not call setCompareMode again.
    setChecked(on);
    setText(on ? tr("Finish compare") : tr("Compare"));
    // Counts only while the mode is off: with one engine left, entering is blocked but leaving is
    // not.
    const bool tooFewEngines = !on && m_vm->availableCompareEngines().size() < 2;
    const bool reviewing = !on && m_reviewToggle->isChecked();
    setEnabled(!reviewing && !m_vm->isTranslating() && !tooFewEngines);
    if (tooFewEngines)
        setToolTip(tr("Compare needs at least 2 engines available"));
    else if (m_vm->isTranslating())
        setToolTip(tr("Finish or cancel the current translation first"));
    else
        setToolTip(tr("Run two or three engines side by side"));
}

/*
 * Keeps a checkable action's title and availability in step with the shortcut hints and the
 * translation, through one method that recomputes both.
 */
#include "ReviewToggle.h"

#include "ShortcutHints.h"
#include "Shortcuts.h"
#include "TranslatorViewModel.h"

ReviewToggle::ReviewToggle(TranslatorViewModel* vm, ShortcutHints* hints, QObject* parent)
    : QAction(parent), m_vm(vm), m_hints(hints) {
    setCheckable(true);
    setShortcut(Shortcuts::review());
    setObjectName(QStringLiteral("reviewToggle"));
    connect(this, &QAction::toggled, this, &ReviewToggle::showRules);
    connect(hints, &ShortcutHints::shownChanged, this, &ReviewToggle::showRules);
    connect(vm, &TranslatorViewModel::targetTextChanged, this, &ReviewToggle::showRules);
    connect(vm, &TranslatorViewModel::compareModeChanged, this, &ReviewToggle::showRules);
    // The signals report changes only, so the starting title and state are set here.
    showRules();
}

void ReviewToggle::showRules() {
    // The title depends on the checked state and the hints.
    setText(m_hints->title(isChecked() ? tr("Close Review") : tr("Review"), Shortcuts::review()));
    setEnabled(!m_vm->targetText().isEmpty() && !m_vm->compareMode());
}

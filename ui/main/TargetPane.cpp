/*
 * Shows the translation, lets the user edit, copy and save it, and tells how saving to the current
 * entry went. The view model's text enters the editor through showText() alone, while typing goes
 * out through editTargetText(). During a run a text change merely starts a single-shot timer,
 * whose timeout draws the newest text; outside a run it is drawn at once, and the start and end of
 * a run draw it too. The other show methods each redraw one part from current values.
 */
#include "TargetPane.h"

#include "ActivityIndicator.h"
#include "BoundTextEditor.h"
#include "Captions.h"
#include "CopyButton.h"
#include "CountsLabel.h"
#include "DocumentTasks.h"
#include "ElidedLabel.h"
#include "EditorFontSize.h"
#include "LanguagePicker.h"
#include "ShortcutHints.h"
#include "Shortcuts.h"
#include "TranslationExport.h"
#include "TranslatorViewModel.h"
#include "WrappingRowLayout.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// "now", "3 minutes ago": drawn once, not kept up to date.
QString relativeToNow(const QDateTime& date) {
    // A date in the future, as after the clock was set back, counts as 0 seconds and reads "now".
    const qint64 seconds = std::max<qint64>(0, date.secsTo(QDateTime::currentDateTime()));
    if (seconds < 60)
        return TargetPane::tr("now");
    // The division drops the remainder, so 119 seconds is 1 minute and 7199 seconds is 1 hour. The
    // count goes to tr() as a number so that translations can choose the plural form.
    if (seconds < 3600)
        return TargetPane::tr("%n minutes ago", nullptr, int(seconds / 60));
    if (seconds < 86400)
        return TargetPane::tr("%n hours ago", nullptr, int(seconds / 3600));
    return TargetPane::tr("%n days ago", nullptr, int(seconds / 86400));
}

} // namespace

// Delegates with default timings; the other constructor takes the caller's own.
TargetPane::TargetPane(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints,
                       QWidget* parent)
    : TargetPane(vm, fontSize, hints, Timings(), parent) {}

TargetPane::TargetPane(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints,
                       Timings timings, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_hints(hints)
    , m_timings(timings)
    , m_picker(new LanguagePicker(tr("Target"), this))
    , m_copyButton(new CopyButton(vm, hints, timings.copiedFlash, this))
    , m_export(new TranslationExport(vm, this))
    , m_saveButton(new QToolButton(this))
    , m_exporting(new ActivityIndicator(this))
    , m_editor(new BoundTextEditor(this))
    , m_counts(new CountsLabel(this))
    , m_saveStatus(new ElidedLabel(this))
    , m_streamTimer(new QTimer(this)) {
    // A click saves plain text; the arrow lists the formats.
    m_saveButton->setDefaultAction(m_export->saveAction());
    m_saveButton->setMenu(m_export->menu());
    m_saveButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_saveButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_editor->setAccessibleName(tr("Translation editor"));
    // A scroll bar that came and went would change the text width and wrap the lines anew while a
    // translation grows.
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A long reason (a path, then "Permission denied") is cut in its middle, whole in the tooltip.
    m_saveStatus->setElideMode(Qt::ElideMiddle);
    m_saveStatus->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Each start gives one timeout, so the timer rests when no new text arrives.
    m_streamTimer->setSingleShot(true);
    m_streamTimer->setInterval(m_timings.streamRefresh);
    useCaptionFont(m_counts, CaptionSize::Footnote);
    useCaptionFont(m_saveStatus, CaptionSize::Caption);
    m_counts->setForegroundRole(QPalette::PlaceholderText);
    m_saveStatus->setForegroundRole(QPalette::PlaceholderText);

    auto* header = new WrappingRowLayout;
    header->addLeading(m_picker);
    header->addTrailing(m_exporting);
    header->addTrailing(m_copyButton);
    header->addTrailing(m_saveButton);
    // Holding Ctrl lengthens these titles; the editor below must not move when it does.
    for (const auto& [button, key] : {std::pair<QToolButton*, QKeySequence>{m_copyButton, Shortcuts::copy()},
                                      std::pair<QToolButton*, QKeySequence>{m_saveButton, Shortcuts::saveAs()}}) {
        // The pairs above spell out QToolButton* because a CopyButton* would deduce another pair
        // type, and a braced list needs one type throughout. The closure keeps its own button and
        // key, as it is used after the loop.
        header->reserveWidth(button, [this, button = button, key = key] { return m_hints->widthWithHint(button, key); });
    }
    auto* status = new QHBoxLayout;
    status->addWidget(m_counts);
    // The stretch holds the counts at the left and the save status at the right.
    status->addStretch(1);
    status->addWidget(m_saveStatus);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addLayout(header);
    layout->addWidget(m_editor, 1);
    layout->addLayout(status);

    connect(m_picker, &LanguagePicker::codeChosen, vm, &TranslatorViewModel::setTargetLang);
    connect(m_editor, &BoundTextEditor::textEdited, vm, &TranslatorViewModel::editTargetText);
    connect(m_streamTimer, &QTimer::timeout, this, &TargetPane::showText);
    connect(vm, &TranslatorViewModel::targetTextChanged, this, &TargetPane::targetTextChanged);
    connect(vm, &TranslatorViewModel::sourceLangChanged, this, &TargetPane::showLanguages);
    connect(vm, &TranslatorViewModel::targetLangChanged, this, &TargetPane::showLanguages);
    connect(vm, &TranslatorViewModel::isTranslatingChanged, this, [this] {
        showText(); // the run's last words are not left waiting for the timer
        showRules();
    });
    // Compare mode can change during a run, so showRules() asks again whether the run streams into
    // this editor.
    connect(vm, &TranslatorViewModel::compareModeChanged, this, &TargetPane::showRules);
    // The status line depends on both the entry and its save state, so either signal redraws it.
    connect(vm, &TranslatorViewModel::currentEntryIdChanged, this, &TargetPane::showSaveStatus);
    connect(vm, &TranslatorViewModel::saveStatusChanged, this, &TargetPane::showSaveStatus);
    connect(hints, &ShortcutHints::shownChanged, this, &TargetPane::showSaveTitle);
    connect(m_export->tasks(), &DocumentTasks::runningChanged, this, &TargetPane::showExports);
    connect(fontSize, &EditorFontSize::changed, m_editor, &BoundTextEditor::setFontSize);

    // The signals connected above report later changes, so the starting state is drawn by hand.
    m_editor->setFontSize(fontSize->value());
    showText();
    showLanguages();
    showRules();
    showSaveTitle();
    showSaveStatus();
}

void TargetPane::targetTextChanged() {
    // While a run streams, the editor takes the newest text a few times a second instead of at
    // every token; it then lays out only what was added.
    if (m_vm->isTranslating()) {
        // A running timer is left alone. With tokens every 20 ms and an interval of 200 ms,
        // restarting it each time would put off the drawing until the tokens paused; this way it
        // happens about every 200 ms.
        if (!m_streamTimer->isActive())
            m_streamTimer->start();
    } else {
        showText();
    }
    // Runs for every change, even when the text itself has to wait for the timer.
    showRules();
}

void TargetPane::showText() {
    // The newest text is drawn now, so a pending timeout would just repeat the work. When the
    // timer itself called this, it has already stopped.
    m_streamTimer->stop();
    m_editor->setText(m_vm->targetText());
    m_counts->countLater(m_vm->targetText());
}

void TargetPane::showLanguages() {
    // The reverse of the source pane's order: here the target is the pane's own language.
    m_picker->showChoice(m_vm->targetLang(), m_vm->sourceLang());
}

void TargetPane::showRules() {
    // The placeholder gives way as soon as a run starts, before any text arrives.
    m_editor->setPlaceholderText(m_vm->isTranslating() ? QString()
                                                       : tr("Translation will appear here\u2026"));
    m_editor->setStreaming(m_vm->isStreamingIntoTarget());
}

void TargetPane::showExports() {
    // With several exports running, the last in the list gives its name; with none, the caption is
    // empty.
    const QStringList& running = m_export->tasks()->running();
    m_exporting->show(running.isEmpty() ? QString() : tr("Saving “%1”\u2026").arg(running.last()));
}

void TargetPane::showSaveTitle() {
    // The title is set on the action, from which the save button takes its text.
    m_export->saveAction()->setText(m_hints->title(tr("Save as\u2026"), Shortcuts::saveAs()));
}

void TargetPane::showSaveStatus() {
    // One copy serves the whole method, so kind, date and message belong to the same status.
    const SaveStatus status = m_vm->saveStatus();
    QString text;
    // Idle leaves the text empty, which hides the label below. There is no default case, so a
    // compiler can warn when a kind is added and not handled.
    switch (status.kind()) {
    case SaveStatus::Kind::Idle:
        break;
    case SaveStatus::Kind::Saving:
        text = tr("Saving\u2026");
        break;
    case SaveStatus::Kind::Saved:
        text = tr("Saved \u00B7 %1").arg(relativeToNow(status.date()));
        break;
    case SaveStatus::Kind::Error:
        text = status.message();
        break;
    }
    m_saveStatus->setFullText(text);
    // The style is set on every call, so the red of an error goes away with the next status.
    m_saveStatus->setStyleSheet(status.is(SaveStatus::Kind::Error) ? QStringLiteral("QLabel { color: red; }")
                                                                   : QString());
    // Both conditions must hold: without a current entry even an error message stays hidden.
    m_saveStatus->setVisible(m_vm->currentEntryId().has_value() && !text.isEmpty());
}

/*
 * Ties the source side of the window to the view model in both directions. What the user does goes
 * out to the view model's setters, and its change signals come back to the show methods, each of
 * which redraws one part of the pane from the current values. The pane keeps no copy of the text,
 * languages or file name, so a show method can be called again at any moment. Titles also follow
 * the shortcut hints, and the import indicator follows both the reading tasks and the editor.
 */
#include "SourcePane.h"

#include "ActivityIndicator.h"
#include "Captions.h"
#include "CountsLabel.h"
#include "DocumentImport.h"
#include "DocumentTasks.h"
#include "EditorFontSize.h"
#include "FileDropTextEditor.h"
#include "LanguagePicker.h"
#include "ShortcutHints.h"
#include "Shortcuts.h"
#include "TranslatorViewModel.h"
#include "WrappingRowLayout.h"

#include <QAction>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The widest a file name is drawn, in pixels, before it is shortened.
constexpr int kFilenameWidth = 220;
}

SourcePane::SourcePane(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints,
                       QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_hints(hints)
    , m_picker(new LanguagePicker(tr("Source"), this))
    , m_import(new DocumentImport(vm, this))
    , m_chooseButton(new QToolButton(this))
    , m_importing(new ActivityIndicator(this))
    , m_filename(new QLabel(this))
    , m_pill(new QLabel(this))
    , m_swap(new QAction(QIcon::fromTheme(QStringLiteral("object-flip-horizontal")), tr("Swap"), this))
    , m_swapButton(new QToolButton(this))
    , m_clearButton(new QToolButton(this))
    , m_editor(new FileDropTextEditor(this))
    , m_counts(new CountsLabel(this)) {
    // A button with a default action takes its text, icon, tooltip and enabled state from that
    // action. Choose and Swap are therefore changed through their actions later on, while Clear
    // has none and is set directly.
    m_chooseButton->setDefaultAction(m_import->chooseAction());
    m_chooseButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_filename->setForegroundRole(QPalette::PlaceholderText);
    // A file name may contain markup characters; as plain text "<b>a</b>.txt" is shown letter for
    // letter.
    m_filename->setTextFormat(Qt::PlainText);
    m_pill->setTextFormat(Qt::PlainText);
    // An alpha of 38 out of 255 is about 15 percent, so the pill just tints what lies behind it.
    m_pill->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 122, 255, 38); border-radius: 8px; "
                                         "padding: 3px 8px; }"));
    // The shortcut belongs to the action, so disabling the action during a run stops the key as
    // well as the button.
    m_swap->setShortcut(Shortcuts::swapLanguages());
    m_swap->setToolTip(tr("Swap languages and text"));
    m_swapButton->setDefaultAction(m_swap);
    m_swapButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_clearButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear")));
    m_clearButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_clearButton->setToolTip(tr("Clear source and translation, start fresh"));
    m_editor->setPlaceholderText(tr("Paste or type text to translate\u2026"));
    m_editor->setAccessibleName(tr("Source text editor"));
    m_editor->setAccessibleDescription(tr("Type, paste, or drop a file to translate"));
    useCaptionFont(m_filename, CaptionSize::Caption);
    useCaptionFont(m_counts, CaptionSize::Footnote);
    m_counts->setForegroundRole(QPalette::PlaceholderText);

    auto* header = new WrappingRowLayout;
    header->addLeading(m_picker);
    header->addLeading(m_chooseButton);
    header->addLeading(m_filename);
    header->addLeading(m_pill);
    header->addLeading(m_importing);
    header->addTrailing(m_swapButton);
    header->addTrailing(m_clearButton);
    // Holding Ctrl lengthens these titles; the editor below must not move when it does.
    for (const auto& [button, key] : {std::pair{m_chooseButton, Shortcuts::chooseFile()},
                                      std::pair{m_swapButton, Shortcuts::swapLanguages()},
                                      std::pair{m_clearButton, Shortcuts::clearAll()}}) {
        // The closure outlives the loop, so it holds its own copies of button and key; the
        // init-captures are needed because C++17 cannot capture structured bindings by name.
        // Passing a function instead of a number lets the width be measured again later, for
        // instance with another font.
        header->reserveWidth(button, [this, button = button, key = key] { return m_hints->widthWithHint(button, key); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addLayout(header);
    // The stretch gives the editor all the spare height.
    layout->addWidget(m_editor, 1);
    layout->addWidget(m_counts);

    connect(m_picker, &LanguagePicker::codeChosen, vm, &TranslatorViewModel::setSourceLang);
    connect(m_editor, &BoundTextEditor::textEdited, vm, &TranslatorViewModel::setSourceText);
    m_editor->setFileDropHandler([this](const QUrl& file) { m_import->importFile(file); });
    // The indicator has two causes, a file being read and a long text still entering the editor,
    // so either change redraws it.
    connect(m_import->tasks(), &DocumentTasks::runningChanged, this, &SourcePane::showImports);
    connect(m_editor, &BoundTextEditor::fillingChanged, this, &SourcePane::showImports);
    connect(m_swap, &QAction::triggered, vm, &TranslatorViewModel::swapLanguages);
    // The view model is the context object, so the connection ends with it.
    connect(m_clearButton, &QToolButton::clicked, vm, [vm] { clearEverything(vm); });
    connect(vm, &TranslatorViewModel::sourceTextChanged, this, &SourcePane::showText);
    connect(vm, &TranslatorViewModel::sourceLangChanged, this, &SourcePane::showLanguages);
    connect(vm, &TranslatorViewModel::targetLangChanged, this, &SourcePane::showLanguages);
    connect(vm, &TranslatorViewModel::sourceFilenameChanged, this, &SourcePane::showFileAndPill);
    connect(vm, &TranslatorViewModel::detectedSourceLangPillChanged, this, &SourcePane::showFileAndPill);
    connect(vm, &TranslatorViewModel::detectedTargetLangPillChanged, this, &SourcePane::showFileAndPill);
    // The rules depend on all three: a run blocks Swap and Clear, and Clear also needs some text
    // on either side. One loop can hold the signals because their types are the same.
    for (auto signal : {&TranslatorViewModel::sourceTextChanged, &TranslatorViewModel::targetTextChanged,
                        &TranslatorViewModel::isTranslatingChanged})
        connect(vm, signal, this, &SourcePane::showRules);
    connect(hints, &ShortcutHints::shownChanged, this, &SourcePane::showTitles);
    connect(fontSize, &EditorFontSize::changed, m_editor, &BoundTextEditor::setFontSize);

    // The change signals report later changes, so the starting values are fetched by hand from
    // here on.
    m_editor->setFontSize(fontSize->value());
    showText();
    showLanguages();
    showFileAndPill();
    showRules();
    showTitles();
}

// Works on the view model alone and needs no pane. The setters run one after another, not as a
// single step, so a slot called by an early one can still see the old file name or entry.
void SourcePane::clearEverything(TranslatorViewModel* vm) {
    vm->setSourceText({});
    vm->setTargetText({});
    vm->setSourceFilename(std::nullopt);
    vm->setCurrentEntryId(std::nullopt);
    vm->setLastError(std::nullopt);
}

// Typing also leads back here: textEdited sets the view model's text, and its change signal hands
// the editor the text it already holds.
void SourcePane::showText() {
    m_editor->setText(m_vm->sourceText());
    m_counts->countLater(m_vm->sourceText());
}

void SourcePane::showLanguages() {
    // The pane's own language goes first, the other side's second. Both are passed, so a change of
    // either language calls this.
    m_picker->showChoice(m_vm->sourceLang(), m_vm->targetLang());
}

void SourcePane::showFileAndPill() {
    const std::optional<QString> filename = m_vm->sourceFilename();
    // A long name is shortened in the middle, where names differ least; the tooltip has it whole.
    m_filename->setText(
        m_filename->fontMetrics().elidedText(filename.value_or(QString()), Qt::ElideMiddle, kFilenameWidth));
    // Without a file, text and tooltip become empty and the label is hidden, so no old name
    // lingers.
    m_filename->setToolTip(filename.value_or(QString()));
    m_filename->setVisible(filename.has_value());
    const std::optional<QString> pill = m_vm->detectedSourceLangPill();
    const std::optional<QString> target = m_vm->detectedTargetLangPill();
    // A detected target counts only beside a detected source. With French and English the pill
    // reads "detected: French · target now English"; without a target it stops after French.
    // Passing both values in one arg() call keeps a "%2" inside the first from being replaced.
    if (!pill)
        m_pill->clear();
    else if (target)
        m_pill->setText(tr("detected: %1 \u00B7 target now %2").arg(*pill, *target));
    else
        m_pill->setText(tr("detected: %1").arg(*pill));
    m_pill->setVisible(pill.has_value());
}

void SourcePane::showRules() {
    const bool translating = m_vm->isTranslating();
    m_swap->setEnabled(!translating);
    // Text on one side is enough: an empty source with a translation left over can still be
    // cleared.
    m_clearButton->setEnabled(!translating &&
                              !(m_vm->sourceText().isEmpty() && m_vm->targetText().isEmpty()));
}

// Runs whenever the hints appear or vanish. The base title is passed in each time, so hints do not
// add up. Clear's key is used here for its title; this pane does not bind it.
void SourcePane::showTitles() {
    m_import->chooseAction()->setText(m_hints->title(tr("Choose file\u2026"), Shortcuts::chooseFile()));
    m_swap->setText(m_hints->title(tr("Swap"), Shortcuts::swapLanguages()));
    m_clearButton->setText(m_hints->title(tr("Clear"), Shortcuts::clearAll()));
}

void SourcePane::showImports() {
    const QStringList& running = m_import->tasks()->running();
    // With several imports running, the last in the list gives its name. A file being read goes
    // before a text being filled in, and filling without a file name, as after a long paste,
    // leaves the caption empty.
    QString name = running.isEmpty() ? QString() : running.last();
    // A long document is still going into the editor after it was read.
    if (name.isEmpty() && m_editor->isFilling())
        name = m_vm->sourceFilename().value_or(QString());
    m_importing->show(name.isEmpty() ? QString() : tr("Importing “%1”\u2026").arg(name));
}

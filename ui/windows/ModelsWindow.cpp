/*
 * Lists the models that can be used or fetched, section by section, and starts downloads, pulls
 * and deletions. The constructor first builds the sections, then connects the view model's signals
 * to the show methods, and last runs these once. State stays in the view model: the show methods
 * read it again on each signal. Catalogue rows are made once and then hidden or shown, while
 * installed rows come and go with the list. Actions go to the view model, after a question where
 * one is needed, and its signals bring the result back.
 */
#include "ModelsWindow.h"

#include "Captions.h"
#include "CatalogueModelRow.h"
#include "EscapeCloses.h"
#include "FetchProgressView.h"
#include "FormSection.h"
#include "InstalledModelRow.h"
#include "Logging.h"
#include "ModelRowParts.h"
#include "OllamaModelList.h"
#include "OllamaModelsView.h"
#include "Symbols.h"
#include "SystemColors.h"
#include "hub/HubAddress.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// A catalogue Ollama model counts as pulled when the server lists it, or a name that begins with
// it (":latest" left out of the catalogue name).
bool isCovered(const QString& name, const QList<OllamaEngine::OllamaModel>& pulled) {
    // For "abc:latest" the stem is "abc", so a pulled "abc:7b" covers it. A name with another tag
    // keeps it: "abc:7b" is covered only by names that begin with just that.
    QString stem = name;
    stem.remove(QStringLiteral(":latest"));
    return std::any_of(pulled.begin(), pulled.end(), [&](const OllamaEngine::OllamaModel& model) {
        return model.name == name || model.name.startsWith(stem);
    });
}

QLabel* symbolLabel(const QIcon& icon, int size) {
    auto* label = new QLabel;
    label->setPixmap(icon.pixmap(size));
    return label;
}

} // namespace

// A memory size passed in takes the place of the machine's own. The recommended rows are sorted
// into their sections by it once, so it must not change afterwards.
ModelsWindow::ModelsWindow(TranslatorViewModel* vm, std::optional<quint64> physicalMemoryGB, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_vm(vm)
    , m_memoryGB(physicalMemoryGB.value_or(TranslatorViewModel::physicalMemoryGB())) {
    setWindowTitle(tr("Models"));
    setMinimumSize(520, 460);
    resize(560, 500);
    new EscapeCloses(this);

    // The sections must exist before the layout, the connections and the show methods below, which
    // use these widgets without a null check.
    buildSystemSection();
    buildOllamaSection();
    buildInstalledSection();
    buildRecommendedSections();
    FormSection* custom = buildCustomSection();

    auto* content = new QWidget;
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(16);
    for (QWidget* section :
         std::initializer_list<QWidget*>{m_system, m_ollama, m_installed, m_fits, m_tooLarge}) {
        form->addWidget(section);
    }
    form->addWidget(custom);
    form->addWidget(buildFooter());
    form->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(vm, &TranslatorViewModel::useAppleTranslationChanged, this, &ModelsWindow::showSystemTranslation);
    connect(vm, &TranslatorViewModel::appleTranslationAvailableChanged, this,
            &ModelsWindow::showSystemTranslation);
    for (auto signal :
         {&TranslatorViewModel::isOllamaAvailableChanged, &TranslatorViewModel::ollamaModelsChanged,
          &TranslatorViewModel::ollamaProblemChanged}) {
        connect(vm, signal, this, &ModelsWindow::showOllama);
    }
    // A model that is installed or removed also changes what is left to recommend, so both parts
    // follow the one signal.
    connect(vm, &TranslatorViewModel::installedModelsChanged, this, [this] {
        syncInstalledRows();
        showRecommended();
    });
    for (auto signal :
         {&TranslatorViewModel::engineStateChanged, &TranslatorViewModel::activeOllamaModelChanged,
          &TranslatorViewModel::modelErrorsChanged, &TranslatorViewModel::isTranslatingChanged}) {
        connect(vm, signal, this, &ModelsWindow::showInstalledStates);
    }
    for (auto signal :
         {&TranslatorViewModel::isDownloadingChanged, &TranslatorViewModel::downloadingModelIdChanged,
          &TranslatorViewModel::isPullingOllamaChanged, &TranslatorViewModel::pullingOllamaModelChanged,
          &TranslatorViewModel::downloadErrorsChanged}) {
        connect(vm, signal, this, &ModelsWindow::showFetching);
    }
    connect(vm, &TranslatorViewModel::lastErrorChanged, this, &ModelsWindow::showLastError);

    showSystemTranslation();
    showOllama();
    syncInstalledRows();
    showRecommended();
    showFetching();
    showLastError();
}

QUrl ModelsWindow::hubModelSearchUrl() {
    QUrl url = HubAddress::url(QStringLiteral("models"));
    url.setQuery(QStringLiteral("pipeline_tag=translation&sort=trending&search=mlx-community"));
    return url;
}

void ModelsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each opening shows what is on disk now; the server's answer follows when it comes.
    if (event->spontaneous())
        return;
    m_vm->refreshInstalledModels();
    launchDetached(m_vm->refreshOllamaStatus(), lcApp());
}

// ---- sections -------------------------------------------------------------------------------

void ModelsWindow::buildSystemSection() {
    m_system = new FormSection(tr("System Translation"));
    m_systemSubtitle = ModelRowParts::captionLabel({});
    m_systemStatus = new QLabel;
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(ModelRowParts::plainLabel(tr("System Translation")));
    text->addWidget(m_systemSubtitle);
    auto* row = new QHBoxLayout;
    row->addLayout(text, 1);
    row->addWidget(m_systemStatus);
    m_system->rows()->addLayout(row);
}

void ModelsWindow::buildOllamaSection() {
    m_ollama = new FormSection(tr("Ollama"));
    m_ollamaDot = new QLabel;
    // Twice the 3 pixel radius set in showOllama, which makes the square a round dot; the two must
    // change together.
    m_ollamaDot->setFixedSize(6, 6);
    m_ollama->addHeaderItem(m_ollamaDot);
    m_ollamaProblem = ModelRowParts::errorLabel();
    // errorLabel cuts off after two lines. The limit is lifted here so that a longer problem text
    // is shown whole.
    m_ollamaProblem->setMaximumHeight(QWIDGETSIZE_MAX);
    m_ollama->rows()->addWidget(m_ollamaProblem);
    // A few rows tall; a longer list scrolls inside it.
    m_ollamaList = new OllamaModelsView(6);
    m_ollamaList->setModel(new OllamaModelList(m_vm, m_ollamaList));
    m_ollamaList->setSelectionMode(QAbstractItemView::NoSelection);
    m_ollamaList->setFocusPolicy(Qt::NoFocus);
    m_ollamaList->setFrameShape(QFrame::NoFrame);
    m_ollamaList->viewport()->setBackgroundRole(QPalette::Base);
    m_ollama->rows()->addWidget(m_ollamaList);
    // A row is made for each catalogue model, pulled or not; showOllama hides the covered ones.
    // The true passed on marks the name as an Ollama pull.
    for (const ModelListing& model : TranslatorViewModel::recommendedOllamaModelList()) {
        auto* row = new CatalogueModelRow(m_vm, model, CatalogueModelRow::Kind::Ollama, m_memoryGB);
        connect(row, &CatalogueModelRow::downloadRequested, this,
                [this](const QString& name) { requestDownload(name, true); });
        m_ollamaCatalogueRows.append(row);
        m_ollama->rows()->addWidget(row);
    }
    m_noOllamaModels = ModelRowParts::captionLabel(tr("No models installed in Ollama."));
    m_ollama->rows()->addWidget(m_noOllamaModels);
}

void ModelsWindow::buildInstalledSection() {
    m_installed = new FormSection(tr("Installed"));
    m_noInstalled = ModelRowParts::captionLabel(tr("No local models installed."));
    // This line stays in the layout as item 0 even when hidden. syncInstalledRows puts the model
    // at list position i into slot i + 1 for that reason, so nothing else may be added before the
    // rows.
    m_installed->rows()->addWidget(m_noInstalled);
}

void ModelsWindow::buildRecommendedSections() {
    m_fits = new FormSection(tr("Recommended for this computer"));
    m_tooLarge = new FormSection(tr("Larger than this computer's RAM"));
    // A row's section is settled here by the memory test. showRecommended repeats the test to
    // decide whether a section has anything to show, so the two must agree.
    for (const ModelListing& model : TranslatorViewModel::recommendedMLXModelList()) {
        auto* row = new CatalogueModelRow(m_vm, model, CatalogueModelRow::Kind::MLX, m_memoryGB);
        connect(row, &CatalogueModelRow::downloadRequested, this,
                [this](const QString& name) { requestDownload(name, false); });
        m_mlxRows.append(row);
        (ModelRowParts::fitsInMemory(model.name, m_memoryGB) ? m_fits : m_tooLarge)->rows()->addWidget(row);
    }
}

FormSection* ModelsWindow::buildCustomSection() {
    auto* section = new FormSection(tr("Custom Model"));
    const QString example = tr("e.g. mlx-community/Mistral-7B-Instruct-v0.3-4bit");
    m_customField = new QLineEdit;
    m_customField->setPlaceholderText(example);
    m_customField->setAccessibleName(example);
    m_customDownload = new QPushButton(tr("Download"));
    // Follows the running download, whichever model that is; showCustomState shows it only while
    // the field names that model.
    m_customProgress = new FetchProgressView(m_vm, FetchProgressView::Kind::Download);
    auto* row = new QHBoxLayout;
    row->addWidget(m_customField, 1);
    row->addWidget(m_customProgress);
    row->addWidget(m_customDownload);
    section->rows()->addLayout(row);

    // The address is encoded as a URL and then escaped as HTML, because the ampersands between its
    // query parts would otherwise stand bare in the attribute. One arg call fills in both texts,
    // so a percent sign in the address is not taken for a placeholder.
    m_hubLink = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                               .arg(hubModelSearchUrl().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                    tr("Browse models on Hugging Face").toHtmlEscaped()));
    m_hubLink->setTextFormat(Qt::RichText);
    useCaptionFont(m_hubLink, CaptionSize::Caption);
    section->rows()->addWidget(m_hubLink);
    m_lastError = new QLabel;
    m_lastError->setTextFormat(Qt::PlainText);
    m_lastError->setWordWrap(true);
    m_lastError->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    useCaptionFont(m_lastError, CaptionSize::Caption);
    section->rows()->addWidget(m_lastError);

    connect(m_customField, &QLineEdit::textChanged, this, &ModelsWindow::showCustomState);
    connect(m_customField, &QLineEdit::returnPressed, this, [this] {
        // Return does not pass through the button, so its enabled state is checked here; otherwise
        // Return could ask for a second download while one runs.
        if (m_customDownload->isEnabled())
            downloadCustomRepo();
    });
    connect(m_customDownload, &QPushButton::clicked, this, &ModelsWindow::downloadCustomRepo);
    // QLabel does not open links itself unless told to, so the click is handled here.
    connect(m_hubLink, &QLabel::linkActivated, this,
            [](const QString&) { QDesktopServices::openUrl(hubModelSearchUrl()); });
    return section;
}

FormSection* ModelsWindow::buildFooter() {
    auto* footer = new FormSection(QString());
    auto* privacy = new QHBoxLayout;
    privacy->setSpacing(6);
    privacy->addWidget(symbolLabel(Symbols::lock(palette().color(QPalette::PlaceholderText)), 12));
    privacy->addWidget(
        ModelRowParts::captionLabel(
            tr("All models run locally on this computer. Your text never leaves your device."), true),
        1);
    footer->rows()->addLayout(privacy);
    footer->rows()->addWidget(
        ModelRowParts::captionLabel(tr("Switch the active model from the menu in the main window.")));
    return footer;
}

// ---- following the view model ---------------------------------------------------------------

void ModelsWindow::showSystemTranslation() {
    const bool available = m_vm->appleTranslationAvailable();
    m_systemSubtitle->setText(
        available ? tr("Apertium on this computer \u2014 language pairs install as system packages")
                  : tr("Not available for the current language pair"));
    // Being in use wins over being unavailable. The third case, available but not in use, sets no
    // icon: the label is hidden below and may keep an old one.
    if (m_vm->useAppleTranslation()) {
        m_systemStatus->setPixmap(Symbols::checkmarkCircle(SystemColors::green()).pixmap(16));
        m_systemStatus->setToolTip(QString());
    } else if (!available) {
        m_systemStatus->setPixmap(
            Symbols::minusCircle(palette().color(QPalette::PlaceholderText)).pixmap(16));
        m_systemStatus->setToolTip(
            tr("Not available for the current language pair, or Apertium is not installed"));
    }
    m_systemStatus->setVisible(m_vm->useAppleTranslation() || !available);
}

void ModelsWindow::showOllama() {
    // A server that answers is shown with what it said, even when it gives no usable list.
    const std::optional<QString> problem = m_vm->ollamaProblem();
    m_ollama->setVisible(m_vm->isOllamaAvailable() || problem);
    m_ollamaDot->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 3px; }")
                                   .arg((problem ? SystemColors::orange() : SystemColors::green()).name()));
    m_ollamaProblem->setText(problem.value_or(QString()));
    m_ollamaProblem->setVisible(problem.has_value());
    const QList<OllamaEngine::OllamaModel> pulled = m_vm->ollamaModels();
    m_ollamaList->setVisible(!pulled.isEmpty());
    bool offered = false;
    for (CatalogueModelRow* row : m_ollamaCatalogueRows) {
        const bool covered = isCovered(row->name(), pulled);
        row->setVisible(!covered);
        offered = offered || !covered;
    }
    // With nothing pulled no catalogue row is covered, so this line shows only if the catalogue is
    // empty as well and the server reports no problem.
    m_noOllamaModels->setVisible(pulled.isEmpty() && !offered && !problem);
}

void ModelsWindow::syncInstalledRows() {
    const QStringList ids = m_vm->installedModels();
    // Rows whose model is gone go first. The widget is deleted while the iterator still points at
    // its entry, and erase then gives the next one. Deleting a widget also takes it out of its
    // layout, so the positions counted below are those of the rows that remain.
    for (auto it = m_installedRows.begin(); it != m_installedRows.end();) {
        if (ids.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_installedRows.erase(it);
    }
    QVBoxLayout* rows = m_installed->rows();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // A reference into the map: for a new id the lookup makes a null entry, and the assignment
        // below fills that same entry. A known id keeps its row.
        InstalledModelRow*& row = m_installedRows[ids[i]];
        if (!row) {
            row = new InstalledModelRow(m_vm, ids[i]);
            connect(row, &InstalledModelRow::deleteRequested, this, [this](const QString& id) {
                // The id is copied into the action because the row may be gone by the time the
                // question is answered.
                confirm(tr("Delete this model?"),
                        tr("This will remove %1 from disk. You can re-download it later.").arg(id),
                        tr("Delete"), true, [vm = m_vm, id] { vm->deleteModel(id); });
            });
        }
        // After the "No local models" line, in the list's order.
        if (rows->indexOf(row) != i + 1) {
            // With rows for a and c and a list of a, b, c, the new b is not in the layout yet and
            // goes to slot 2. That pushes c to slot 3, its right place, so c is not moved.
            rows->removeWidget(row);
            rows->insertWidget(int(i) + 1, row);
        }
    }
    m_noInstalled->setVisible(ids.isEmpty());
}

void ModelsWindow::showInstalledStates() {
    for (InstalledModelRow* row : std::as_const(m_installedRows))
        row->showState();
}

void ModelsWindow::showRecommended() {
    const QStringList installed = m_vm->installedModels();
    bool anyFits = false;
    bool anyTooLarge = false;
    // Installed models are hidden from the catalogue. A row still offered counts for the section
    // its memory test put it in: one that needs 32 GB on a 16 GB machine sets anyTooLarge. A
    // section with no offered row is hidden with its title.
    for (CatalogueModelRow* row : std::as_const(m_mlxRows)) {
        const bool offered = !installed.contains(row->name());
        row->setVisible(offered);
        const bool fits = ModelRowParts::fitsInMemory(row->name(), m_memoryGB);
        anyFits = anyFits || (offered && fits);
        anyTooLarge = anyTooLarge || (offered && !fits);
    }
    m_fits->setVisible(anyFits);
    m_tooLarge->setVisible(anyTooLarge);
}

void ModelsWindow::showFetching() {
    // One fetch affects more than its own row: a running download also blocks deletion in the
    // installed rows and the button beside the custom field.
    for (CatalogueModelRow* row : std::as_const(m_mlxRows))
        row->showState();
    for (CatalogueModelRow* row : std::as_const(m_ollamaCatalogueRows))
        row->showState();
    showInstalledStates();
    showCustomState();
}

void ModelsWindow::showCustomState() {
    // Also true for a download started from a catalogue row, if the field holds its id. Progress
    // and cancel then stand in for the button.
    const bool fetching = m_vm->downloadingModelId() == m_customField->text().trimmed();
    m_customProgress->setVisible(fetching);
    m_customDownload->setVisible(!fetching);
    // Blanks count as text here; pressing Download then does nothing.
    m_customDownload->setEnabled(!m_customField->text().isEmpty() && !m_vm->isDownloading());
}

void ModelsWindow::showLastError() {
    const std::optional<QString> error = m_vm->lastError();
    m_lastError->setVisible(error.has_value());
    m_lastError->setText(error.value_or(QString()));
}

// ---- downloads, pulls and deletion ----------------------------------------------------------

void ModelsWindow::requestDownload(const QString& name, bool isOllama) {
    // A model without a known minimum passes the test and starts at once; the question comes up
    // only for one known to need more than the machine has.
    if (ModelRowParts::fitsInMemory(name, m_memoryGB)) {
        startFetch(name, isOllama);
        return;
    }
    confirm(tr("This model may be too large"), ramWarningMessage(name), tr("Download Anyway"), false,
            [this, name, isOllama] { startFetch(name, isOllama); });
}

void ModelsWindow::downloadCustomRepo() {
    // Blanks around a pasted id are dropped, and text of blanks alone starts nothing. The fetch
    // begins without the memory question.
    const QString id = m_customField->text().trimmed();
    if (!id.isEmpty())
        startFetch(id, false);
}

QString ModelsWindow::ramWarningMessage(const QString& name) const {
    // Called from requestDownload once the memory test has failed, which takes a known minimum, so
    // the fallback 0 does not come up there.
    return tr("%1 needs roughly %2 GB of RAM to run smoothly. This computer has %3 GB. It may run slowly, "
              "swap "
              "heavily, or fail to load.")
        .arg(name)
        .arg(TranslatorViewModel::recommendedMemoryGB(name).value_or(0))
        .arg(m_memoryGB);
}

void ModelsWindow::startFetch(const QString& name, bool isOllama) {
    // The task lives in the view model: closing this window neither stops nor forgets it.
    launchDetached(isOllama ? m_vm->pullOllamaModel(name) : m_vm->downloadModel(name), lcApp());
}

// Asks without blocking: open shows a window-modal box and returns at once, so callers must not
// count on an answer by then. The action runs later, from the copy the lambda keeps, so it must
// capture what it needs by value. The box deletes itself when closed.
void ModelsWindow::confirm(const QString& title, const QString& message, const QString& action,
                           bool destructive, std::function<void()> onAction) {
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(destructive ? QMessageBox::Warning : QMessageBox::Question);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    // Wide enough that a repository id is not broken over three lines.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));
    QPushButton* accept =
        box->addButton(action, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    // Return never deletes by accident.
    if (destructive)
        box->setDefaultButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::buttonClicked, this, [accept, onAction](QAbstractButton* clicked) {
        // Compares the button and not its role, as the accepting button has one of two roles.
        // Cancel runs nothing.
        if (clicked == accept)
            onAction();
    });
    m_confirmation = box;
    box->open();
}

// ---- what the window shows --------------------------------------------------------------------

QStringList ModelsWindow::ollamaRowTexts() const {
    QStringList texts;
    const QAbstractItemModel* models = m_ollamaList->model();
    for (int row = 0; row < models->rowCount(); ++row) {
        const QModelIndex index = models->index(row, 0);
        // A row gives its display text and its details joined by a bar; the chosen one has a check
        // mark as a third part.
        QStringList parts{index.data().toString(), index.data(OllamaModelList::DetailsRole).toString()};
        if (index.data(OllamaModelList::ChosenRole).toBool())
            parts.append(QStringLiteral("\u2713"));
        texts.append(parts.join(QStringLiteral(" | ")));
    }
    return texts;
}

QStringList ModelsWindow::installedRowIds() const {
    QStringList ids;
    // Walks the layout and not the map, so the ids come in the order shown. The cast gives null
    // for the "No local models" line, which is skipped.
    for (int i = 0; i < m_installed->rows()->count(); ++i) {
        if (const auto* row = qobject_cast<InstalledModelRow*>(m_installed->rows()->itemAt(i)->widget()))
            ids.append(row->id());
    }
    return ids;
}

CatalogueModelRow* ModelsWindow::catalogueRow(const QString& name) const {
    // The MLX rows are searched first, so a name found in both lists gives that row. A name in
    // neither gives null, which the caller has to expect.
    for (const QList<CatalogueModelRow*>* rows : {&m_mlxRows, &m_ollamaCatalogueRows}) {
        for (CatalogueModelRow* row : *rows) {
            if (row->name() == name)
                return row;
        }
    }
    return nullptr;
}

QStringList ModelsWindow::shownCatalogueNames(const FormSection* section) const {
    QStringList names;
    for (int i = 0; i < section->rows()->count(); ++i) {
        const auto* row = qobject_cast<CatalogueModelRow*>(section->rows()->itemAt(i)->widget());
        // isHidden looks at the row's own flag, while isVisible would also be false whenever the
        // section or the window is not shown.
        if (row && !row->isHidden())
            names.append(row->name());
    }
    return names;
}

/*
 * Shows one model that can be fetched, and swaps its button for a progress view while that
 * happens. The constructor builds the fixed parts: title, badges, captions and button. What
 * changes is read from the view model in showState(), which has to be called again whenever a
 * fetch starts, ends or fails. A click only emits a signal; starting the fetch is left to the
 * receiver.
 */
#include "CatalogueModelRow.h"

#include "FetchProgressView.h"
#include "ModelRowParts.h"
#include "TranslatorViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

CatalogueModelRow::CatalogueModelRow(TranslatorViewModel* vm, const ModelListing& model, Kind kind,
                                     quint64 memoryGB, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_name(model.name)
    , m_kind(kind)
    , m_progress(new FetchProgressView(vm, kind == Kind::MLX ? FetchProgressView::Kind::Download
                                                             : FetchProgressView::Kind::Pull))
    , m_error(ModelRowParts::errorLabel()) {
    // Ollama names are shown whole ("aya-expanse:8b"); Hub ids by their model part.
    const QString shown = kind == Kind::MLX ? Languages::modelShortName(model.name) : model.name;
    auto* title = new QHBoxLayout;
    title->setSpacing(4);
    title->addWidget(ModelRowParts::plainLabel(shown));
    if (kind == Kind::Ollama)
        title->addWidget(ModelRowParts::recommendedBadge());
    // The helper returns null when no warning is due, and then no icon is added.
    if (QLabel* warning = ModelRowParts::ramWarningIcon(model.name, memoryGB)) {
        m_ramWarning = true;
        title->addWidget(warning);
    }
    title->addStretch(1);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addLayout(title);
    text->addWidget(ModelRowParts::captionLabel(tr("%1 \u00B7 %2").arg(model.size, model.note)));
    if (kind == Kind::MLX) {
        if (const auto languages = TranslatorViewModel::supportedLanguagesSummary(model.name))
            text->addWidget(ModelRowParts::captionLabel(tr("Languages: %1").arg(*languages), true));
    }
    text->addWidget(m_error);

    m_download = ModelRowParts::downloadButton(tr("Download %1").arg(shown));
    // Sends the full name, not the shortened one on the label, since the name identifies the
    // model.
    connect(m_download, &QToolButton::clicked, this, [this] { emit downloadRequested(m_name); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(text, 1);
    layout->addWidget(m_progress);
    layout->addWidget(m_download);
    // Comes after the layouts are in place: until then the progress view has no parent, and
    // showing it would open it as a separate window.
    showState();
}

void CatalogueModelRow::showState() {
    // Compared by full name, so only the row of the model being fetched swaps its button; the
    // others keep theirs.
    const bool fetching =
        m_kind == Kind::MLX ? m_vm->downloadingModelId() == m_name : m_vm->pullingOllamaModel() == m_name;
    m_progress->setVisible(fetching);
    m_download->setVisible(!fetching);
    // A failed download says why until this model's next attempt.
    const std::optional<QString> error =
        m_kind == Kind::MLX && m_vm->downloadErrors().contains(m_name)
            ? std::optional(m_vm->downloadErrors().value(m_name))
            : std::nullopt;
    m_error->setVisible(error.has_value());
    // Clears the old message when there is no error.
    m_error->setText(error.value_or(QString()));
    // One download at a time; a pull also waits for a download, a download not for a pull.
    m_download->setEnabled(!m_vm->isDownloading() && (m_kind == Kind::MLX || !m_vm->isPullingOllama()));
}

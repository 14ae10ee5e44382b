/*
 * Lets the user pick one Ollama model from a list narrowed by typing. Rows pass from the list
 * model through a case-insensitive filter proxy into the view, so the view's indexes belong to the
 * proxy and need mapping to or from the source model. The view's selection decides everything: it
 * enables the Choose button and is what choose() reads. Choosing hands the name to the view model
 * and accepts the dialog, while Cancel rejects it and changes no model.
 */
#include "OllamaModelChooser.h"

#include "OllamaModelList.h"
#include "OllamaModelsView.h"
#include "TranslatorViewModel.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

OllamaModelChooser::OllamaModelChooser(TranslatorViewModel* vm, QWidget* parent)
    : QDialog(parent)
    , m_vm(vm)
    , m_filter(new QLineEdit(this))
    , m_filtered(new QSortFilterProxyModel(this))
    , m_list(new OllamaModelsView(12, this)) {
    setWindowTitle(tr("Ollama Models"));
    auto* models = new OllamaModelList(vm, this);
    m_filtered->setSourceModel(models);
    m_filtered->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_list->setModel(m_filtered);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_filter->setPlaceholderText(tr("Filter models"));
    m_filter->setClearButtonEnabled(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_choose = buttons->addButton(tr("Choose"), QDialogButtonBox::AcceptRole);
    m_choose->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(420, 480);

    const auto showChoosable = [this] {
        m_choose->setEnabled(m_list->selectionModel()->hasSelection());
    };
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The text is matched literally, so the dot in "3.1" is no wildcard. When nothing matches,
        // index(0, 0) is invalid, no row stays selected and Choose goes grey.
        m_filtered->setFilterFixedString(text);
        // The first match, at the top, so that Return chooses it.
        m_list->setCurrentIndex(m_filtered->index(0, 0));
        m_list->scrollToTop();
    });
    // A model reset clears the selection without emitting selectionChanged, so the button must
    // listen to the model as well.
    connect(m_filtered, &QAbstractItemModel::modelReset, this, showChoosable);
    connect(m_filtered, &QAbstractItemModel::layoutChanged, this, showChoosable);
    connect(m_filtered, &QAbstractItemModel::rowsRemoved, this, showChoosable);
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, showChoosable);
    connect(m_list, &QAbstractItemView::activated, this, &OllamaModelChooser::choose);
    connect(m_choose, &QPushButton::clicked, this, &OllamaModelChooser::choose);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The chosen model comes first into view, selected.
    if (const std::optional<QString> chosen = vm->activeOllamaModel()) {
        if (const int row = models->rowOf(*chosen); row >= 0) {
            // The filter is still empty here, so every source row has a place in the proxy.
            const QModelIndex index = m_filtered->mapFromSource(models->index(row));
            m_list->setCurrentIndex(index);
            m_list->scrollTo(index, QAbstractItemView::PositionAtCenter);
        }
    }
    // Without an active model no signal has fired yet, and the button would start out enabled.
    showChoosable();
    m_filter->setFocus();
}

void OllamaModelChooser::choose() {
    // Return, a double-click and the button all arrive here; with nothing selected the dialog
    // stays open.
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    m_vm->selectOllamaModel(selected.first().data().toString());
    accept();
}

/*
 * Serves rows from its own copy of the view model's models and chosen name, so that what a view
 * reads changes together with the signal announcing it. A new list resets the whole model, while a
 * new choice announces a single role.
 */
#include "OllamaModelList.h"

#include "ByteCount.h"
#include "TranslatorViewModel.h"

OllamaModelList::OllamaModelList(TranslatorViewModel* vm, QObject* parent)
    : QAbstractListModel(parent)
    , m_vm(vm)
    , m_models(vm->ollamaModels())
    , m_chosen(vm->activeOllamaModel()) {
    connect(vm, &TranslatorViewModel::ollamaModelsChanged, this, [this] {
        // Both copies change within the reset, so that views do not read new models with the old
        // choice.
        beginResetModel();
        m_models = m_vm->ollamaModels();
        m_chosen = m_vm->activeOllamaModel();
        endResetModel();
    });
    connect(vm, &TranslatorViewModel::activeOllamaModelChanged, this, &OllamaModelList::showChosen);
}

int OllamaModelList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_models.size());
}

QVariant OllamaModelList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const OllamaEngine::OllamaModel& model = m_models[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return model.name;
    case DetailsRole: {
        QStringList details;
        // A model without a parameter size shows its size alone, still behind the dot.
        if (model.parameterSize)
            details.append(*model.parameterSize);
        details.append(tr("\u00B7 %1").arg(byteCount(model.size)));
        return details.join(QLatin1Char(' '));
    }
    case ChosenRole:
        // Without a chosen model m_chosen is empty and equals no name.
        return m_chosen == model.name;
    default:
        return {};
    }
}

int OllamaModelList::rowOf(const QString& name) const {
    const auto found =
        std::find_if(m_models.begin(), m_models.end(),
                     [&](const OllamaEngine::OllamaModel& model) { return model.name == name; });
    return found == m_models.end() ? -1 : int(found - m_models.begin());
}

void OllamaModelList::showChosen() {
    // Which row lost the mark is not worked out: the change is announced for all rows.
    m_chosen = m_vm->activeOllamaModel();
    // Views repaint only the rows on screen.
    if (!m_models.isEmpty())
        emit dataChanged(index(0), index(int(m_models.size()) - 1), {ChosenRole});
}

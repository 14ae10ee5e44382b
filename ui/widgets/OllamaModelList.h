#pragma once

#include "ollama/OllamaEngine.h"

#include <QAbstractListModel>

class TranslatorViewModel;

// The models the Ollama server lists, as a list model that follows the view model, so that views
// of tens of thousands of them make only the rows on screen. A row shows the model's name, its
// details (parameter size, then "· size") and whether it is the chosen Ollama model.
class OllamaModelList : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DetailsRole = Qt::UserRole + 1, ChosenRole };

    explicit OllamaModelList(TranslatorViewModel* vm, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The row of the model with this name; -1 when the server does not list it.
    int rowOf(const QString& name) const;

private:
    void showChosen();

    TranslatorViewModel* m_vm;
    QList<OllamaEngine::OllamaModel> m_models;
    std::optional<QString> m_chosen;
};

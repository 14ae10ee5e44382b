#pragma once

#include <QDialog>

class OllamaModelsView;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class TranslatorViewModel;

// Every model the Ollama server lists, for a choice the model menu has no room for: a filter on
// the names, the list, and "Choose", which selects the model as the menu does.
class OllamaModelChooser : public QDialog {
    Q_OBJECT
public:
    OllamaModelChooser(TranslatorViewModel* vm, QWidget* parent = nullptr);

    QLineEdit* filterField() const { return m_filter; }
    OllamaModelsView* list() const { return m_list; }
    QPushButton* chooseButton() const { return m_choose; }

private:
    void choose();

    TranslatorViewModel* m_vm;
    QLineEdit* m_filter;
    QSortFilterProxyModel* m_filtered;
    OllamaModelsView* m_list;
    QPushButton* m_choose;
};

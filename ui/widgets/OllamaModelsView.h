#pragma once

#include <QListView>

// A list of Ollama models (an OllamaModelList, or a proxy of one): the name over its details in
// the smaller secondary text, and the green check of the chosen model. Every row is as high as
// the first, so a list of any length scrolls without measuring its rows.
class OllamaModelsView : public QListView {
    Q_OBJECT
public:
    // Asks for the height of at most `shownRows` rows (and of one when empty); more scroll.
    explicit OllamaModelsView(int shownRows, QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    QSize sizeHint() const override;

private:
    class Delegate;
    int m_shownRows;
};

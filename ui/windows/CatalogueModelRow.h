#pragma once

#include "RecommendedModel.h"

#include <QWidget>

class FetchProgressView;
class QLabel;
class QToolButton;
class TranslatorViewModel;

// A recommended model that is not on the machine yet: an MLX model to download or an Ollama
// model to pull, with its size, note, languages and memory warning; while it is being fetched,
// its progress and cancel take the button's place; after a failed download, the failure.
class CatalogueModelRow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { MLX, Ollama };

    CatalogueModelRow(TranslatorViewModel* vm, const ModelListing& model, Kind kind, quint64 memoryGB,
                      QWidget* parent = nullptr);

    const QString& name() const { return m_name; }
    // Follows the running download and pull.
    void showState();

    QToolButton* downloadButton() const { return m_download; }
    FetchProgressView* progressView() const { return m_progress; }
    QLabel* errorLabel() const { return m_error; }
    bool hasRamWarning() const { return m_ramWarning; }

signals:
    void downloadRequested(const QString& name);

private:
    TranslatorViewModel* m_vm;
    QString m_name;
    Kind m_kind;
    bool m_ramWarning = false;
    QToolButton* m_download;
    FetchProgressView* m_progress;
    QLabel* m_error;
};

#pragma once

#include "TranslatorViewModel.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class CatalogueModelRow;
class FetchProgressView;
class FormSection;
class InstalledModelRow;
class OllamaModelsView;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Every engine side by side, and the on-device models managed: the system translation service,
// the Ollama server's models while it answers, the installed MLX models with their delete
// buttons, the recommended ones grouped by this computer's memory, and a field for any other
// Hub model. It downloads, pulls and deletes; choosing the engine stays the main window's.
// Rows are kept and updated in place; a progress report touches only the progress shown. The
// Ollama server's models are a list view, which makes only the rows on screen, however many.
class ModelsWindow : public QWidget {
    Q_OBJECT
public:
    // physicalMemoryGB: the machine's when absent; tests give other machines'.
    explicit ModelsWindow(TranslatorViewModel* vm, std::optional<quint64> physicalMemoryGB = std::nullopt,
                          QWidget* parent = nullptr);

    // The Hub's model search for MLX translation models, at the Hub's address.
    static QUrl hubModelSearchUrl();

    // A recommended model's download or pull; a model larger than the memory is asked about first.
    void requestDownload(const QString& name, bool isOllama);
    // The Custom Model field's id, trimmed; nothing for a blank field.
    void downloadCustomRepo();
    QString ramWarningMessage(const QString& name) const;

    FormSection* systemSection() const { return m_system; }
    QLabel* systemSubtitle() const { return m_systemSubtitle; }
    QLabel* systemStatus() const { return m_systemStatus; }
    FormSection* ollamaSection() const { return m_ollama; }
    // The Ollama server's models as shown: the name, then the details line.
    QStringList ollamaRowTexts() const;
    OllamaModelsView* ollamaList() const { return m_ollamaList; }
    // What an answering server said instead of its model list.
    QLabel* ollamaProblemLabel() const { return m_ollamaProblem; }
    QLabel* noOllamaModelsLabel() const { return m_noOllamaModels; }
    FormSection* installedSection() const { return m_installed; }
    QLabel* noInstalledLabel() const { return m_noInstalled; }
    // Installed ids in the order shown.
    QStringList installedRowIds() const;
    InstalledModelRow* installedRow(const QString& id) const { return m_installedRows.value(id); }
    FormSection* fitSection() const { return m_fits; }
    FormSection* tooLargeSection() const { return m_tooLarge; }
    CatalogueModelRow* catalogueRow(const QString& name) const;
    // Names of the recommended rows a section shows, in order.
    QStringList shownCatalogueNames(const FormSection* section) const;
    QLineEdit* customRepoField() const { return m_customField; }
    QPushButton* customDownloadButton() const { return m_customDownload; }
    FetchProgressView* customProgress() const { return m_customProgress; }
    QLabel* hubLink() const { return m_hubLink; }
    QLabel* lastErrorLabel() const { return m_lastError; }
    // The confirmation on screen, if any.
    QMessageBox* confirmation() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildSystemSection();
    void buildOllamaSection();
    void buildInstalledSection();
    void buildRecommendedSections();
    FormSection* buildCustomSection();
    FormSection* buildFooter();

    void showSystemTranslation();
    void showOllama();
    void syncInstalledRows();
    void showInstalledStates();
    void showRecommended();
    void showFetching();
    void showCustomState();
    void showLastError();

    void startFetch(const QString& name, bool isOllama);
    void confirm(const QString& title, const QString& message, const QString& action, bool destructive,
                 std::function<void()> onAction);

    TranslatorViewModel* m_vm;
    quint64 m_memoryGB;
    FormSection* m_system = nullptr;
    QLabel* m_systemSubtitle = nullptr;
    QLabel* m_systemStatus = nullptr;
    FormSection* m_ollama = nullptr;
    QLabel* m_ollamaDot = nullptr;
    QLabel* m_ollamaProblem = nullptr;
    OllamaModelsView* m_ollamaList = nullptr;
    QLabel* m_noOllamaModels = nullptr;
    FormSection* m_installed = nullptr;
    QLabel* m_noInstalled = nullptr;
    QHash<QString, InstalledModelRow*> m_installedRows;
    FormSection* m_fits = nullptr;
    FormSection* m_tooLarge = nullptr;
    QList<CatalogueModelRow*> m_mlxRows;
    QList<CatalogueModelRow*> m_ollamaCatalogueRows;
    QLineEdit* m_customField = nullptr;
    QPushButton* m_customDownload = nullptr;
    FetchProgressView* m_customProgress = nullptr;
    QLabel* m_hubLink = nullptr;
    QLabel* m_lastError = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include <optional>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class TranslatorViewModel;

// The sheet of "Add MLX model": the installed MLX models that have no compare column yet, short
// name over full id. A click on a model only tells the presenter, which adds it and closes the
// sheet; Cancel, Escape and "Open Models…" close it. It changes nothing in the view model itself.
class AddMLXModelSheet : public QDialog {
    Q_OBJECT
public:
    explicit AddMLXModelSheet(TranslatorViewModel* vm, QWidget* parent = nullptr);

    const QList<QPushButton*>& modelRows() const { return m_rows; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* openModelsButton() const { return m_openModels; }
    bool isEmptyStateShown() const;

signals:
    void picked(const QString& modelId);
    void openModelsRequested();

private:
    void showModels();

    TranslatorViewModel* m_vm;
    QStackedWidget* m_pages;
    QVBoxLayout* m_list;
    std::optional<QStringList> m_shownModels;
    QList<QPushButton*> m_rows;
    QPushButton* m_openModels;
    QPushButton* m_cancel;
};

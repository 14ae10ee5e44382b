#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;
class TranslatorViewModel;

// One installed MLX model: its name, id and languages, whether it is the engine in use, loading
// or failed, and its delete button. Kept and updated in place while the list changes.
class InstalledModelRow : public QWidget {
    Q_OBJECT
public:
    InstalledModelRow(TranslatorViewModel* vm, const QString& id, QWidget* parent = nullptr);

    const QString& id() const { return m_id; }
    // Reads the engine state, the errors and whether a download runs.
    void showState();

    QLabel* statusIcon() const { return m_status; }
    QProgressBar* loadingIndicator() const { return m_loading; }
    QLabel* errorLabel() const { return m_error; }
    QToolButton* deleteButton() const { return m_delete; }

    enum class Status { None, Active, Loading, Failed };
    Status status() const { return m_shownStatus; }

signals:
    void deleteRequested(const QString& id);

private:
    TranslatorViewModel* m_vm;
    QString m_id;
    QLabel* m_status;
    QProgressBar* m_loading;
    QToolButton* m_delete;
    QLabel* m_error;
    Status m_shownStatus = Status::None;
};

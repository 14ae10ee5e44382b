#pragma once

#include <QObject>

class QMessageBox;
class QWidget;
class TranslatorViewModel;

// The "Error" alert: shown while the view model holds an error, which closing it clears.
class ErrorAlert : public QObject {
    Q_OBJECT
public:
    ErrorAlert(TranslatorViewModel* vm, QWidget* window);

    QMessageBox* box() const { return m_box; }

private:
    void showError();

    TranslatorViewModel* m_vm;
    QMessageBox* m_box;
};

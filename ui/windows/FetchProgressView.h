#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;
class TranslatorViewModel;

// The progress of the running download or pull, with its cancel button: a small spinner until
// the size is known, then a bar with the byte counts under it. Each update changes only this
// view's bar and counts.
class FetchProgressView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Download, Pull };

    FetchProgressView(TranslatorViewModel* vm, Kind kind, QWidget* parent = nullptr);

    QProgressBar* spinner() const { return m_spinner; }
    QProgressBar* bar() const { return m_bar; }
    QLabel* counts() const { return m_counts; }
    QToolButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showProgress();

    TranslatorViewModel* m_vm;
    Kind m_kind;
    QProgressBar* m_spinner;
    QProgressBar* m_bar;
    QLabel* m_counts;
    QToolButton* m_cancel;
};

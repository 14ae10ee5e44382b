#pragma once

#include <QPushButton>

#include <optional>

class QLabel;
class QProgressBar;
class TranslatorViewModel;

// The capsule in the translate bar while a model download or an Ollama pull runs: its progress
// and the model's name. Pressing it shows the download in the Models window.
class DownloadPill : public QPushButton {
    Q_OBJECT
public:
    explicit DownloadPill(TranslatorViewModel* vm, QWidget* parent = nullptr);

    // A pull with a known size first, then a download with a known size; else none.
    static std::optional<double> progressFraction(const TranslatorViewModel& vm);
    // The pulled model's name, else the downloaded model's name without its organisation.
    static QString title(const TranslatorViewModel& vm);

    QProgressBar* spinner() const { return m_spinner; }
    QProgressBar* bar() const { return m_bar; }
    QLabel* titleLabel() const { return m_title; }

    // The capsule's pieces decide its size, not a button text it does not have.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void showState();

    TranslatorViewModel* m_vm;
    QProgressBar* m_spinner;
    QProgressBar* m_bar;
    QLabel* m_title;
};

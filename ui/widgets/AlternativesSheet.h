#pragma once

#include <QDialog>
#include <QList>

class AlternativeCard;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TranslatorViewModel;

// The sheet of paragraph alternatives: the source paragraph and one card per take. It keeps no
// state of its own; every dismissal closes the view model's alternatives.
class AlternativesSheet : public QDialog {
    Q_OBJECT
public:
    AlternativesSheet(TranslatorViewModel* vm, QWidget* parent = nullptr);

    // Shows a sheet over the host's window while the view model has alternatives open, and closes
    // it when they close. The host is a view that offers alternatives; only one such view exists
    // at a time.
    static void presentFrom(QWidget* host, TranslatorViewModel* vm);

    QLabel* sourceParagraph() const { return m_source; }
    const QList<AlternativeCard*>& cards() const { return m_cards; }
    QPushButton* cancelButton() const { return m_cancel; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showAlternatives();
    void fitToContent();

    TranslatorViewModel* m_vm;
    QLabel* m_source;
    QWidget* m_content;
    QVBoxLayout* m_cardsLayout;
    QScrollArea* m_scroll;
    QList<AlternativeCard*> m_cards;
    QPushButton* m_cancel;
};

#pragma once

#include "WrappedLabel.h"

#include <QFont>
#include <QFrame>
#include <QIcon>

class BusySpinner;
class QToolButton;

// One cell of the compare grid: a paragraph of its column with "Alternatives" (not for the system
// service's column) and "Use this paragraph"; "…" with a spinner while its column still
// translates and has no paragraph here yet; otherwise an invisible line. Its widgets are made
// when first needed and then kept, so a streamed paragraph only changes its text.
class CompareCell : public QFrame {
    Q_OBJECT
public:
    // What every cell of a view shares; made once per view.
    struct Look {
        QFont textFont;
        QIcon alternativesIcon;
        QIcon useIcon;
        int actionsHeight = 0;
    };
    static Look defaultLook(const QFont& textFont);
    // The height of a cell of this width not yet made, showing the paragraph, or one line for
    // none, from the paragraph's length.
    static int estimatedHeight(const Look& look, int width, const QString* paragraph);

    CompareCell(bool offersAlternatives, const Look& look, QWidget* parent = nullptr);

    void showParagraph(const QString& paragraph);
    void showPending();
    void showBlank();
    void setTextFont(const QFont& font);

    bool isPending() const { return m_shown == Shown::Pending; }
    WrappedLabel* textLabel() const { return m_text; }
    // Absent until the cell first shows a paragraph; the alternatives button also for the system column.
    QToolButton* alternativesButton() const { return m_alternatives; }
    QToolButton* useButton() const { return m_use; }

    // The layout's hint without a height for its width: rows ask for that at their real width.
    QSize sizeHint() const override;

signals:
    void alternativesClicked();
    void useClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Shown { Blank, Pending, Paragraph };
    void makeActions();
    void placeSpinner();

    bool m_offersAlternatives;
    const Look& m_look;
    Shown m_shown = Shown::Blank;
    WrappedLabel* m_text;
    BusySpinner* m_spinner = nullptr;
    QWidget* m_actions = nullptr;
    QToolButton* m_alternatives = nullptr;
    QToolButton* m_use = nullptr;
};

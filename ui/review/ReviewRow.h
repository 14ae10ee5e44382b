#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>

class BoundTextEditor;
class QFrame;
class QPlainTextEdit;
class QToolButton;

// One row of the review: the source paragraph, a divider, and the target paragraph's editor under
// its "Alternatives" button. Rows are placed by ReviewView, which binds a row to a paragraph index
// while it is in view and reuses it for another when it is not.
class ReviewRow : public QWidget {
    Q_OBJECT
public:
    // What sizes a row, the same for every row of a view.
    struct Metrics {
        QFont sourceFont;
        QFont editorFont;
        QSize buttonSize;
        int editorFrame = 0; // the editor's frame width on each side
        qreal editorMargin = 0; // its document's margin inside the frame
    };
    struct Geometry {
        QRect source;
        QRect divider;
        QRect button;
        QRect editor;
        int height = 0;
    };
    static constexpr int kPadding = 12;        // left and right of the row
    static constexpr int kVerticalPadding = 4; // above and below
    static constexpr int kMinEditorHeight = 60;

    explicit ReviewRow(QWidget* parent = nullptr);

    Metrics metrics() const;
    // Where everything of a row of this width goes, measured as the row's text views lay it out,
    // or estimated from the texts' lengths for a row not yet in view.
    enum class Sizing { Measured, Estimated };
    static Geometry geometry(const Metrics& metrics, int width, const QString& source, const QString& target,
                             Sizing sizing = Sizing::Measured);

    // Shows paragraph `row`. The editor is left alone while it has focus: it holds what the user
    // is typing, which is what the model has.
    void bind(int row, const QString& source, bool hasSource, const QString& target, bool alternativesEnabled);
    void setAlternativesEnabled(bool enabled);
    int row() const { return m_row; }
    bool isEditing() const;
    QString editorText() const;

    QPlainTextEdit* sourceView() const { return m_source; }
    QToolButton* alternativesButton() const { return m_alternatives; }
    BoundTextEditor* editor() const { return m_editor; }

signals:
    void targetEdited(int row, const QString& text);
    void alternativesRequested(int row);
    void editingFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    int m_row = -1;
    bool m_hasSource = false;
    QPlainTextEdit* m_source;
    QFrame* m_divider;
    QToolButton* m_alternatives;
    BoundTextEditor* m_editor;
};

#pragma once

#include "ReviewRow.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>

class ReviewModel;
class TranslatorViewModel;

// Source and target side by side, one paragraph a row, each target paragraph editable in place,
// with alternatives for each source paragraph. Only the rows in view are widgets: they are bound
// to their paragraphs as they scroll in and reused as they scroll out, and a change of the texts
// touches only the rows whose paragraphs changed. The row being typed in keeps its widget. Edits
// are saved into the open entry like those of the target pane; while a run streams into the
// target, the editors take no typing.
class ReviewView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowSpacing = 8;

    explicit ReviewView(TranslatorViewModel* vm, QWidget* parent = nullptr);

    ReviewModel* model() const { return m_model; }
    int rowCount() const;
    // The widget showing a row, while the row is in view; null otherwise.
    ReviewRow* rowWidget(int row) const { return m_bound.value(row); }
    // The top of a row and its height, in the scrolled content.
    QRect rowRect(int row) const;
    void scrollToRow(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void measure(int first, int last);
    void remeasureAll();
    void placeRows();
    void rowsChanged(int first, int last);
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void release(int row);
    ReviewRow* takeRow();
    bool alternativesEnabled() const;
    void showStreaming();
    void startAlternatives(int row);
    void finishEditing(ReviewRow* row);

    TranslatorViewModel* m_vm;
    ReviewModel* m_model;
    ReviewRow::Metrics m_metrics;
    int m_measuredWidth = -1;
    QList<int> m_heights; // (rows) each row's height at m_measuredWidth
    QList<int> m_tops;    // (rows + 1) where each row starts; the last is the content's height
    QHash<int, ReviewRow*> m_bound;
    QList<ReviewRow*> m_spare;
};

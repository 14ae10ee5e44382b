#pragma once

#include "LazyRowsView.h"
#include "ReviewRow.h"

#include <QList>

class ReviewModel;
class TranslatorViewModel;

// Source and target side by side, one paragraph a row, each target paragraph editable in place,
// with alternatives for each source paragraph. Only the rows in view are widgets: they are bound
// to their paragraphs as they scroll in and reused as they scroll out, and a change of the texts
// touches only the rows whose paragraphs changed. The row being typed in keeps its widget. Edits
// are saved into the open entry like those of the target pane; while a run streams into the
// target, the editors take no typing.
class ReviewView : public LazyRowsView {
    Q_OBJECT
public:
    static constexpr int kRowSpacing = 8;

    explicit ReviewView(TranslatorViewModel* vm, QWidget* parent = nullptr);

    ReviewModel* model() const { return m_model; }
    // The widget showing a row, while the row is in view; null otherwise.
    ReviewRow* rowWidget(int row) const { return static_cast<ReviewRow*>(shownWidget(row)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    int estimateHeight(int row, int width) const override;
    int measureHeight(int row, int width) override;
    QWidget* widgetInView(int row) override;
    bool keepsWidget(QWidget* widget) const override;
    void leftView(int row, QWidget* widget) override;

private:
    void rowsChanged(int first, int last);
    void followRowCount();
    ReviewRow* takeRow();
    bool alternativesEnabled() const;
    void showStreaming();
    void startAlternatives(int row);
    void finishEditing(ReviewRow* row);

    TranslatorViewModel* m_vm;
    ReviewModel* m_model;
    ReviewRow::Metrics m_metrics;
    QList<ReviewRow*> m_spare;
};

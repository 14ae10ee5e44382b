#pragma once

#include "Paragraphs.h"

#include <QAbstractListModel>
#include <QStringList>

#include <optional>

class TranslatorViewModel;

// The rows of the review: source paragraph i beside target paragraph i, as many rows as the longer
// side has paragraphs. Follows the view model's texts and announces only the rows that changed.
class ReviewModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SourceRole = Qt::UserRole + 1, TargetRole, HasSourceRole };

    explicit ReviewModel(TranslatorViewModel* vm, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    QString source(int row) const { return m_source.value(row); }
    QString target(int row) const { return m_target.value(row); }
    bool hasSource(int row) const { return row < m_source.size(); }

    // The user changed the target editor of a row to `typed`. Only that paragraph's characters are
    // replaced in the target text; while the same editor goes on typing, its own characters are
    // replaced again, so white space and line breaks it typed stay.
    void editTarget(int row, const QString& typed);
    // The editor stopped editing (it lost focus): its next edit starts from the paragraph again.
    void finishTargetEdit();

private:
    void follow(const QStringList& source, const QStringList& target);
    QStringList targetRows() const;

    TranslatorViewModel* m_vm;
    QStringList m_source;
    QStringList m_target;
    // Where the editing row's text lies in the target while only that editor changes it.
    struct Anchor {
        int row = 0;
        Paragraphs::Range range;
    };
    std::optional<Anchor> m_anchor;
    bool m_writing = false;
};

#pragma once

#include "HistoryManifest.h"

#include <QAbstractListModel>
#include <QList>

class HistoryStore;

// The history store's entries as list rows, newest first. Follows the store's items and announces
// only the rows that were added, removed or changed.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, DateRole, PairRole, FilenameRole };

    explicit HistoryListModel(HistoryStore* history, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A stored creation date in the user's local time, day, short month, year, hour and minute as
    // the locale orders them; a date not in the internet date-time form is shown as stored.
    static QString rowDate(const QString& createdAt);

private:
    void follow();

    HistoryStore* m_history;
    QList<HistoryManifest> m_items;
};

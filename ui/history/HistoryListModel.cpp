/*
 * Serves history entries as list rows from its own copy of the store's items. When the store
 * reports a change, follow() compares the copy with the new list and announces only the differing
 * stretch of rows, so views can keep selection and scroll position elsewhere.
 */
#include "HistoryListModel.h"

#include "HistoryStore.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace {

// The locale's long date without its weekday and with the month abbreviated, then its short time
// without seconds.
QString rowDateFormat(const QLocale& locale) {
    // Takes the separator after the weekday too: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy", and
    // the month step then gives "MMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[^dMy]*"));
    // The separator goes with the seconds, so "HH:mm:ss" becomes "HH:mm".
    static const QRegularExpression seconds(QStringLiteral("[.:]?s+"));
    QString date = locale.dateFormat(QLocale::LongFormat);
    date.remove(weekday);
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(seconds);
    return date.trimmed() + QLatin1Char(' ') + time.trimmed();
}

} // namespace

HistoryListModel::HistoryListModel(HistoryStore* history, QObject* parent)
    : QAbstractListModel(parent), m_history(history), m_items(history->items()) {
    connect(history, &HistoryStore::itemsChanged, this, &HistoryListModel::follow);
}

int HistoryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const HistoryManifest& item = m_items[index.row()];
    switch (role) {
    case IdRole:
        return item.id;
    case DateRole:
    case Qt::DisplayRole:
        return rowDate(item.createdAt);
    case PairRole:
        return tr("%1 \u2192 %2").arg(item.sourceCode, item.targetCode);
    case FilenameRole:
        return item.sourceFilename ? QVariant(*item.sourceFilename) : QVariant();
    default:
        return {};
    }
}

// Text that is not a full date and time with a zone is returned unchanged, so a row still shows
// something. Fractional seconds fail the pattern; "2024-02-30T10:00:00Z" passes it but is no real
// date, and the validity test catches it.
QString HistoryListModel::rowDate(const QString& createdAt) {
    static const QRegularExpression internetDateTime(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2}))")));
    if (!internetDateTime.match(createdAt).hasMatch())
        return createdAt;
    const QDateTime moment = QDateTime::fromString(createdAt, Qt::ISODate);
    if (!moment.isValid())
        return createdAt;
    const QLocale locale;
    return locale.toString(moment.toLocalTime(), rowDateFormat(locale));
}

void HistoryListModel::follow() {
    const QList<HistoryManifest> fresh = m_history->items();
    // What stayed the same at both ends is left alone; the rows between are replaced.
    qsizetype head = 0;
    while (head < m_items.size() && head < fresh.size() && m_items[head] == fresh[head])
        ++head;
    qsizetype tail = 0;
    // Subtracting head keeps the two runs from overlapping when entries repeat. From [A, A] to
    // [A], head is 1 and tail stays 0, so exactly one row is removed.
    while (tail < m_items.size() - head && tail < fresh.size() - head &&
           m_items[m_items.size() - 1 - tail] == fresh[fresh.size() - 1 - tail])
        ++tail;
    const int oldMiddle = int(m_items.size() - head - tail);
    const int newMiddle = int(fresh.size() - head - tail);
    // Equal middles mean equal lengths, so rows change in place. For [A, B, C] becoming [N, A, B,
    // C], head is 0 and tail is 3, leaving middles of 0 and 1: one insertion at row 0.
    if (oldMiddle == newMiddle) {
        m_items = fresh;
        if (oldMiddle > 0)
            emit dataChanged(index(int(head)), index(int(head) + oldMiddle - 1));
        return;
    }
    if (oldMiddle > 0) {
        beginRemoveRows({}, int(head), int(head) + oldMiddle - 1);
        // The copy must change between the begin and end calls, as the model protocol requires,
        // and the removal finishes before the insertion begins.
        m_items.remove(head, oldMiddle);
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows({}, int(head), int(head) + newMiddle - 1);
        // Opens the gap with blank entries and then fills it; after the removal only the common
        // head and tail are left around it.
        m_items.insert(head, newMiddle, HistoryManifest{});
        std::copy(fresh.begin() + head, fresh.begin() + head + newMiddle, m_items.begin() + head);
        endInsertRows();
    }
}

/*
 * Pairs the paragraphs of two texts by position and turns text changes into row signals. Both text
 * signals lead to follow(), which compares the new lists with the cached ones. A target edit takes
 * the long way round: editTarget() changes the view model's text, and the rows follow when
 * targetTextChanged comes back. m_anchor keeps the editing row's character range between edits,
 * and m_writing tells this model's own changes from those that must drop the anchor.
 */
#include "ReviewModel.h"

#include "TranslatorViewModel.h"

ReviewModel::ReviewModel(TranslatorViewModel* vm, QObject* parent) : QAbstractListModel(parent), m_vm(vm) {
    connect(vm, &TranslatorViewModel::sourceTextChanged, this,
            [this] { follow(Paragraphs::split(m_vm->sourceText()), m_target); });
    connect(vm, &TranslatorViewModel::targetTextChanged, this, [this] {
        // Someone else changed the target: the editing row's characters may have moved.
        if (!m_writing)
            m_anchor.reset();
        follow(m_source, targetRows());
    });
    m_source = Paragraphs::split(vm->sourceText());
    m_target = targetRows();
}

int ReviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(std::max(m_source.size(), m_target.size()));
}

QVariant ReviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case SourceRole:
        return source(index.row());
    case TargetRole:
    case Qt::DisplayRole:
        return target(index.row());
    case HasSourceRole:
        return hasSource(index.row());
    default:
        return {};
    }
}

void ReviewModel::follow(const QStringList& source, const QStringList& target) {
    const int oldRows = rowCount();
    const int newRows = int(std::max(source.size(), target.size()));
    // Compared before the lists are replaced, and only for rows that exist both before and after;
    // the insert and remove signals cover the rest.
    QList<bool> changed(std::min(oldRows, newRows));
    for (int row = 0; row < changed.size(); ++row)
        changed[row] = m_source.value(row) != source.value(row) || m_target.value(row) != target.value(row) ||
                       hasSource(row) != (row < source.size());

    if (newRows < oldRows) {
        // Going from 5 rows to 3 removes rows 3 to 4. The lists must change between begin and end,
        // because rowCount() reads them.
        beginRemoveRows({}, newRows, oldRows - 1);
        m_source = source;
        m_target = target;
        endRemoveRows();
    } else if (newRows > oldRows) {
        beginInsertRows({}, oldRows, newRows - 1);
        m_source = source;
        m_target = target;
        endInsertRows();
    } else {
        m_source = source;
        m_target = target;
    }
    // One announcement per run of changed rows, so a keystroke costs one row.
    for (int row = 0; row < changed.size(); ++row) {
        if (!changed[row])
            continue;
        // Changed rows 1, 2 and 4 give two signals, for 1 to 2 and for 4.
        int last = row;
        while (last + 1 < changed.size() && changed[last + 1])
            ++last;
        emit dataChanged(index(row), index(last));
        row = last;
    }
}

void ReviewModel::editTarget(int row, const QString& typed) {
    QString text = m_vm->targetText();
    if (m_anchor && m_anchor->row == row) {
        text.replace(m_anchor->range.start, m_anchor->range.length, typed);
        // The range grows and shrinks with the typing: after "word" becomes "word ", the length is
        // 5 and the next edit replaces the trailing space too.
        m_anchor->range.length = typed.size();
    } else {
        const auto replaced = Paragraphs::replace(text, row, typed);
        if (!replaced) {
            m_anchor.reset();
            return;
        }
        text = replaced->text;
        // Set before the text is written, as targetRows() already needs it when the change signal
        // arrives.
        m_anchor = Anchor{row, replaced->range};
    }
    // Covers only signals that arrive before editTargetText() returns.
    m_writing = true;
    m_vm->editTargetText(text);
    m_writing = false;
}

void ReviewModel::finishTargetEdit() {
    // Dropped first, so that targetRows() no longer holds an emptied row open and the paragraphs
    // after it move up.
    m_anchor.reset();
    follow(m_source, targetRows());
}

QStringList ReviewModel::targetRows() const {
    const QString text = m_vm->targetText();
    // With A, B and C, emptying B in row 1 leaves A and C here; the insertion below makes that A,
    // an empty row, C.
    QStringList rows = Paragraphs::split(text);
    // A paragraph emptied in its editor has left the split, but keeps its row while the editor
    // has the keyboard: the paragraphs after it stay where they are under the user's eyes.
    if (m_anchor && m_anchor->row <= rows.size() &&
        QStringView(text).mid(m_anchor->range.start, m_anchor->range.length).trimmed().isEmpty())
        rows.insert(m_anchor->row, QString());
    return rows;
}

#pragma once

#include "WorkspaceTypes.h"

#include <QWidget>

class BusySpinner;
class ElidedLabel;
class QLabel;
class WrappedLabel;

// The head of one compare column: the engine's symbol and the column's title on one line, a
// spinner while the column runs and "2/5" while its second of five chunks is translated. Under
// them, a column that failed says why, for as long as it stands: the header never scrolls away.
class CompareColumnHeader : public QWidget {
    Q_OBJECT
public:
    CompareColumnHeader(CompareEngineKey::Kind kind, QWidget* parent = nullptr);

    void showColumn(const QString& title, const CompareOutput& output);

    ElidedLabel* titleLabel() const { return m_title; }
    BusySpinner* spinner() const { return m_spinner; }
    QLabel* progressLabel() const { return m_progress; }
    WrappedLabel* errorLabel() const { return m_error; }

private:
    ElidedLabel* m_title;
    BusySpinner* m_spinner;
    QLabel* m_progress;
    WrappedLabel* m_error;
};

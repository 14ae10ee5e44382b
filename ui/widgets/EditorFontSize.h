#pragma once

#include <QObject>

// The editors' point size, kept in the preference "editorFontSize"; every editor follows a change
// at once.
class EditorFontSize : public QObject {
    Q_OBJECT
public:
    static constexpr double kDefault = 14;
    static constexpr double kMinimum = 9;
    static constexpr double kMaximum = 32;

    explicit EditorFontSize(QObject* parent = nullptr);

    double value() const { return m_value; }
    // The bounds hold for these steps only: a larger stored value comes down to 32 on the first increase.
    void increase();
    void decrease();
    void reset();

signals:
    void changed(double points);

private:
    void store(double points);
    double m_value;
};

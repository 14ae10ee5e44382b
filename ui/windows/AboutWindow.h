#pragma once

#include <QWidget>

class QLabel;

// "About Tobrin": the icon, name and version, the product's maker and licence, and the
// open-source components the application is built with or talks to.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    struct Credit {
        QString name;
        QString author;
        QString license;
    };
    static const QList<Credit>& openSourceCredits();

    explicit AboutWindow(QWidget* parent = nullptr);

    // Absent when the application has no version.
    QLabel* versionLabel() const { return m_version; }

private:
    QLabel* m_version = nullptr;
};

#pragma once

#include <QObject>
#include <QPointer>

class FirstLaunchWizard;
class QWidget;
class TranslatorViewModel;

// Presents the first-launch wizard over the window when the window first comes on screen, unless
// the preference "hasLaunchedBefore" (read once, here) is true. The wizard's dismissal is the only
// writer of that preference: it stores true and closes the wizard, so later launches skip it.
class WelcomeSheet : public QObject {
    Q_OBJECT
public:
    static inline const QString kHasLaunchedBeforeKey = QStringLiteral("hasLaunchedBefore");

    WelcomeSheet(TranslatorViewModel* vm, QWidget* window);

    // The wizard while it is shown or waiting for the window; null once dismissed or never needed.
    FirstLaunchWizard* wizard() const;

signals:
    // The wizard has closed; wizard() is null from now on.
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dismiss();

    QWidget* m_window;
    QPointer<FirstLaunchWizard> m_wizard;
};

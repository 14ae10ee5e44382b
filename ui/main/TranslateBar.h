#pragma once

#include <QWidget>

class DownloadPill;
class EngineStatusLine;
class PrivacyBadge;
class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class ShortcutHints;
class TranslatorViewModel;

// The strip under the editors: Translate, the progress of a run or of a model load with Cancel,
// the running download, the privacy note and the engine status line.
class TranslateBar : public QWidget {
    Q_OBJECT
public:
    TranslateBar(TranslatorViewModel* vm, ShortcutHints* hints, QWidget* parent = nullptr);

    QPushButton* translateButton() const { return m_translate; }
    QPushButton* cancelButton() const { return m_cancel; }
    // Escape; acts only while Cancel is shown.
    QAction* cancelAction() const { return m_cancelAction; }
    QProgressBar* loadingBar() const { return m_loadingBar; }
    QLabel* loadingLabel() const { return m_loadingLabel; }
    QProgressBar* chunkBar() const { return m_chunkBar; }
    QLabel* chunkLabel() const { return m_chunkLabel; }
    PrivacyBadge* privacyBadge() const { return m_privacyBadge; }
    EngineStatusLine* statusLine() const { return m_statusLine; }
    DownloadPill* downloadPill() const { return m_downloadPill; }

private:
    void showState();
    void showTitles();

    TranslatorViewModel* m_vm;
    ShortcutHints* m_hints;
    QPushButton* m_translate;
    QProgressBar* m_loadingBar;
    QLabel* m_loadingLabel;
    QPushButton* m_cancel;
    QAction* m_cancelAction;
    QProgressBar* m_chunkBar;
    QLabel* m_chunkLabel;
    PrivacyBadge* m_privacyBadge;
    EngineStatusLine* m_statusLine;
    DownloadPill* m_downloadPill;
};

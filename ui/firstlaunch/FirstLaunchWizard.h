#pragma once

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class DownloadPage;
class EnginePage;
class LanguagesPage;
class QPushButton;
class QStackedWidget;
class StepDots;
class TranslatorViewModel;
class TryItOutPage;

// The first-launch wizard, a sheet over the main window: welcome, the two working languages, an
// engine (the system translation, an on-device model downloaded at once, or none for now), the
// download (after a failure: try again, or skip), and a sample sentence to try. Choices stay here
// until the user moves on. It ends only through the presenter's dismissal, which it calls itself:
// "Open Tobrin", "Cancel" of a running download, or the window's close button (a running download
// then goes on in the background). Return presses "Continue", "Open Tobrin" or "Try again";
// Escape presses "Back" and never closes the sheet.
class FirstLaunchWizard : public QDialog {
    Q_OBJECT
public:
    enum class Step { Welcome = 0, Languages = 1, Engine = 2, Downloading = 3, TryItOut = 4 };
    static constexpr int kStepCount = 5;

    struct EngineChoice {
        enum class Kind { Mlx, Apple, Skip };
        static EngineChoice mlx(const QString& modelId) { return {Kind::Mlx, modelId}; }
        static EngineChoice apple() { return {Kind::Apple, {}}; }
        static EngineChoice skip() { return {Kind::Skip, {}}; }

        Kind kind = Kind::Apple;
        QString modelId; // Mlx: the Hub repository id to download and use
        friend bool operator==(const EngineChoice&, const EngineChoice&) = default;
    };

    // The view model outlives the wizard. onDismiss closes the sheet (the wizard never hides itself).
    FirstLaunchWizard(TranslatorViewModel* vm, std::function<void()> onDismiss, QWidget* parent);

    Step step() const { return m_step; }
    QString sourceLang() const { return m_sourceLang; }
    QString targetLang() const { return m_targetLang; }
    EngineChoice engineChoice() const { return m_engineChoice; }
    std::optional<QString> downloadFailed() const { return m_downloadFailed; }

    QPushButton* backButton() const { return m_back; }
    // After a failed download: on to the sample without an engine.
    QPushButton* skipButton() const { return m_skip; }
    // "Continue", "Open Tobrin", or on the download page "Cancel" or, after a failure, "Try again".
    QPushButton* mainButton() const { return m_main; }
    StepDots* dots() const { return m_dots; }
    LanguagesPage* languagesPage() const { return m_languagesPage; }
    EnginePage* enginePage() const { return m_enginePage; }
    DownloadPage* downloadPage() const { return m_downloadPage; }
    TryItOutPage* tryItOutPage() const { return m_tryItOutPage; }

    // The machine's memory in whole GiB, which picks the offered model; use only for testing.
    void setMemoryForTesting(quint64 gigabytes);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void seedLanguages();
    void advanceStep();
    void stepBack();
    void pressMain();
    void finishDownloadStep();
    void chooseEngine(EngineChoice choice);
    void startDownload();
    void skipFailedDownload();
    void dismiss();
    QCoro::Task<> checkSystemEngine();
    EngineChoice defaultEngineChoice() const;
    QString offeredModelId() const;
    bool engineReady() const;
    bool hasBack() const;
    void render();
    void renderFooter();

    TranslatorViewModel* m_vm;
    std::function<void()> m_onDismiss;
    std::function<quint64()> m_memoryGB;

    Step m_step = Step::Welcome;
    QString m_sourceLang;
    QString m_targetLang;
    EngineChoice m_engineChoice;
    std::optional<QString> m_downloadFailed;
    // The engine cards follow the pair's availability until the user picks one.
    bool m_enginePicked = false;
    // "Continue" on the engine page waits for the check of the pair chosen on the previous page.
    bool m_checkingPair = false;
    quint64 m_pairCheck = 0;
    bool m_wasDownloading;
    bool m_dismissed = false;

    StepDots* m_dots;
    QStackedWidget* m_pages;
    LanguagesPage* m_languagesPage;
    EnginePage* m_enginePage;
    DownloadPage* m_downloadPage;
    TryItOutPage* m_tryItOutPage;
    QPushButton* m_back;
    QPushButton* m_skip;
    QPushButton* m_main;
};

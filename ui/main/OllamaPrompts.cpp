/*
 * Reuses one message box for two situations, a server that is not running and a connection that
 * was lost, and acts on the button pressed. present() rewrites the texts and buttons and remembers
 * the buttons that answer() later compares with the clicked one. A launch starts waitForOllama(),
 * a detached coroutine that polls until the server answers or the attempts run out, and then picks
 * a model. The coroutine is static and uses no member of the prompts object, so it can outlast it.
 */
#include "OllamaPrompts.h"

#include "Logging.h"
#include "TranslatorViewModel.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

OllamaPrompts::OllamaPrompts(TranslatorViewModel* vm, QWidget* window, Timings timings)
    : QObject(window)
    , m_vm(vm)
    , m_timings(timings)
    , m_box(new QMessageBox(window)) {
    m_box->setIcon(QMessageBox::Warning);
    m_box->setTextFormat(Qt::PlainText);
    connect(m_box, &QMessageBox::buttonClicked, this, &OllamaPrompts::answer);
    // However it closes, a lost connection is told once; the next loss raises the flag anew.
    connect(m_box, &QMessageBox::finished, vm, [this] {
        if (m_prompt == Prompt::ConnectionLost)
            m_vm->setOllamaConnectionLost(false);
    });
    connect(vm, &TranslatorViewModel::ollamaConnectionLostChanged, this, [this] {
        if (m_vm->ollamaConnectionLost())
            present(Prompt::ConnectionLost);
    });
}

void OllamaPrompts::showNotRunning() {
    present(Prompt::NotRunning);
}

void OllamaPrompts::present(Prompt prompt) {
    // The finished handler reads this to decide whether closing the box lowers the connection-lost
    // flag.
    m_prompt = prompt;
    const bool installed = TranslatorViewModel::isOllamaInstalled();
    if (prompt == Prompt::NotRunning) {
        m_box->setWindowTitle(tr("Ollama Not Running"));
        m_box->setText(installed ? tr("Ollama isn't running. Would you like to launch it?")
                                 : tr("Ollama isn't installed on this computer."));
    } else {
        m_box->setWindowTitle(tr("Ollama Connection Lost"));
        m_box->setText(tr("Ollama stopped responding. Would you like to restart it?"));
    }
    // removeButton() merely detaches a button, so each is deleted too, or old ones would pile up
    // with every prompt. buttons() returns its own list, which the removals do not disturb.
    // m_first and m_chooseAnother dangle until they are set again below.
    for (QAbstractButton* button : m_box->buttons()) {
        m_box->removeButton(button);
        delete button;
    }
    // Kept with the button, so answer() follows the label the user saw even if Ollama is installed
    // or removed while the box is open.
    m_firstLaunches = installed;
    m_first =
        m_box->addButton(installed ? tr("Launch Ollama") : tr("Download Ollama"), QMessageBox::AcceptRole);
    m_chooseAnother = m_box->addButton(tr("Choose Another Model"), QMessageBox::ActionRole);
    m_box->addButton(QMessageBox::Cancel);
    // A box already on screen has just been changed in place. open() returns at once, and the
    // reply comes through answer().
    if (!m_box->isVisible())
        m_box->open();
}

// Cancel matches no branch and does nothing more. The last condition itself opens the browser, so
// its body runs just when that failed.
void OllamaPrompts::answer(QAbstractButton* button) {
    if (button == m_chooseAnother) {
        emit chooseAnotherModelRequested();
    } else if (button == m_first && m_firstLaunches) {
        m_vm->launchOllama();
        launchDetached(waitForOllama(m_vm, m_timings), lcApp());
    } else if (button == m_first && !QDesktopServices::openUrl(kDownloadPage)) {
        // No browser could take it: the address, for the user to copy.
        auto* address = new QMessageBox(QMessageBox::Information, tr("Download Ollama"),
                                        tr("No web browser could be opened. Download Ollama from this "
                                           "address:\n\n%1")
                                            .arg(kDownloadPage.toString()),
                                        QMessageBox::Ok, m_box->parentWidget());
        address->setTextFormat(Qt::PlainText);
        address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        address->setAttribute(Qt::WA_DeleteOnClose);
        address->open();
    }
}

// Both parameters are taken by value and live in the coroutine frame. The view model may be
// destroyed during any wait, so the pointer is tested after each one in the loop.
QCoro::Task<> OllamaPrompts::waitForOllama(QPointer<TranslatorViewModel> vm, Timings timings) {
    for (int attempt = 1;; ++attempt) {
        // The wait comes before the check, giving the server time to start. With the default
        // timings the tenth and last check begins after at least 10 seconds.
        co_await sleepFor(timings.interval, {});
        if (!vm)
            co_return;
        co_await vm->refreshOllamaStatus();
        if (!vm)
            co_return;
        // The count is tested after a check, so there is at least one check even if attempts is 0.
        if (vm->isOllamaAvailable() || attempt >= timings.attempts)
            break;
    }
    if (!vm->isOllamaAvailable()) {
        // Something answers, if not as Ollama: say what, rather than end in silence.
        if (const std::optional<QString> problem = vm->ollamaProblem())
            vm->setLastError(problem);
        co_return;
    }
    // The active model wins over the stored one. ollamaChoice records whether the name is known to
    // be an Ollama model, which decides how it is selected below.
    std::optional<QString> name = vm->activeOllamaModel();
    bool ollamaChoice = name.has_value();
    if (!name) {
        if (const auto stored = TranslatorViewModel::loadLastUsedModel()) {
            name = stored->first;
            ollamaChoice = stored->second == QLatin1String("ollama");
        }
    }
    // A running translation keeps the engine it started with.
    if (!name || vm->isTranslating())
        co_return;
    if (ollamaChoice) {
        // Nothing touches the view model after this wait, so it needs no further test.
        co_await vm->restoreOllamaModel(*name);
        co_return;
    }
    // Another engine's name is taken only when the server lists a model of that name.
    const QList<OllamaEngine::OllamaModel> listed = vm->ollamaModels();
    if (std::any_of(listed.begin(), listed.end(),
                    [&](const OllamaEngine::OllamaModel& m) { return m.name == *name; }))
        vm->selectOllamaModel(*name);
}

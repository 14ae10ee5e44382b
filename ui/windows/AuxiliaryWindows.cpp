/*
 * Keeps one guarded pointer per window, indexed by the WindowId value, and builds a window only
 * when its pointer is null.
 */
#include "AuxiliaryWindows.h"

#include "AboutWindow.h"
#include "GlossaryWindow.h"
#include "ModelsWindow.h"
#include "RaiseWindow.h"

#include <QApplication>

AuxiliaryWindows::AuxiliaryWindows(TranslatorViewModel* vm, QObject* parent)
    : QObject(parent)
    , m_vm(vm) {}

AuxiliaryWindows::~AuxiliaryWindows() {
    // These windows have no parent to delete them; a closed one has left null here, which delete
    // ignores.
    for (const QPointer<QWidget>& window : m_windows)
        delete window.data();
}

void AuxiliaryWindows::open(WindowId id) {
    QPointer<QWidget>& window = m_windows[size_t(id)];
    if (!window) {
        window = create(id);
        // Deletion on close clears the QPointer, so the next open() builds a new window.
        window->setAttribute(Qt::WA_DeleteOnClose);
        placeOver(window, QApplication::activeWindow());
    }
    raiseWindow(window);
}

QWidget* AuxiliaryWindows::window(WindowId id) const {
    return m_windows[size_t(id)];
}

QWidget* AuxiliaryWindows::create(WindowId id) const {
    switch (id) {
    case WindowId::Glossary:
        return new GlossaryWindow(m_vm);
    case WindowId::Models:
        return new ModelsWindow(m_vm);
    case WindowId::About:
        return new AboutWindow;
    }
    Q_UNREACHABLE();
}

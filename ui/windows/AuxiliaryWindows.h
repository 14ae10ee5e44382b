#pragma once

#include "WindowId.h"

#include <QObject>
#include <QPointer>

#include <array>

class TranslatorViewModel;
class QWidget;

// The Glossary, Models and About windows: each exists while it is open, built afresh at every
// opening; opening one that is open brings it to the front, minimised or not. Any that is still
// open when this object goes is closed with it.
class AuxiliaryWindows : public QObject {
    Q_OBJECT
public:
    explicit AuxiliaryWindows(TranslatorViewModel* vm, QObject* parent = nullptr);
    ~AuxiliaryWindows() override;

    void open(WindowId id);
    // The open window, or null.
    QWidget* window(WindowId id) const;

private:
    QWidget* create(WindowId id) const;

    TranslatorViewModel* m_vm;
    std::array<QPointer<QWidget>, 3> m_windows;
};

#pragma once

#include <QString>

class QLabel;
class QToolButton;

// The pieces the Models window's rows share.
namespace ModelRowParts {

// Text shown as it stands (model names and ids are never markup).
QLabel* plainLabel(const QString& text);
// The smaller secondary line under a name; wrapped ones stop after two lines.
QLabel* captionLabel(const QString& text, bool wrapTwoLines = false);
// A row's failure message: red, at most two lines, hidden until there is one.
QLabel* errorLabel();
// The blue cloud button that fetches a model.
QToolButton* downloadButton(const QString& accessibleName);
// The "recommended" capsule.
QLabel* recommendedBadge();
// Whether a model fits the machine: a catalogue model's minimum against the memory, equal fits;
// a model without a minimum always fits.
bool fitsInMemory(const QString& name, quint64 memoryGB);
// The orange triangle of a catalogue model larger than the memory; null when it fits.
QLabel* ramWarningIcon(const QString& name, quint64 memoryGB);

} // namespace ModelRowParts

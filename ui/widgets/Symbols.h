#pragma once

#include <QColor>
#include <QIcon>

// Small symbols drawn in code, so they look the same whatever icon theme the desktop has.
namespace Symbols {

// A filled circle with a cross: the label of the small remove, delete and cancel buttons.
QIcon xmarkCircle(const QColor& color);
// A wand with sparkles: paragraph alternatives.
QIcon wandAndStars(const QColor& color);
// A clock face: the empty history.
QIcon clock(const QColor& color);
// A filled circle with a check cut out: the engine in use.
QIcon checkmarkCircle(const QColor& color);
// A filled triangle with an exclamation mark cut out: a warning.
QIcon exclamationTriangle(const QColor& color);
// A circle with a bar: not available.
QIcon minusCircle(const QColor& color);
// A cloud with an arrow down: download.
QIcon cloudDownload(const QColor& color);
// A bin: delete.
QIcon trash(const QColor& color);
// A padlock: private, on this computer.
QIcon lock(const QColor& color);
// A chip: models.
QIcon cpu(const QColor& color);
// A closed book: the glossary.
QIcon book(const QColor& color);
// A crescent moon: the privacy badge on full-moon days.
QIcon moon(const QColor& color);
// A shield with a padlock cut out: the privacy promise.
QIcon lockShield(const QColor& color);
// A speech bubble holding a letter: languages.
QIcon characterBubble(const QColor& color);
// Three sparkles: done, ready to try.
QIcon sparkles(const QColor& color);

} // namespace Symbols

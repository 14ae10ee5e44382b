#pragma once

// The desktop's accessibility wish for less motion. GNOME's "enable-animations"
// (org.gnome.desktop.interface, which Plasma keeps in step for GTK applications) decides where its
// schema is installed; elsewhere Tobrin's own preference "reduceMotion" (false when unset).
// Read afresh on every call, so a change made while Tobrin runs counts at the next animation.
namespace ReduceMotion {

bool isOn();

} // namespace ReduceMotion

#include "ReduceMotion.h"

// GIO before Qt: its headers name struct members "signals", which Qt defines as a macro.
#include <gio/gio.h>

#include <QSettings>

#include <optional>

namespace {

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kAnimationsKey = "enable-animations";

std::optional<bool> desktopAnimationsEnabled() {
    // g_settings_new aborts the process for a schema it cannot find: look it up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
    if (!schema)
        return std::nullopt;
    const bool hasKey = g_settings_schema_has_key(schema, kAnimationsKey);
    g_settings_schema_unref(schema);
    if (!hasKey)
        return std::nullopt;
    GSettings* settings = g_settings_new(kInterfaceSchema);
    const bool enabled = g_settings_get_boolean(settings, kAnimationsKey);
    g_object_unref(settings);
    return enabled;
}

} // namespace

namespace ReduceMotion {

bool isOn() {
    if (const std::optional<bool> animations = desktopAnimationsEnabled())
        return !*animations;
    return QSettings().value(QStringLiteral("reduceMotion"), false).toBool();
}

} // namespace ReduceMotion

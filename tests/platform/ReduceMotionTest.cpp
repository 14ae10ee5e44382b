/*
 * Switches the desktop's animation setting in an in-memory store and checks the answer after each
 * change.
 */
#include "ReduceMotion.h"

#include <gio/gio.h>

#include <gtest/gtest.h>

namespace {

// GNOME's switch decides, inverted: animations off means less motion.
TEST(ReduceMotionTest, FollowsTheDesktopsAnimationSwitch) {
    // Settings of this process only, never the user's.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    // The lookup comes first because g_settings_new ends the process when the schema is missing.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
                                     : nullptr;
    if (!schema)
        GTEST_SKIP() << "the desktop's interface settings are not installed here";
    // The lookup handed over a reference of its own, needed only to see whether the schema exists.
    g_settings_schema_unref(schema);

    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_TRUE(ReduceMotion::isOn());
    g_settings_set_boolean(settings, "enable-animations", TRUE);
    EXPECT_FALSE(ReduceMotion::isOn());
    g_object_unref(settings);
}

} // namespace

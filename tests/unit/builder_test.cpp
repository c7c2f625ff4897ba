/*
 * Checks that the shell's Builder dies with a ReservedPluginName message for services named "core"
 * or "__TOLVANE_CHANNEL__", and takes four other names.
 */
#include <gtest/gtest.h>

#include "app.hpp"

TEST(BuilderDeathTest, RefusesServicesUnderTheShellsOwnNames) {
    for (const char* name : {"core", "__TOLVANE_CHANNEL__"}) {
        EXPECT_DEATH(
            {
                tolvane::shell::Builder builder;
                builder.plugin(tolvane::shell::Service{name, {}, {}, {}, {}});
            },
            "valid plugin: ReservedPluginName");
    }
    // All four names go on one builder, so none of them clashes with the others.
    tolvane::shell::Builder builder;
    for (const char* name : {"single-instance", "window-state", "notification", "opener"})
        builder.plugin(tolvane::shell::Service{name, {}, {}, {}, {}});
}

#include "result.hpp"

#include <gtest/gtest.h>

TEST(Error, DiagnosticFormEscapesQuotes) {
    tolvane::Error e{"Io", "no \"such\" file"};
    EXPECT_EQ(e.diagnostic(), "Io { message: \"no \\\"such\\\" file\" }");
}

#include "WrappedLabel.h"

#include <gtest/gtest.h>

namespace {

// A layout offers a label the whole width of its column; one narrower by its maximum width must
// ask for the lines it needs there, or its last lines are cut off.
TEST(WrappedLabel, AnswersForTheWidthItWillReallyGet) {
    WrappedLabel label;
    label.setText(QString("a few words that wrap ").repeated(8));
    label.setMaximumWidth(120);
    EXPECT_EQ(label.heightForWidth(600), label.heightForWidth(120));
    EXPECT_GT(label.heightForWidth(120), label.fontMetrics().lineSpacing() * 3);
    label.setMaximumWidth(QWIDGETSIZE_MAX);
    EXPECT_LT(label.heightForWidth(600), label.heightForWidth(120));
}

} // namespace

/*
 * Tests DropTargetState, which answers each drag step with a drop effect and passes file drags to
 * its callback. A file drag gets copy and reports enter, over and drop, and the drop ends the
 * drag. Any other drag gets none and reports nothing.
 */
#include <gtest/gtest.h>

#include "drop_state.hpp"

using namespace tolvane;
using Kind = FileDropEvent::Kind;

TEST(DropTargetState, FileDragsShowCopyAndReportEachStep) {
    std::vector<Kind> seen;
    DropTargetState t([&](const FileDropEvent& e) { seen.push_back(e.kind); });
    EXPECT_EQ(t.enter(true, {"/tmp/a.pdf"}, 1, 2), DropEffect::copy);
    EXPECT_EQ(t.over(3, 4), DropEffect::copy);
    EXPECT_EQ(t.drop({"/tmp/a.pdf"}, 5, 6), DropEffect::copy);
    EXPECT_EQ(seen, (std::vector<Kind>{Kind::enter, Kind::over, Kind::drop}));
    EXPECT_FALSE(t.in_progress());
}

// The first drag carries no files, so enter, over and drop all answer none, and the callback does
// not run.
TEST(DropTargetState, OtherDragsAreRefusedBeforeAndAfterAFileDrag) {
    std::vector<Kind> seen;
    DropTargetState t([&](const FileDropEvent& e) { seen.push_back(e.kind); });
    EXPECT_EQ(t.enter(false, {}, 0, 0), DropEffect::none);
    EXPECT_EQ(t.over(1, 1), DropEffect::none);
    EXPECT_EQ(t.drop({}, 1, 1), DropEffect::none);
    EXPECT_EQ(t.enter(true, {"/f"}, 0, 0), DropEffect::copy);
    // Leave ends the file drag and is reported, so the next non-file enter and drop are refused
    // again without a report.
    t.leave();
    EXPECT_EQ(t.enter(false, {}, 0, 0), DropEffect::none);
    EXPECT_EQ(t.drop({}, 0, 0), DropEffect::none);
    EXPECT_EQ(seen, (std::vector<Kind>{Kind::enter, Kind::leave}));
}

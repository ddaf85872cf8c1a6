/*
 * Checks the text reports and counters of Stats by comparing them with exact strings. A test feeds
 * in durations in microseconds, moves a hand-set clock and then asks for a report, so every figure
 * can be predicted. The scope timer is the exception: it runs against the global g_stats and real
 * sleeps, so that test looks only for row prefixes. The widget reports use a tree of plain
 * records, reached through callbacks that cast the opaque widget pointers back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/stats.h"

namespace {

int64_t fakeNow = 0;
int64_t fakeClock()
{
    return fakeNow;
}

std::string pad(std::size_t n)
{
    return std::string(n, ' ');
}

// Counts newlines, so a row is counted only if it ends in one, and an empty report gives 0.
std::size_t countLines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// 58 characters long: the pretty reports cut it to its first 45, while the compact one prints it
// whole.
const std::string LongName = std::string(45, 'L') + "-cut-off-tail";

class StatsTest : public ::testing::Test
{
protected:
    // fakeNow is a global that outlives each fixture object, so a time set by one test must be
    // wiped before the next. A derived fixture that overrides SetUp has to call this one.
    void SetUp() override { fakeNow = 0; }

    void add(int kind, const std::string& name, int64_t elapsed, const std::string& description = {})
    {
        stats.addTimer(kind, TimingRecord{elapsed, name, description});
    }

    // Three timers with distinct totals, five slow records, over 100 ms.
    void fillFixedData()
    {
        // The totals are 6000, 2500 and 500 us, 9000 in all, and being distinct they fix the row
        // order. Changing any duration changes the percentages expected in several tests.
        add(Stats::Events, "DrawPool", 2000, "frame 1");
        add(Stats::Events, "DrawPool", 2000, "frame 2");
        add(Stats::Events, "DrawPool", 2000);
        add(Stats::Events, LongName, 2500, "long");
        add(Stats::Events, "Tiny", 250);
        add(Stats::Events, "Tiny", 250);
        fakeNow = 100000;
    }

    // Stats receives the function and not a value, so assigning fakeNow later moves the time the
    // reports see.
    Stats stats{fakeClock};
};

TEST_F(StatsTest, PrettyReportKeepsItsColumnWidths)
{
    fillFixedData();
    // Figures are truncated, not rounded. DrawPool has 6000 of 9000 us, so 66 %, and 6000 of the
    // 100000 us elapsed, so 6 %. LongName's 2500 us show as 2 ms and 27 %, Tiny's 500 us as 0 ms
    // and 5 %. Numbers are right-aligned to columns 50, 60, 70 and 80.
    const std::string expected = "Function" + pad(37) + "Calls" + " Time (ms)" + "  Time (%)" + "   Cpu (%)\n" +
                                 "DrawPool" + pad(41) + "3" + pad(9) + "6" + pad(8) + "66" + pad(9) + "6\n" +
                                 std::string(45, 'L') + pad(4) + "1" + pad(9) + "2" + pad(8) + "27" + pad(9) + "2\n" +
                                 "Tiny" + pad(45) + "2" + pad(9) + "0" + pad(9) + "5" + pad(9) + "0\n";
    EXPECT_EQ(stats.get(Stats::Events, 10, true), expected);
}

TEST_F(StatsTest, CompactReportListsRawFigures)
{
    fillFixedData();
    // The header holds kind, limit, clock reading, summed time of all timers and time elapsed
    // since the start or last clear. Times stay in microseconds here.
    EXPECT_EQ(stats.get(Stats::Events, 10, false),
              "Stats|3|10|100000|9000|100000\nDrawPool|3|6000\n" + LongName + "|1|2500\nTiny|2|500\n");
}

TEST_F(StatsTest, LimitCountsFromZero)
{
    for (int i = 1; i <= 8; ++i) add(Stats::Callbacks, "cb" + std::to_string(i), i * 10);
    fakeNow = 5000;
    // A limit of n allows n + 1 rows below the header, so 0 still gives one row and 5 gives six. A
    // limit above the number of timers gives just the 8 that exist.
    EXPECT_EQ(countLines(stats.get(Stats::Callbacks, 0, false)), 1u + 1u);
    EXPECT_EQ(countLines(stats.get(Stats::Callbacks, 5, true)), 1u + 6u);
    EXPECT_EQ(countLines(stats.get(Stats::Callbacks, 100, false)), 1u + 8u);
}

TEST_F(StatsTest, EmptyWhenNothingWasTimedOrNoTimePassed)
{
    EXPECT_EQ(stats.get(Stats::Events, 10, false), "");
    add(Stats::Events, "x", 10);
    EXPECT_EQ(stats.get(Stats::Events, 10, false), "") << "no time has passed since the start";
    fakeNow = 50;
    EXPECT_NE(stats.get(Stats::Events, 10, false), "");
    stats.clear(Stats::Events);
    EXPECT_EQ(stats.get(Stats::Events, 10, false), "");

    add(Stats::Events, "y", 30);
    fakeNow = 80;
    // The clear happened at 50 and the clock now reads 80, so the last field is 30 while the
    // fourth stays at 80. The 10 us of the cleared timer are gone from the total.
    EXPECT_EQ(stats.get(Stats::Events, 10, false), "Stats|3|10|80|30|30\ny|1|30\n") << "elapsed counts from the clear";
}

TEST_F(StatsTest, SlowReportsInBothForms)
{
    fillFixedData();
    add(Stats::Events, "Big", 7000, "packet");

    const std::string pretty = "Function" + pad(33) + "Time (ms)" + pad(3) + "Extra description\n" + "DrawPool" +
                               pad(41) + "2" + pad(13) + "frame 1\n" + "DrawPool" + pad(41) + "2" + pad(13) +
                               "frame 2\n" + "DrawPool" + pad(41) + "2" + pad(20) + "\n" + std::string(45, 'L') +
                               pad(4) + "2" + pad(16) + "long\n" + "Big" + pad(46) + "7" + pad(14) + "packet\n";
    // Rows come in the order they were recorded, not by duration, and repeated names are not
    // merged. Tiny is missing because each of its runs took only 250 us. Descriptions are
    // right-aligned in 20 characters, so an empty one leaves 20 spaces.
    EXPECT_EQ(stats.getSlow(Stats::Events, 10, 0, true), pretty);

    EXPECT_EQ(stats.getSlow(Stats::Events, 0, 5, false), "Slow|3|0|5|100000\nBig|7000|packet\n")
        << "only the oldest record of at least 5 ms";
    // The third argument is a minimum in milliseconds and is inclusive: 2 admits the 2000 us
    // records. Limit 1 then keeps the two oldest matches. When nothing reaches the minimum, as
    // with 9 below, the header is still written.
    EXPECT_EQ(stats.getSlow(Stats::Events, 1, 2, false),
              "Slow|3|1|2|100000\nDrawPool|2000|frame 1\nDrawPool|2000|frame 2\n");
    EXPECT_EQ(stats.getSlow(Stats::Events, 10, 9, false), "Slow|3|10|9|100000\n");
}

TEST_F(StatsTest, OnlyRunsAboveOneMillisecondAreSlow)
{
    add(0, "fast", 999);
    add(0, "edge", 1000);
    add(0, "slow", 1001);
    fakeNow = 10000;
    EXPECT_NE(stats.get(0, 10, false).find("fast|1|999\n"), std::string::npos);
    // The bound is strict: 1000 us is not slow, 1001 is. The minimum of 0 shows that the edge
    // record was never stored, rather than filtered out of the report.
    EXPECT_EQ(stats.getSlow(0, 10, 0, false), "Slow|0|10|0|10000\nslow|1001|\n");
}

TEST_F(StatsTest, SlowListIsBounded)
{
    for (int i = 0; i < 10002; ++i) add(0, "r" + std::to_string(i), 2000);
    // The limit of 20000 exceeds the 10002 records added, so the list's own bound decides the row
    // count: 10001 remain, starting with r1. The clock still reads 0, which empties get but not
    // getSlow.
    const std::string slow = stats.getSlow(0, 20000, 0, false);
    EXPECT_EQ(countLines(slow), 1u + 10001u);
    EXPECT_NE(slow.find("\nr1|2000|\n"), std::string::npos);
    EXPECT_EQ(slow.find("\nr0|"), std::string::npos) << "the oldest record is dropped";
}

TEST_F(StatsTest, KindsOutsideTheRangeAreRefused)
{
    // Time must have passed, or get would return an empty string for valid kinds too and the
    // checks would prove nothing.
    fakeNow = 100;
    // Covers the values just outside 0 to 6 and both int extremes. The loop after it confirms that
    // no refused record ended up under a valid kind.
    for (const int kind : {-1, 7, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(kind);
        add(kind, "nowhere", 5000);
        EXPECT_EQ(stats.get(kind, 10, false), "");
        EXPECT_EQ(stats.getSlow(kind, 10, 0, false), "");
        stats.clear(kind);
        stats.clearSlow(kind);
    }
    for (int kind = 0; kind < stats.types(); ++kind) EXPECT_EQ(stats.get(kind, 10, false), "") << "kind " << kind;
    EXPECT_EQ(stats.types(), 7);
}

TEST_F(StatsTest, ClearsKeepWhatTheyShould)
{
    add(Stats::Protocol, "op", 3000);
    add(Stats::Render, "draw", 4000);
    stats.clear(Stats::Protocol);
    EXPECT_EQ(countLines(stats.getSlow(Stats::Protocol, 10, 0, false)), 2u) << "clear keeps the slow list";
    stats.clearSlow(Stats::Protocol);
    EXPECT_EQ(countLines(stats.getSlow(Stats::Protocol, 10, 0, false)), 1u);

    fakeNow = 9000;
    stats.clearAll();
    EXPECT_EQ(stats.get(Stats::Render, 10, false), "");
    EXPECT_EQ(countLines(stats.getSlow(Stats::Render, 10, 0, false)), 1u);
    EXPECT_EQ(stats.getSleepTime(), 0);
}

TEST_F(StatsTest, PausedStatsRecordNothing)
{
    stats.pause();
    EXPECT_TRUE(stats.isPaused());
    add(Stats::Events, "ignored", 5000);
    stats.resume();
    fakeNow = 100;
    EXPECT_EQ(stats.get(Stats::Events, 10, false), "");
    EXPECT_EQ(stats.getSlow(Stats::Events, 10, 0, false), "Slow|3|10|0|100\n");
    add(Stats::Events, "counted", 5);
    // Five microseconds are too short for the slow list but still count in the timer report.
    EXPECT_EQ(stats.get(Stats::Events, 10, false), "Stats|3|10|100|5|100\ncounted|1|5\n");
}

TEST_F(StatsTest, ObjectCountersCountCreatedAndDestroyed)
{
    int a = 0, b = 0;
    // No widget is built here; the addresses of two separate ints serve as distinct identities.
    auto* first = reinterpret_cast<UIWidget*>(&a);
    auto* second = reinterpret_cast<UIWidget*>(&b);
    stats.addWidget(first);
    stats.addWidget(second);
    stats.removeWidget(first);
    stats.addTexture();
    stats.addThing();
    stats.addThing();
    stats.removeThing();
    stats.addCreature();
    stats.removeCreature();
    EXPECT_EQ(stats.createdWidgets(), 2u);
    EXPECT_EQ(stats.destroyedWidgets(), 1u);
    EXPECT_EQ(stats.liveWidgetCount(), 1u);
    EXPECT_EQ(stats.createdTextures(), 1u);
    EXPECT_EQ(stats.destroyedTextures(), 0u);
    EXPECT_EQ(stats.createdThings(), 2u);
    EXPECT_EQ(stats.destroyedThings(), 1u);
    EXPECT_EQ(stats.createdCreatures(), 1u);
    EXPECT_EQ(stats.destroyedCreatures(), 1u);
}

TEST(AutoStatTest, TimesItsScopeIntoTheGlobalCollector)
{
    constexpr int Kind = 5; // nothing else records this kind
    g_stats.clear(Kind);
    g_stats.clearSlow(Kind);
    {
        // The record is written when the scope ends, so the reports must be read after the closing
        // brace. The 2 ms sleep puts it above the 1 ms slow bound and meets the minimum of 2
        // passed to getSlow.
        AutoStat stat(Kind, "AutoStatProbe", "probe");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(g_stats.get(Kind, 10, false).find("\nAutoStatProbe|1|"), std::string::npos);
    EXPECT_NE(g_stats.getSlow(Kind, 10, 2, false).find("\nAutoStatProbe|"), std::string::npos);

    g_stats.pause();
    {
        AutoStat stat(Kind, "WhilePaused");
    }
    // g_stats is shared by the whole program, so it must not be left paused for later tests.
    g_stats.resume();
    EXPECT_EQ(g_stats.get(Kind, 10, false).find("WhilePaused"), std::string::npos);
}

} // namespace

namespace {

// A widget tree of plain records standing in for the UI layer.
struct FakeWidget
{
    std::string id;
    std::string source;
    int useCount;
    // Pointers to records owned by the fixture; nothing is freed through them.
    std::vector<FakeWidget*> children;
};

FakeWidget* fakeRoot = nullptr;

FakeWidget* asFake(UIWidget* widget)
{
    return reinterpret_cast<FakeWidget*>(widget);
}
UIWidget* asWidget(FakeWidget* widget)
{
    return reinterpret_cast<UIWidget*>(widget);
}

class WidgetsInfoTest : public StatsTest
{
protected:
    void SetUp() override
    {
        StatsTest::SetUp();
        root = {"root", "init.lua:1", 2, {}};
        panel = {"panel", "panel.lua:5", 2, {}};
        // Sized before any address is taken: growing the vector later would invalidate the
        // pointers stored in children and registered with stats.
        items.resize(55);
        for (auto& item : items) {
            item = {"item", "panel.lua:7", 2, {}};
            panel.children.push_back(&item);
        }
        root.children.push_back(&panel);
        misc.resize(4);
        for (auto& widget : misc) {
            widget = {"misc", "misc.lua:3", 2, {}};
            root.children.push_back(&widget);
        }
        orphans.resize(3);
        // Registered like the others but hung under no parent, and with a use count of 1 instead
        // of 2; they supply the unused list.
        for (auto& widget : orphans) widget = {"orphan", "orphan.lua:9", 1, {}};

        for (FakeWidget* widget : {&root, &panel}) stats.addWidget(asWidget(widget));
        for (auto* list : {&items, &misc, &orphans})
            for (auto& widget : *list) stats.addWidget(asWidget(&widget));
        // Raises the created count to 65 and the destroyed count to 1, leaving 64 live: root,
        // panel, 55 items, 4 misc and 3 orphans.
        FakeWidget gone;
        stats.addWidget(asWidget(&gone));
        stats.removeWidget(asWidget(&gone));
        stats.addTexture();
        stats.addTexture();
        stats.removeTexture();

        // The callbacks capture nothing, so they find this fixture's root through the global.
        fakeRoot = &root;
        stats.setWidgetTree({
            [] { return asWidget(fakeRoot); },
            [](UIWidget* widget, std::vector<UIWidget*>& out) {
                for (FakeWidget* child : asFake(widget)->children) out.push_back(asWidget(child));
            },
            [](UIWidget* widget) { return asFake(widget)->id; },
            [](UIWidget* widget) { return asFake(widget)->source; },
            [](UIWidget* widget) { return asFake(widget)->useCount; },
        });
    }

    FakeWidget root, panel;
    std::vector<FakeWidget> items, misc, orphans;
};

TEST_F(WidgetsInfoTest, PrettyReport)
{
    // The child figure counts all descendants: root has panel, 55 items and 4 misc, so 60. A dash
    // marks the depth of panel. Rows are grouped by source with use counts added up, 55 times 2
    // giving 110. The group of 4 misc widgets gets no row.
    EXPECT_EQ(stats.getWidgetsInfo(10, true), "Widgets: 64 (1/65/3)\n"
                                              "Textures: 1 (1/2)\n"
                                              "Creatures: 0 (0/0)\n"
                                              "Things: 0 (0/0)\n"
                                              "Active widgets (Widget|Childerns)\n"
                                              "root|60\n"
                                              "-panel|55\n"
                                              "\n\nAll Widgets (Source|Widgets|UseCount)\n\n"
                                              "panel.lua:7|55|110\n"
                                              "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n"
                                              "orphan.lua:9|3|3\n");
}

TEST_F(WidgetsInfoTest, CompactReportWithSmallLimits)
{
    // Limit 1 stops the active list after root, so panel is gone, unlike in the timer reports,
    // where 1 would allow two rows.
    EXPECT_EQ(stats.getWidgetsInfo(1, false), "64|1|65|3\n1|1|2\n0|0|0\n0|0|0\n"
                                              "Active widgets (Widget|Childerns)\n"
                                              "root|60\n"
                                              "AllWidgets|Source|Widgets|UseCount\n"
                                              "panel.lua:7|55|110\n"
                                              "UnusedWidgets|Source|Widgets|UseCount\n"
                                              "orphan.lua:9|3|3\n");

    // Limit 0 writes no active widget but still one row per list.
    const std::string report = stats.getWidgetsInfo(0, false);
    EXPECT_EQ(report.find("root|"), std::string::npos);
    EXPECT_NE(report.find("AllWidgets|Source|Widgets|UseCount\npanel.lua:7|55|110\n"), std::string::npos);
}

} // namespace

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/ui/declarations.h"

// One run of the deferred HTML batch: at most MaxHtmlTaskRounds rounds and
// MaxHtmlTaskEntries queue entries; the rest goes on in a new deferred run.
void processHtmlTasks();

constexpr int MaxHtmlTaskRounds = 48;
constexpr std::size_t MaxHtmlTaskEntries = 2048;

// The batch's side of UIWidget::scheduleHtmlTask: the widget whose first task bit is being set
// joins the queue, and a batch is posted unless one is pending. While a run goes on that is
// sure to leave entries for another, the deferred layout passes asked for wait for the run that
// empties the queue (UILayout::holdDeferredUpdates): a page longer than one run, whose flow and
// size passes each ask for their parent's pass, is passed over once, not once per run. The runs
// follow one another in the same poll, so no frame sees the page between them.
void queueHtmlWidget(UIWidgetPtr widget);
void requestHtmlBatch();

// Every child's flow pass queued, once per batch round; `asking` is the child that asks.
void scheduleChildrenFlow(UIWidget& parent, UIWidget& asking);
// How many children's flow passes scheduleChildrenFlow has asked for so far, queued or found
// queued: what a run of removals or appends costs.
uint64_t htmlChildFlowRequests();

// Incremented at the end of every run; a length stamped with the current
// value is not recomputed in the same run.
uint32_t htmlBatchCounter();

// What the upward walks of an append keep per widget and node holds while this number stays. It
// changes when a widget or node with children moves, gains or loses its node, or turns its width
// or height to or from fit-content; one without children drops only its own record
// (dropHtmlWalkRecords), so a page that grows one box at a time keeps the records above it.
uint64_t htmlTreeGeneration();
void bumpHtmlTreeGeneration();
void dropHtmlWalkRecords(UIWidget& widget);

// While the size and flex passes run they change lengths for a while (a box measured as
// fit-content): the walks then read the tree as it is and keep nothing.
class HtmlPassScope
{
public:
    HtmlPassScope();
    ~HtmlPassScope();
    HtmlPassScope(const HtmlPassScope&) = delete;
    HtmlPassScope& operator=(const HtmlPassScope&) = delete;
};
bool htmlPassesRunning();

// The generated name of the next widget bound to an HTML node: "html_" and a counter from 1.
uint64_t nextHtmlIdNumber();
std::string htmlIdName(uint64_t number);

// The passes the batch runs. Tests and benchmarks install their own.
struct HtmlLayoutPasses
{
    void (*size)(UIWidget&);
    void (*flow)(UIWidget&);
};
// Returns the passes installed before.
HtmlLayoutPasses setHtmlLayoutPasses(HtmlLayoutPasses passes);
HtmlLayoutPasses defaultHtmlLayoutPasses();

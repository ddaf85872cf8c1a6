#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/ui/declarations.h"

class UIWidget;

// One run of the deferred HTML batch: at most MaxHtmlTaskRounds rounds and
// MaxHtmlTaskEntries queue entries; the rest goes on in a new deferred run.
void processHtmlTasks();

constexpr int MaxHtmlTaskRounds = 48;
constexpr std::size_t MaxHtmlTaskEntries = 2048;

// Whether a deferred pass of `layout` asked for now is held for the run of the batch that empties
// the queue: a run sure to leave entries for another holds them, so that a page longer than one
// run (whose flow and size passes each ask for their parent's pass) is passed over once, not once
// per run. The runs follow one another in the same poll, so no frame sees the page between them.
bool holdLayoutUpdateForHtmlBatch(const UILayoutPtr& layout);

// Incremented at the end of every run; a length stamped with the current
// value is not recomputed in the same run.
uint32_t htmlBatchCounter();

// The passes the batch runs. Tests and benchmarks install their own.
struct HtmlLayoutPasses
{
    void (*size)(UIWidget&);
    void (*flow)(UIWidget&);
};
// Returns the passes installed before.
HtmlLayoutPasses setHtmlLayoutPasses(HtmlLayoutPasses passes);
HtmlLayoutPasses defaultHtmlLayoutPasses();

// Measures the widget's content in the size pass's line flow without applying its own sizes.
void measureHtmlContent(UIWidget& widget, int32_t& maxWidth, int32_t& height);

// Table spans from a node's attribute, or its alternative when empty: 1..1000.
int32_t readSpanAttribute(const HtmlNodePtr& node, std::string_view name, std::string_view alternative);
// The most table-cell children of one row of the table or of its row groups.
int32_t countTableColumns(const UIWidget& table);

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

// The pass of `layout` that a flow pass asks for once it has placed its widget alone. A run of
// the batch that is sure to leave entries for another run holds it until the run that empties
// the queue, so that a page larger than one run is passed over once rather than once per run.
void updateLayoutAfterHtmlBatch(const UILayoutPtr& layout);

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

#pragma once

#include <cstddef>
#include <cstdint>

class UIWidget;

// One run of the deferred HTML batch: at most MaxHtmlTaskRounds rounds and
// MaxHtmlTaskEntries queue entries; the rest goes on in a new deferred run.
void processHtmlTasks();

constexpr int MaxHtmlTaskRounds = 48;
constexpr std::size_t MaxHtmlTaskEntries = 2048;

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

#pragma once

#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "framework/ui/declarations.h"

// The deepest nesting of flex layouts running at once on one thread.
constexpr int32_t MaxFlexNestingDepth = 32;

// Widgets whose descendants must recompute their content-dependent sizes,
// batched for one nesting depth of the flex layout: a queued ancestor covers
// its whole subtree, so each subtree is walked once per flush.
class SizeInvalidationQueue
{
public:
    // Ignores null and destroyed widgets and those already covered by a queued ancestor.
    void queue(const UIWidgetPtr& widget);
    void flush();
    const std::vector<UIWidgetPtr>& entries() const { return m_entries; }

private:
    std::vector<UIWidgetPtr> m_entries;
    absl::flat_hash_set<const UIWidget*> m_queued;
};

// Runs and empties the queue of the calling thread's current flex depth.
void flushSizeInvalidations();

#pragma once

#include <absl/container/inlined_vector.h>

#include "framework/klml/klmlnode.h"

namespace uistyle {

// Visits the non-null keys of a style node as they stand when the walk starts. `find` (key) gives
// what applying the key would do, or something false when nothing; `apply` (found, key) does it.
// An applied key may run script code that changes the node, so the rest of the keys are copied
// first, but only then: up to the first key found nothing has run and the node is as it was, and a
// node with nothing to apply (most nodes, for most parsers) costs no copy.
template <typename Find, typename Apply> void forEachKey(const KLMLNodePtr& node, Find find, Apply apply)
{
    const int count = node->size();
    for (int i = 0; i < count; ++i) {
        // Read in place until a key is found: nothing has run yet that could change the list.
        const KLMLNode& read = *node->childAt(i);
        if (read.isNull()) continue;
        const auto found = find(read);
        if (!found) continue;
        const KLMLNodePtr key = node->childAt(i);
        // A style has a few keys: their handles stay off the heap.
        absl::InlinedVector<KLMLNodePtr, 8> rest;
        rest.reserve(static_cast<std::size_t>(count - i - 1));
        for (int j = i + 1; j < count; ++j)
            if (const KLMLNodePtr& next = node->childAt(j); !next->isNull()) rest.push_back(next);
        apply(found, key);
        for (const KLMLNodePtr& next : rest)
            if (const auto nextFound = find(*next)) apply(nextFound, next);
        return;
    }
}

} // namespace uistyle

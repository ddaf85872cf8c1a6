#pragma once

#include "framework/klml/klmlchildlist.h"

// Storage of documents that went, kept for the next parse (see klmlnode.cpp).
namespace klml {

// An empty list with the capacity of the longest one kept, if any.
KLMLChildList takeSpareChildren();
void giveSpareChildren(KLMLChildList list);

} // namespace klml

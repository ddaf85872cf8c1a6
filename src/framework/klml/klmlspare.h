#pragma once

#include "framework/klml/declarations.h"

// Storage of documents that went, kept for the next parse (see klmlnode.cpp).
namespace klml {

// An empty list with the capacity of the longest one kept, if any.
KLMLNodeList takeSpareChildren();
void giveSpareChildren(KLMLNodeList list);

} // namespace klml

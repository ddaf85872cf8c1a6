#pragma once

#include <string>

#include "framework/klml/declarations.h"

// Storage of documents that went, kept for the next parse (see klmlnode.cpp).
namespace klml {

// An empty list with the capacity of the longest one kept, if any.
KLMLNodeList takeSpareChildren();
void giveSpareChildren(KLMLNodeList list);
// An empty string with the capacity of the largest text kept, if any.
std::string takeSpareText();
void giveSpareText(std::string text);

} // namespace klml

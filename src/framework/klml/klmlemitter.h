#pragma once

#include <string>

#include "framework/klml/declarations.h"

// Writes a tree as KLML text that reads back to the same tree. A depth below 0
// writes only the children (a document's own tag and value are never written).
class KLMLEmitter
{
public:
    static std::string emitNode(KLMLNode& node, int depth);
};

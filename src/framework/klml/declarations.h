#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class KLMLNode;
class KLMLDocument;
class KLMLParser;
class KLMLEmitter;
class KLMLException;

using KLMLNodePtr = std::shared_ptr<KLMLNode>;
using KLMLDocumentPtr = std::shared_ptr<KLMLDocument>;
using KLMLNodeList = std::vector<KLMLNodePtr>;

// A variable scope while a document is read, and a document's global table.
using KLMLVariables = std::unordered_map<std::string, std::string>;

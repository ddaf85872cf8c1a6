#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/klml/declarations.h"

// Reads one KLML document from a stream into the tree; a syntax error throws
// KLMLException with the document's source and the current line.
class KLMLParser
{
public:
    KLMLParser(const KLMLDocumentPtr& document, std::istream& in, const KLMLVariables& variables);

    void parse();

private:
    bool readLine(std::string& line);
    void unreadLine(std::string line);
    int lineDepth(std::string_view line, bool inBlock);
    void handleLine(const std::string& line);
    void parseNode(std::string_view line);
    std::string readBlock(std::string_view indicator);
    [[noreturn]] void fail(std::string_view error);

    int m_currentDepth{0};
    int m_currentLine{0};
    KLMLDocumentPtr m_document;
    KLMLNodePtr m_previousNode;

    // One frame per open level, the current parent last. A line can only climb
    // back along this chain, so it stands in for a node-to-parent map, and a
    // node gains children only while its frame is open.
    struct ParentFrame
    {
        KLMLNodePtr node;
        // Built once a parent has many children: per tag, whether a unique child
        // holds it. A tag it does not know, or one held only by plain children
        // when the new node is plain too, is appended without a scan.
        std::unique_ptr<std::unordered_map<std::string, bool>> uniqueByTag;
    };
    static constexpr std::size_t IndexedChildren = 32;
    void addToCurrentParent(const KLMLNodePtr& node);
    std::vector<ParentFrame> m_parentOf;
    std::istream& m_in;
    const KLMLVariables& m_variables;
    // A block ends at the first line that is not its own; that line is handed back here.
    std::optional<std::string> m_pendingLine;
};

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/klml/declarations.h"

class KLMLNodeArena;
class KLMLString;

// Reads one KLML document from text into the tree; a syntax error throws
// KLMLException with the document's source and the current line. Lines are
// views into the text, which must outlive the parse.
class KLMLParser
{
public:
    KLMLParser(const KLMLDocumentPtr& document, std::string_view text, const KLMLVariables& variables);
    ~KLMLParser();
    KLMLParser(const KLMLParser&) = delete;
    KLMLParser& operator=(const KLMLParser&) = delete;

    void parse();

private:
    // The inline steps are defined in klmlparser.cpp, their only user, inside the parse loop.
    inline bool readLine(std::string_view& line);
    void unreadLine();
    inline int lineDepth(std::string_view line, bool inBlock);
    inline void handleLine(std::string_view line);
    inline void parseNode(std::string_view line);
    std::string readBlock(std::string_view indicator);
    [[noreturn]] void fail(std::string_view error);

    int m_currentDepth{0};
    int m_currentLine{0};
    KLMLDocumentPtr m_document;
    // The tree holds every node the parser points at: the last node added stays
    // in its parent, and a frame's node gains no sibling while the frame is open.
    KLMLNode* m_previousNode{nullptr};

    // The open levels' parents, the current one last. A line can only climb back
    // along this chain, so it stands in for a node-to-parent map.
    inline void addToCurrentParent(KLMLNodePtr node, std::optional<uint32_t> hash);
    // A node the parse made grows its children's storage in the arena.
    inline void makeRoom(KLMLNode& node);
    // Text longer than a string holds inline goes into the arena too.
    inline void setText(KLMLString& string, std::string_view text);
    inline void noteVariables(KLMLNode& node);
    // The open frames' parents have a variable below them.
    inline void markFrames();
    std::vector<KLMLNode*> m_parentOf;
    const std::string_view m_text;
    // Where the next line starts; past the end once the last line is read. The
    // text after its last line feed is a line of its own, even when empty.
    std::size_t m_next{0};
    std::size_t m_lineStart{0};
    // Short text starting before this offset has a string's size of the text from its start on.
    const std::size_t m_shortTextEnd;
    const KLMLVariables& m_variables;
    KLMLNodeArena* m_arena;
};

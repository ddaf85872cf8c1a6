#include "framework/klml/klmlparser.h"

#include "framework/klml/klmldocument.h"
#include "framework/klml/klmltext.h"

KLMLParser::KLMLParser(const KLMLDocumentPtr& document, std::istream& in, const KLMLVariables& variables)
    : m_document(document), m_in(in), m_variables(variables)
{
    m_parentOf.push_back({document, nullptr});
}

void KLMLParser::parse()
{
    if (!m_in.good()) throw KLMLException(m_document, "cannot read from input stream", -1);

    std::string line;
    while (readLine(line)) handleLine(line);

    KLMLNode::processVariables(m_document, m_variables, m_document);
}

// The read that hits the end of the stream still counts as a (last, empty) line;
// a failing stream ends the document instead of repeating empty reads.
bool KLMLParser::readLine(std::string& line)
{
    if (m_pendingLine) {
        line = std::move(*m_pendingLine);
        m_pendingLine.reset();
        ++m_currentLine;
        return true;
    }
    if (!m_in.good()) return false;
    std::getline(m_in, line);
    ++m_currentLine;
    return true;
}

void KLMLParser::unreadLine(std::string line)
{
    m_pendingLine = std::move(line);
    --m_currentLine;
}

void KLMLParser::fail(std::string_view error)
{
    throw KLMLException(m_document, error, m_currentLine);
}

int KLMLParser::lineDepth(std::string_view line, bool inBlock)
{
    if (klml::trimmed(line).empty()) return 0;

    const std::size_t spaces = std::min(line.find_first_not_of(' '), line.size());
    const int depth = static_cast<int>(spaces / 2);
    if (!inBlock || depth <= m_currentDepth) {
        if (spaces < line.size() && line[spaces] == '\t') fail("indentation with tabs are not allowed");
        if (spaces % 2 != 0) fail("must indent every 2 spaces");
    }
    return depth;
}

void KLMLParser::handleLine(const std::string& line)
{
    const int depth = lineDepth(line, false);

    const std::string_view text = klml::trimmed(line);
    if (text.empty() || text.starts_with("//") || text.starts_with('#')) return;

    if (depth == m_currentDepth + 1) {
        m_parentOf.push_back({m_previousNode, nullptr});
    } else if (depth < m_currentDepth) {
        for (int i = depth; i < m_currentDepth && m_parentOf.size() > 1; ++i) m_parentOf.pop_back();
    } else if (depth != m_currentDepth) {
        fail("invalid indentation depth, are you indenting correctly?");
    }

    m_currentDepth = depth;
    parseNode(text);
}

void KLMLParser::parseNode(std::string_view line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);

    std::size_t separator = std::string_view::npos;
    bool urlTag = false;
    const bool isUrl =
        (line.starts_with("http://") && line.size() >= 7) || (line.starts_with("https://") && line.size() >= 8);
    if (isUrl) {
        if (line.ends_with(':')) {
            urlTag = true;
        } else {
            const std::size_t schemeEnd = line.find("://") + 3;
            separator = line.find(": ", schemeEnd);
            if (separator == std::string_view::npos) separator = line.find(":\t", schemeEnd);
        }
    } else {
        separator = line.find(':');
    }
    const bool hasSeparator = separator != std::string_view::npos;

    std::string_view tag;
    std::string_view value;
    if (urlTag) {
        tag = line.substr(0, line.size() - 1);
    } else if (line.starts_with('-')) {
        value = line.substr(1);
    } else if (!hasSeparator) {
        tag = line;
    } else {
        tag = line.substr(0, separator);
        value = line.substr(separator + 1);
    }
    tag = klml::trimmed(tag);
    value = klml::trimmed(value);

    auto node = KLMLNode::create();
    node->setTag(std::string(tag));
    node->setUnique(hasSeparator || urlTag);
    node->setFromLocalFile(m_document->isFromLocalFile());
    std::string source = m_document->source();
    source += ':';
    source += std::to_string(m_currentLine);
    node->setSource(std::move(source));

    // Checked before a block is read, so the error names the node's own line.
    if (!m_parentOf.back().node) fail(fmt::format("orphaned node detected (indentation error?): '{}'", tag));

    if (value == "|" || value == "|-" || value == "|+") {
        // A block is a plain scalar: its text is never read as "~" or an inline list.
        node->setValue(readBlock(value));
    } else if (value == "~") {
        node->setNull(true);
    } else if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
        std::string_view items = value.substr(1, value.size() - 2);
        while (!items.empty()) {
            const std::size_t comma = std::min(items.find(','), items.size());
            const std::string_view piece = items.substr(0, comma);
            if (!piece.empty()) node->writeIn(std::string(klml::trimmed(piece)));
            items.remove_prefix(std::min(comma + 1, items.size()));
        }
    } else {
        node->setValue(std::string(value));
    }

    addToCurrentParent(node);
    m_previousNode = node;
}

// The same result as addChild, without its scan over the siblings in the common cases.
void KLMLParser::addToCurrentParent(const KLMLNodePtr& node)
{
    ParentFrame& frame = m_parentOf.back();
    KLMLNode& parent = *frame.node;
    if (!frame.uniqueByTag && parent.m_children.size() >= IndexedChildren) {
        frame.uniqueByTag = std::make_unique<std::unordered_map<std::string, bool>>();
        for (const auto& child : parent.m_children)
            if (!child->tag().empty()) (*frame.uniqueByTag)[child->tag()] |= child->isUnique();
    }
    if (!frame.uniqueByTag || node->tag().empty()) {
        parent.addChild(node);
        return;
    }

    const auto [entry, added] = frame.uniqueByTag->try_emplace(node->tag(), node->isUnique());
    if (added || (!entry->second && !node->isUnique())) {
        parent.m_children.push_back(node);
        return;
    }
    parent.addChild(node);
    entry->second = true;
}

std::string KLMLParser::readBlock(std::string_view indicator)
{
    const int depth = m_currentDepth;
    const std::size_t indent = 2 * static_cast<std::size_t>(depth + 1);
    std::string text;
    std::string line;
    while (readLine(line)) {
        if (lineDepth(line, true) > depth) {
            text.append(line, indent);
        } else if (!klml::trimmed(line).empty()) {
            unreadLine(std::move(line));
            break;
        }
        text += '\n';
    }

    if (indicator != "|+") {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        if (indicator == "|") text += '\n';
    }
    return text;
}

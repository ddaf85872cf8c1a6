#include "framework/klml/klmlparser.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <iterator>

#include "framework/klml/klmlarena.h"
#include "framework/klml/klmldocument.h"
#include "framework/klml/klmlspare.h"
#include "framework/klml/klmltext.h"

KLMLParser::KLMLParser(const KLMLDocumentPtr& document, std::string_view text, const KLMLVariables& variables)
    : m_document(document), m_text(text),
      m_shortTextEnd(text.size() >= sizeof(KLMLString) ? text.size() - sizeof(KLMLString) + 1 : 0),
      m_variables(variables)
{
    m_parentOf.push_back(document.get());
    // A document's own list is the one that grows long, as in a settings file.
    if (document->m_children.capacity() == 0) document->m_children = klml::takeSpareChildren();
    // Nodes take about sixteen times the bytes of their text.
    m_arena = KLMLNodeArena::create(std::clamp<std::size_t>(text.size() * 4, 4096, KLMLSpareChunks::ChunkBytes),
                                    document->m_sourceFile);
}

KLMLParser::~KLMLParser()
{
    m_arena->releaseReserve();
}

void KLMLParser::parse()
{
    std::string_view line;
    while (readLine(line)) handleLine(line);
    for (KLMLNode* parent : m_parentOf)
        if (parent) parent->settleChildren();

    // A short document does not keep a long list's storage for as long as it lives.
    KLMLChildList& children = m_document->m_children;
    if (children.size() * 4 < children.capacity() && children.capacity() > 64) {
        KLMLChildList fitted;
        fitted.reserve(children.size());
        for (KLMLNodePtr& child : children) fitted.push_back(std::move(child));
        children.swap(fitted);
        klml::giveSpareChildren(std::move(fitted));
    }

    KLMLNode::processVariables(m_document, m_variables, m_document, true);
}

namespace {

// The first `c` from `from` on before `end`, or `end`. Lines and tags are short: sixteen bytes a
// step inline cost less than a call that sets up for long texts. Whole steps are read up to
// `readable`, which may lie past `end`.
[[gnu::always_inline]] inline const char* findByte(const char* from, const char* end, const char* readable, char c)
{
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (; from < end && readable - from >= 16; from += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted))) {
            const char* const at = from + __builtin_ctz(static_cast<unsigned>(found));
            return at < end ? at : end;
        }
    }
    if (from >= end) return end;
#endif
    const void* const found = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char*>(found) : end;
}

// How many spaces the line starts with, sixteen bytes a step as far as `readable` allows.
[[gnu::always_inline]] inline std::size_t leadingSpaces(std::string_view line, const char* readable)
{
    std::size_t spaces = 0;
    if (line.empty() || line.front() != ' ') return 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    for (; spaces < line.size() && readable - (line.data() + spaces) >= 16; spaces += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + spaces));
        const auto others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, space))) & 0xffffu;
        if (others) return std::min(spaces + static_cast<std::size_t>(__builtin_ctz(others)), line.size());
    }
    if (spaces >= line.size()) return line.size();
#endif
    while (spaces < line.size() && line[spaces] == ' ') ++spaces;
    return spaces;
}

} // namespace

// The steps of a line are inlined into the loop: a line takes a few hundred instructions, and
// their calls were a good part of them.
[[gnu::always_inline]] inline bool KLMLParser::readLine(std::string_view& line)
{
    if (m_next > m_text.size()) return false;
    m_lineStart = m_next;
    const char* const start = m_text.data() + m_next;
    const char* const textEnd = m_text.data() + m_text.size();
    const char* const feed = findByte(start, textEnd, textEnd, '\n');
    line = std::string_view(start, static_cast<std::size_t>(feed - start));
    m_next = static_cast<std::size_t>(feed - m_text.data()) + 1;
    ++m_currentLine;
    return true;
}

void KLMLParser::unreadLine()
{
    m_next = m_lineStart;
    --m_currentLine;
}

void KLMLParser::fail(std::string_view error)
{
    throw KLMLException(m_document, error, m_currentLine);
}

[[gnu::always_inline]] inline int KLMLParser::lineDepth(std::string_view line, bool inBlock)
{
    const std::size_t spaces = leadingSpaces(line, m_text.data() + m_text.size());
    // A blank line is not checked; only white space after the spaces needs the rest read.
    if (spaces == line.size() || (klml::isSpace(line[spaces]) && klml::trimmed(line.substr(spaces)).empty())) return 0;

    const int depth = static_cast<int>(spaces / 2);
    if (!inBlock || depth <= m_currentDepth) {
        if (spaces < line.size() && line[spaces] == '\t') fail("indentation with tabs are not allowed");
        if (spaces % 2 != 0) fail("must indent every 2 spaces");
    }
    return depth;
}

[[gnu::always_inline]] inline void KLMLParser::handleLine(std::string_view line)
{
    const int depth = lineDepth(line, false);

    // The spaces before the depth were counted; any others are white space of a blank line.
    line.remove_prefix(2 * static_cast<std::size_t>(depth));
    // A line that is not blank starts with what follows the spaces counted.
    const std::string_view text =
        line.empty() || klml::isSpace(line.front()) ? klml::trimmed(line) : klml::trimmedBack(line);
    if (text.empty() || text.starts_with("//") || text.starts_with('#')) return;

    if (depth == m_currentDepth + 1) {
        m_parentOf.push_back(m_previousNode);
    } else if (depth < m_currentDepth) {
        for (int i = depth; i < m_currentDepth && m_parentOf.size() > 1; ++i) {
            if (KLMLNode* const parent = m_parentOf.back()) parent->settleChildren();
            m_parentOf.pop_back();
        }
    } else if (depth != m_currentDepth) {
        fail("invalid indentation depth, are you indenting correctly?");
    }

    m_currentDepth = depth;
    parseNode(text);
}

// The line comes trimmed.
[[gnu::always_inline]] inline void KLMLParser::parseNode(std::string_view line)
{
    std::size_t separator = std::string_view::npos;
    bool urlTag = false;
    if (klml::startsLikeUrl(line)) {
        if (line.ends_with(':')) {
            urlTag = true;
        } else {
            const std::size_t schemeEnd = line.find("://") + 3;
            separator = line.find(": ", schemeEnd);
            if (separator == std::string_view::npos) separator = line.find(":\t", schemeEnd);
        }
    } else {
        const char* const colon =
            findByte(line.data(), line.data() + line.size(), m_text.data() + m_text.size(), ':');
        if (colon != line.data() + line.size()) separator = static_cast<std::size_t>(colon - line.data());
    }
    const bool hasSeparator = separator != std::string_view::npos;

    // The line is trimmed: each part needs trimming only where it was cut.
    std::string_view tag;
    std::string_view value;
    if (urlTag) {
        tag = klml::trimmedBack(line.substr(0, line.size() - 1));
    } else if (line.starts_with('-')) {
        value = klml::trimmedFront(line.substr(1));
    } else if (!hasSeparator) {
        tag = line;
    } else {
        tag = klml::trimmedBack(line.substr(0, separator));
        value = klml::trimmedFront(line.substr(separator + 1));
    }
    KLMLNode* const parent = m_parentOf.back();
    std::optional<uint32_t> hash;
    if (parent && parent->indexesChildren() && !tag.empty()) hash = KLMLNode::hashTag(tag);

    const int nodeLine = m_currentLine;
    std::string block;
    if (value == "|" || value == "|-" || value == "|+") {
        block = readBlock(value);
        value = block;
    }

    if (!parent) fail(fmt::format("orphaned node detected (indentation error?): '{}'", tag));

    auto node = KLMLNode::create(m_arena);
    setText(node->m_tag, tag);
    node->m_unique = hasSeparator || urlTag;
    node->m_fromLocalFile = m_document->isFromLocalFile();
    node->m_sourceLine = nodeLine;

    if (value == "~") {
        node->m_null = true;
    } else if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
        std::string_view items = value.substr(1, value.size() - 2);
        while (!items.empty()) {
            const std::size_t comma = std::min(items.find(','), items.size());
            const std::string_view piece = items.substr(0, comma);
            items.remove_prefix(std::min(comma + 1, items.size()));
            if (piece.empty()) continue;
            // What writeIn adds, from the arena: an untagged item without a source.
            auto item = KLMLNode::create(m_arena);
            item->m_sourceFile = nullptr;
            setText(item->m_value, klml::trimmed(piece));
            makeRoom(*node);
            node->appendChild(std::move(item));
        }
    } else {
        setText(node->m_value, value);
    }

    m_previousNode = node.get();
    // Only a node with children can take another's text and children as it is added: the
    // others are told from the text just read. A null node's value is empty, and "~" holds no
    // reference either.
    const bool listed = !node->m_children.empty();
    addToCurrentParent(std::move(node), hash);
    if (listed)
        noteVariables(*m_previousNode);
    else if (tag.starts_with('&') || klml::startsTrimmedWith(value, '$'))
        markFrames();
}

// A definition or a reference needs its parent walked. A node with children
// here holds list items and, after a repeat, copies of the earlier node's
// subtree: it is walked itself when any of them needs it.
[[gnu::always_inline]] inline void KLMLParser::noteVariables(KLMLNode& node)
{
    const auto needsWalk = [](const KLMLNodePtr& child) {
        return child->m_variablesBelow || child->m_tag.view().starts_with('&') ||
               klml::startsTrimmedWith(child->m_value.view(), '$');
    };
    if (std::any_of(node.m_children.begin(), node.m_children.end(), needsWalk)) node.m_variablesBelow = true;
    if (node.m_variablesBelow || node.m_tag.view().starts_with('&') || klml::startsTrimmedWith(node.m_value.view(), '$'))
        markFrames();
}

[[gnu::always_inline]] inline void KLMLParser::markFrames()
{
    // A marked frame's ancestors were marked with it.
    for (auto frame = m_parentOf.rbegin(); frame != m_parentOf.rend() && !(*frame)->m_variablesBelow; ++frame)
        (*frame)->m_variablesBelow = true;
}

[[gnu::always_inline]] inline void KLMLParser::addToCurrentParent(KLMLNodePtr node, std::optional<uint32_t> hash)
{
    KLMLNode& parent = *m_parentOf.back();
    // The document's list is the caller's to keep, after the parse: it stays on the heap.
    if (&parent != m_document.get()) makeRoom(parent);
    parent.takeParsedChild(std::move(node), hash);
}

[[gnu::always_inline]] inline void KLMLParser::setText(KLMLString& string, std::string_view text)
{
    if (text.size() <= KLMLString::InlineCapacity) {
        // A new node's string holds nothing to keep or free; text within the document is
        // copied in one move of the string's size when that much of the document follows it.
        // Text elsewhere, as a block's, gives an offset past the document's size.
        const std::size_t offset =
            reinterpret_cast<std::uintptr_t>(text.data()) - reinterpret_cast<std::uintptr_t>(m_text.data());
        if (offset < m_shortTextEnd)
            string.setShortFrom(text.data(), text.size());
        else
            string.assign(text);
        return;
    }
    auto* const storage = static_cast<char*>(m_arena->allocateStorage(text.size(), 1));
    std::memcpy(storage, text.data(), text.size());
    string.borrow(storage, text.size());
}

[[gnu::always_inline]] inline void KLMLParser::makeRoom(KLMLNode& node)
{
    KLMLChildList& children = node.m_children;
    const std::size_t capacity = children.grown();
    // A long list grows on the heap, which takes back the storage it outgrows.
    if (!children.full() || capacity > 64) return;
    children.borrow(m_arena->allocateStorage(capacity * sizeof(KLMLNodePtr), alignof(KLMLNodePtr)), capacity);
}

std::string KLMLParser::readBlock(std::string_view indicator)
{
    const int depth = m_currentDepth;
    const std::size_t indent = 2 * static_cast<std::size_t>(depth + 1);
    std::string text;
    std::string_view line;
    while (readLine(line)) {
        if (lineDepth(line, true) > depth) {
            text += line.substr(indent);
        } else if (!klml::trimmed(line).empty()) {
            unreadLine();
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

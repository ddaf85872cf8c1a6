/*
 * Turns HTML text into a tree of HtmlNode objects in one forward pass, recovering from malformed
 * markup instead of reporting errors. HtmlParser keeps a read position and a stack of open
 * elements: each step consumes one text run, comment, doctype or tag, and new nodes are attached
 * to the element on top of the stack. Start tags first close what they implicitly end, then read
 * their attributes; end tags cut the stack back. Script and style elements met inside another
 * element are set aside and moved to the front of the document once the text is used up. Entity
 * decoding, attribute reading and implicit closing are free functions that also work without a
 * parser.
 */
#include "framework/html/htmlparser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include <utf8.h>

namespace {

// Elements without content: handleStartTag attaches them but does not open them, so following
// nodes become their siblings.
constexpr std::array<std::string_view, 13> voidElements{"area",  "base", "br",   "col",    "embed", "hr", "img",
                                                        "input", "link", "meta", "source", "track", "wbr"};
// Start tags that end an open "p"; consulted by closes().
constexpr std::array<std::string_view, 29> paragraphClosers{
    "address", "article", "aside", "blockquote", "div",   "dl",     "fieldset", "footer",     "form", "h1",
    "h2",      "h3",      "h4",    "h5",         "h6",    "header", "hgroup",   "hr",         "main", "nav",
    "ol",      "p",       "pre",   "section",    "table", "ul",     "figure",   "figcaption", "menu"};
// Text directly inside these goes into the element's own text field rather than into child nodes,
// and "{{" is not looked for there.
constexpr std::array<std::string_view, 5> rawTextElements{"script", "style", "title", "textarea", "option"};
// Upper bound on how many elements a single start tag may close implicitly.
constexpr int kMaxAutoClosePops = 32;

template <std::size_t N> bool contains(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isWhitespace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isTagNameChar(char c)
{
    return isAsciiAlnum(c) || c == '-' || c == ':' || c == '_';
}
bool isAttributeNameChar(char c)
{
    switch (c) {
    case '#':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case ':':
    case '@':
    case '[':
    case ']':
    case '_':
        return true;
    default:
        return isAsciiAlnum(c);
    }
}

// 99 is above both bases in use (10 and 16), so a "digitValue(c) < base" test also rejects bytes
// that are not digits.
int digitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// Reads a number the way strtol does (leading space, a sign, "0x" in base 16,
// stops at the first unsuitable byte); answers 0 for no digits or a value out
// of the code point range, which every caller treats as a failure.
int64_t readCodePoint(std::string_view digits, int base)
{
    std::size_t i = 0;
    while (i < digits.size() && (isWhitespace(digits[i]) || digits[i] == '\v')) ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    // The prefix is skipped only if a hex digit follows it; otherwise the "0" is read as the
    // number and the "x" ends it.
    if (base == 16 && i + 2 < digits.size() && digits[i] == '0' && (digits[i + 1] == 'x' || digits[i + 1] == 'X') &&
        digitValue(digits[i + 2]) < 16)
        i += 2;
    int64_t value = 0;
    bool any = false;
    for (; i < digits.size() && digitValue(digits[i]) < base; ++i) {
        any = true;
        value = value * base + digitValue(digits[i]);
        // Checked after each digit, so value stays small and the multiplication cannot overflow
        // however long the digit string is.
        if (value > 0x10FFFF) return 0;
    }
    if (!any || negative) return 0;
    return value;
}

// Takes the name without "&" and ";" and appends its character to out. On false, out is unchanged,
// which lets the caller emit the "&" literally. The named forms are case-sensitive. "nbsp" appends
// the single byte 0xA0, while "#160" goes through the UTF-8 encoder and appends two bytes, 0xC2
// 0xA0.
bool decodeReference(std::string_view name, std::string& out)
{
    if (name == "amp") return out += '&', true;
    if (name == "lt") return out += '<', true;
    if (name == "gt") return out += '>', true;
    if (name == "quot") return out += '"', true;
    if (name == "apos") return out += '\'', true;
    // Fonts draw byte by byte: 0xA0 is their no-break space glyph.
    if (name == "nbsp") return out += '\xA0', true;
    if (name.size() < 2 || name[0] != '#') return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    // "#x41" passes "41" in base 16 and "#65" passes "65" in base 10; both give 65, the letter A.
    const int64_t codePoint = hex ? readCodePoint(name.substr(2), 16) : readCodePoint(name.substr(1), 10);
    if (codePoint < 1 || codePoint > 0x10FFFF) return false;
    // Unchecked: a surrogate is encoded like any other value.
    utf8::unchecked::append(static_cast<uint32_t>(codePoint), std::back_inserter(out));
    return true;
}

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix)
{
    // The size test must come first, because substr throws when at lies beyond the end.
    return text.size() >= at && text.substr(at).starts_with(prefix);
}

} // namespace

// Single pass: decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<". A
// reference that cannot be decoded keeps its "&", and the bytes after it are then handled as
// ordinary input.
std::string decodeHtmlEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // The next ";" is found once per stretch, not once per "&".
    std::size_t semicolon = 0;
    bool searched = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '&' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        // Searches again only once i has passed the remembered semicolon. If none was found, npos
        // is kept for the rest of the text, so a long run of "&" does not rescan the tail each
        // time.
        if (!searched || (semicolon != std::string_view::npos && semicolon <= i)) {
            semicolon = text.find(';', i + 1);
            searched = true;
        }
        // In "a&amp;b", i is 1 and semicolon is 5, so the name is the 3 bytes from 2. The "> i +
        // 1" test rules out the empty name in "&;".
        if (semicolon != std::string_view::npos && semicolon > i + 1 &&
            decodeReference(text.substr(i + 1, semicolon - i - 1), out)) {
            // Leaves i on the semicolon; the loop's increment then steps past it.
            i = semicolon;
            continue;
        }
        out += '&';
    }
    return out;
}

// Reads attributes from position until ">", "/>" or the end of text, and leaves position on that
// terminator for the caller to consume. Adds to attributes and classes without clearing them
// first.
void parseHtmlAttributes(OrderedMap<std::string>& attributes, std::vector<std::string>& classes, std::string_view text,
                         std::size_t& position)
{
    // An alias, so each advance below is already visible to the caller.
    std::size_t& p = position;
    for (;;) {
        while (p < text.size() && isWhitespace(text[p])) ++p;
        if (p >= text.size() || text[p] == '>' || (text[p] == '/' && p + 1 < text.size() && text[p + 1] == '>')) return;
        const std::size_t nameStart = p;
        while (p < text.size() && isAttributeNameChar(text[p])) ++p;
        if (p == nameStart) {
            // A byte that can start neither a name nor a terminator, such as a lone "/" or a stray
            // quote, is skipped. Without this step the loop would not advance.
            ++p;
            continue;
        }
        std::string name(text.substr(nameStart, p - nameStart));
        asciiLower(name);
        while (p < text.size() && isWhitespace(text[p])) ++p;
        // Stays empty when no "=" follows, so a bare "disabled" is stored with an empty value.
        std::string_view raw;
        if (p < text.size() && text[p] == '=') {
            ++p;
            while (p < text.size() && isWhitespace(text[p])) ++p;
            if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
                const char quote = text[p++];
                // With no closing quote, find gives npos and min turns it into the text size: the
                // value then takes the rest of the text.
                const std::size_t end = std::min(text.find(quote, p), text.size());
                raw = text.substr(p, end - p);
                p = end < text.size() ? end + 1 : end;
            } else {
                // An unquoted value also ends at "/", so "class=x/>" yields "x" and leaves "/>" to
                // be recognised as the terminator.
                const std::size_t start = p;
                while (p < text.size() && !isWhitespace(text[p]) && text[p] != '>' && text[p] != '/') ++p;
                raw = text.substr(start, p - start);
            }
        }
        std::string value = decodeHtmlEntities(raw);
        // The list is split from the decoded value, and before the value is moved into the map
        // below.
        if (name == "class") {
            std::size_t i = 0;
            while (i < value.size()) {
                while (i < value.size() && isWhitespace(value[i])) ++i;
                const std::size_t start = i;
                while (i < value.size() && !isWhitespace(value[i])) ++i;
                if (i > start) classes.emplace_back(value.substr(start, i - start));
            }
        }
        // A repeated name is assigned again, so the later value stands.
        attributes[name] = std::move(value);
    }
}

namespace {

// Tells whether a start tag named tag implicitly ends an open element named open. It looks at one
// element only; autoCloseElements repeats it down the stack.
bool closes(std::string_view open, std::string_view tag)
{
    if (open == "p") return contains(paragraphClosers, tag);
    if (open == "li") return tag == "li";
    if (open == "dt" || open == "dd") return tag == "dt" || tag == "dd";
    if (open == "tr") return tag == "tr" || tag == "tbody" || tag == "thead" || tag == "tfoot";
    if (open == "th" || open == "td") return tag == "th" || tag == "td";
    if (open == "option") return tag == "option" || tag == "optgroup";
    if (open == "optgroup") return tag == "optgroup";
    return false;
}

} // namespace

// Pops from the top until an element is not ended by tag. With root, select, optgroup, option
// open, a new "optgroup" pops option and then optgroup, and stops at select. The bottom entry is
// not popped, so callers can still use back() afterwards.
void autoCloseElements(std::string_view tag, std::vector<HtmlNodePtr>& openElements)
{
    for (int pops = 0; pops < kMaxAutoClosePops && openElements.size() > 1; ++pops) {
        const HtmlNodePtr& top = openElements.back();
        if (top->type != HtmlNodeType::Element || !closes(top->tag, tag)) return;
        openElements.pop_back();
    }
}

// Holds the state of one parse and is meant for a single run: a second one would hoist the
// deferred elements again. The text is only viewed, so it must outlive the parser.
class HtmlParser
{
public:
    HtmlParser(std::string_view text, HtmlIndexing indexing)
        : m_text(text), m_document(HtmlNode::create(HtmlNodeType::Element, "root"))
    {
        m_open.reserve(8);
        m_open.push_back(m_document);
        // Has to be set before any node is attached, since appendToOpenElement and hoistToRoot
        // read it to decide whether to index at once.
        m_document->m_indexPending = indexing == HtmlIndexing::OnFirstQuery;
    }

    // What a leading "<html>" does: nothing is open to close, and the tag has no attributes.
    void openHtmlElement()
    {
        HtmlNodePtr element = HtmlNode::create(HtmlNodeType::Element, "html");
        appendToOpenElement(element);
        m_open.push_back(std::move(element));
    }

    HtmlNodePtr run(HtmlParseReport* report)
    {
        while (m_pos < m_text.size() && step()) {
        }
        // Each hoist inserts at the front, so going backwards keeps source order: with a and b
        // deferred, b goes in first and a lands before it. m_hoisted then records how many leading
        // children came this way.
        for (auto it = m_deferred.rbegin(); it != m_deferred.rend(); ++it) hoistToRoot(*it);
        m_document->m_hoisted = static_cast<uint32_t>(m_deferred.size());
        if (report) report->depthLimitReached = m_depthLimitReached;
        return m_document;
    }

private:
    // One construct at m_pos; false once the rest of the text was consumed.
    bool step()
    {
        const std::string_view text = m_text;
        const std::size_t p = m_pos;
        // A text run extends to the next "<", so an interpolation is only recognised when it lies
        // wholly between two of them.
        if (text[p] != '<') {
            const std::size_t end = std::min(text.find('<', p), text.size());
            handleText(text.substr(p, end - p));
            m_pos = end;
            return true;
        }
        // Must be tested before the "<!" case, which would match a comment too and end it at the
        // first ">".
        if (startsWith(text, p, "<!--")) {
            const std::size_t end = text.find("-->", p + 4);
            const std::size_t bodyEnd = end == std::string_view::npos ? text.size() : end;
            appendToOpenElement(makeNode(HtmlNodeType::Comment, text.substr(p + 4, bodyEnd - p - 4)));
            m_pos = end == std::string_view::npos ? text.size() : end + 3;
            return end != std::string_view::npos;
        }
        if (startsWith(text, p, "<!") && text.size() - p >= 3) {
            const std::size_t end = text.find('>', p + 2);
            const std::size_t bodyEnd = end == std::string_view::npos ? text.size() : end;
            // The stored text excludes the delimiters: "<!DOCTYPE html>" gives "DOCTYPE html".
            appendToOpenElement(makeNode(HtmlNodeType::Doctype, text.substr(p + 2, bodyEnd - p - 2)));
            m_pos = end == std::string_view::npos ? text.size() : end + 1;
            return end != std::string_view::npos;
        }
        if (p + 1 < text.size() && text[p + 1] == '/') {
            handleEndTag();
            return true;
        }
        handleStartTag();
        return true;
    }

    // Advances p past the name. The result is empty when no name character stands at p.
    std::string readTagName(std::size_t& p) const
    {
        const std::size_t start = p;
        while (p < m_text.size() && isTagNameChar(m_text[p])) ++p;
        std::string name(m_text.substr(start, p - start));
        asciiLower(name);
        return name;
    }

    // Closes the nearest open element of that name together with everything opened inside it.
    // Popped nodes stay in the tree through their parent's children.
    void handleEndTag()
    {
        std::size_t p = m_pos + 2;
        const std::string name = readTagName(p);
        const std::size_t close = m_text.find('>', p);
        // The position moves on before the early return, so an end tag with nothing open is still
        // consumed and the main loop progresses.
        m_pos = close == std::string_view::npos ? m_text.size() : close + 1;
        if (m_open.size() == 1) return;
        // The document node at the bottom is never closed, even by "</root>".
        auto match = std::find_if(m_open.rbegin(), std::prev(m_open.rend()), [&name](const HtmlNodePtr& open) {
            return open->type == HtmlNodeType::Element && open->tag == name;
        });
        // For root, div, p and "</div>", rend minus match is 2, so 1 entry is kept. Without a
        // match the formula would give 0 and drop the document, hence the explicit 1: an unmatched
        // end tag closes all open elements down to the document.
        const std::size_t keep = match == std::prev(m_open.rend()) ? 1 : m_open.rend() - match - 1;
        m_open.resize(keep);
    }

    void handleStartTag()
    {
        std::size_t p = m_pos + 1;
        std::string name = readTagName(p);
        // Runs before the element is attached, so a second "li" becomes a sibling of the first
        // rather than its child.
        autoCloseElements(name, m_open);
        HtmlNodePtr element = HtmlNode::create(HtmlNodeType::Element, name);
        while (p < m_text.size() && isWhitespace(m_text[p])) ++p;
        parseHtmlAttributes(element->attributes, element->classes, m_text, p);
        bool selfClosing = false;
        // parseHtmlAttributes stops on "/" only when ">" follows, so this is the end of a
        // self-closing tag.
        if (p < m_text.size() && m_text[p] == '/') {
            selfClosing = true;
            ++p;
        }
        if (p < m_text.size() && m_text[p] == '>') ++p;
        m_pos = p;

        if (selfClosing || contains(voidElements, name)) {
            appendToOpenElement(element);
            return;
        }
        // The body is copied verbatim up to the end tag, with no entity decoding, so "<" and "&"
        // in it stay as written. Without an end tag it takes the rest of the text.
        if (name == "script" || name == "style") {
            const std::string endTag = "</" + name + ">";
            const std::size_t end = m_text.find(endTag, m_pos);
            const std::size_t bodyEnd = end == std::string_view::npos ? m_text.size() : end;
            element->text = std::string(m_text.substr(m_pos, bodyEnd - m_pos));
            m_pos = end == std::string_view::npos ? m_text.size() : end + endTag.size();
            // With only the document open the element keeps its place among the siblings;
            // otherwise it waits in m_deferred for run().
            if (m_open.back() == m_document)
                appendToOpenElement(element);
            else
                m_deferred.push_back(std::move(element));
            return;
        }
        appendToOpenElement(element);
        // The document does not count, hence the minus one. With 256 elements open, the next one
        // is attached but not pushed, so what follows it goes into the current top instead.
        if (m_open.size() - 1 >= kMaxOpenHtmlElements) {
            m_depthLimitReached = true;
            return;
        }
        m_open.push_back(std::move(element));
    }

    // Interpolations are cut from the raw run before its references are
    // decoded, so an encoded brace never becomes one: a text that holds braces
    // (two runs joined across a tag that made no node) is serialised with
    // encoded braces and must stay text when a template is parsed again.
    void handleText(std::string_view run)
    {
        if (run.empty()) return;
        HtmlNode& top = *m_open.back();
        if (top.type == HtmlNodeType::Element && contains(rawTextElements, top.tag)) {
            top.text += decodeHtmlEntities(run);
            return;
        }
        std::size_t p = 0;
        while (p < run.size()) {
            const std::size_t open = run.find("{{", p);
            if (open == std::string_view::npos) {
                appendTextChunk(decodeHtmlEntities(run.substr(p)));
                return;
            }
            if (open > p) appendTextChunk(decodeHtmlEntities(run.substr(p, open - p)));
            const std::size_t close = run.find("}}", open + 2);
            if (close == std::string_view::npos) {
                appendTextChunk(decodeHtmlEntities(run.substr(open)));
                return;
            }
            // Decoding after the cut lets an expression contain escaped characters: "{{ a &lt; b
            // }}" becomes "a < b".
            std::string expression = decodeHtmlEntities(run.substr(open + 2, close - open - 2));
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and count as blank.
            const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
            const auto first = std::find_if_not(expression.begin(), expression.end(), isBlank);
            const auto last = std::find_if_not(expression.rbegin(), expression.rend(), isBlank).base();
            // For an empty or all-blank expression first is not before last, so no node is made
            // and first is not dereferenced.
            if (first < last) {
                HtmlNodePtr node = makeNode(HtmlNodeType::Text, std::string_view(&*first, last - first));
                node->isExpression = true;
                appendToOpenElement(node);
            }
            p = close + 2;
        }
    }

    // Whitespace alone does not create a node: it is added to a directly preceding plain text and
    // otherwise dropped, so line breaks between tags leave no trace. The test sees decoded bytes,
    // and 0xA0 from "&nbsp;" is not whitespace here, so it does make a node.
    void appendTextChunk(std::string piece)
    {
        if (piece.empty()) return;
        HtmlNode& top = *m_open.back();
        const bool blank = std::all_of(piece.begin(), piece.end(), isWhitespace);
        if (blank) {
            if (!top.children.empty() && isPlainText(*top.children.back())) top.children.back()->text += piece;
            return;
        }
        appendToOpenElement(makeNode(HtmlNodeType::Text, piece));
    }

    // Expressions share the Text type, so the flag must be checked too, or neighbouring text would
    // be merged into an expression.
    static bool isPlainText(const HtmlNode& node) { return node.type == HtmlNodeType::Text && !node.isExpression; }

    static HtmlNodePtr makeNode(HtmlNodeType type, std::string_view text)
    {
        HtmlNodePtr node = HtmlNode::create(type);
        node->text = std::string(text);
        return node;
    }

    // Attaches node as the last child of the top element. Plain text following plain text is
    // merged instead, and the passed node stays unattached: with nothing open, "a</b>c" gives one
    // text "ac".
    void appendToOpenElement(const HtmlNodePtr& node)
    {
        const HtmlNodePtr& top = m_open.back();
        if (isPlainText(*node) && !top->children.empty() && isPlainText(*top->children.back())) {
            top->children.back()->text += node->text;
            return;
        }
        // Sibling links are made while back() is still the previous child, so this must precede
        // the push.
        if (!top->children.empty()) {
            node->prevSibling = top->children.back();
            top->children.back()->nextSibling = node;
        }
        node->parent = top;
        top->children.push_back(node);
        node->dropWalkRecords();
        if (node->type == HtmlNodeType::Element && !m_document->m_indexPending)
            m_document->indexElement(*m_document, node);
    }

    void hoistToRoot(const HtmlNodePtr& node)
    {
        auto& children = m_document->children;
        // Here front() is still the old first child; after the insert it would be node itself.
        if (!children.empty()) {
            node->nextSibling = children.front();
            children.front()->prevSibling = node;
        }
        node->parent = m_document;
        children.insert(children.begin(), node);
        node->dropWalkRecords();
        if (!m_document->m_indexPending) m_document->indexElement(*m_document, node);
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    HtmlNodePtr m_document;
    // Entry 0 is the document and stays for the whole parse; back() is the element that receives
    // new nodes.
    std::vector<HtmlNodePtr> m_open; // a vector: a fragment of a few elements allocates it once
    // Script and style elements found inside other elements, in source order, unattached until
    // run() hoists them.
    std::vector<HtmlNodePtr> m_deferred;
    bool m_depthLimitReached = false;
};

HtmlNodePtr parseHtml(std::string_view text, HtmlParseReport* report, HtmlIndexing indexing)
{
    return HtmlParser(text, indexing).run(report);
}

HtmlNodePtr parseHtmlInHtmlElement(std::string_view text, HtmlParseReport* report, HtmlIndexing indexing)
{
    HtmlParser parser(text, indexing);
    // Must come before run(), so that the first node already lands inside the html element.
    parser.openHtmlElement();
    return parser.run(report);
}

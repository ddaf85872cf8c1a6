#include "framework/klml/klmlemitter.h"

#include "framework/klml/klmlnode.h"
#include "framework/klml/klmltext.h"

#include <optional>

namespace {

std::string unescapedQuoted(const std::string& quoted)
{
    auto node = KLMLNode::create();
    node->setValue(quoted);
    return node->value<std::string>();
}

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    out += '"';
    return out;
}

// The string reading runs its escape passes one after another, so a backslash
// followed by "t", "n" or a quote cannot always be written back in quotes.
std::optional<std::string> quotedIfExact(const std::string& text)
{
    std::string out = quoted(text);
    if (unescapedQuoted(out) != text) return std::nullopt;
    return out;
}

// True when the text written bare would read back as something else.
bool changesMeaningBare(const std::string& text, std::string_view raw, std::string_view tag)
{
    // After a URL tag the line would end in a colon and read back as one long tag.
    if (klml::startsLikeUrl(tag) && text.back() == ':') return true;
    if (klml::trimmed(text).size() != text.size()) return true;
    if (text == "~" || text == "|" || text == "|-" || text == "|+") return true;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return true;
    if (text.front() == '"' && text.back() == '"') return true;
    // A bare "$name" is a variable reference on reload; only a value that still
    // is an unresolved reference may stay bare.
    if (text.front() == '$' && !klml::trimmed(raw).starts_with('$')) return true;
    return false;
}

// A block keeps its lines as they are, except that a line of only blanks reads
// back empty, a block holds no children, a kept trailing blank line at the end
// of the file gains one more line feed, and enclosing double quotes are read
// as quotes.
bool blockReadsBack(const std::string& text, bool hasChildren)
{
    if (hasChildren || text.ends_with("\n\n")) return false;
    // Block text between double quotes would lose them to the string reading, and text
    // between brackets would read back as a list.
    if (text.front() == '"' && text.back() == '"') return false;
    if (text.front() == '[' && text.back() == ']') return false;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line(text.data() + start, end - start);
        if (!line.empty() && klml::trimmed(line).empty()) return false;
        start = end + 1;
    }
    return true;
}

void writeBlock(std::string& out, const std::string& text, int depth)
{
    if (text.ends_with("\n\n"))
        out += "|+";
    else if (text.ends_with('\n'))
        out += "|";
    else
        out += "|-";

    const std::string indent(2 * static_cast<std::size_t>(depth + 1), ' ');
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out += '\n';
        out += indent;
        out.append(text, start, end - start);
        start = end + 1;
    }
}

void writeValue(std::string& out, KLMLNode& node, int depth, bool hasChildren)
{
    const std::string text = node.value<std::string>();
    if (text.empty()) return;
    out += ' ';
    if (text.find('\n') != std::string::npos) {
        if (blockReadsBack(text, hasChildren)) {
            writeBlock(out, text, depth);
        } else if (auto inQuotes = quotedIfExact(text)) {
            out += *inQuotes;
        } else {
            writeBlock(out, text, depth);
        }
        return;
    }
    if (changesMeaningBare(text, node.rawValue(), node.tag())) {
        if (auto inQuotes = quotedIfExact(text)) {
            out += *inQuotes;
            return;
        }
    }
    out += text;
}

} // namespace

std::string KLMLEmitter::emitNode(KLMLNode& node, int depth)
{
    std::string out;
    if (depth >= 0) {
        out.append(2 * static_cast<std::size_t>(depth), ' ');
        if (node.tag().empty()) {
            out += '-';
        } else {
            out += node.tag();
            if (!node.rawValue().empty() || node.isUnique() || node.isNull()) out += ':';
        }
        if (node.isNull()) {
            out += " ~";
        } else {
            writeValue(out, node, depth, !node.m_children.empty());
        }
    }

    bool first = true;
    for (const auto& child : node.m_children) {
        if (!first || depth >= 0) out += '\n';
        first = false;
        out += emitNode(*child, depth + 1);
    }
    return out;
}

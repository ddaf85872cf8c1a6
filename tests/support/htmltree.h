/*
 * Gives tests two views of an HtmlNode tree: a one-line text to compare with an expected string,
 * and a list of inconsistencies that is empty when links and indexes agree. The printer walks
 * depth first and reads only the nodes' own content and child lists. The checker first walks the
 * child lists, testing parent and sibling links and gathering the elements, then compares those
 * elements with the document's tag, class and id indexes.
 */
#pragma once

#include <string>
#include <vector>

#include "framework/html/htmlnode.h"

namespace htmltree {

// A compact printed form of a tree: elements as tag(attributes).classes'own
// text'[children], texts quoted, expressions in braces.
inline std::string describe(const HtmlNode& node)
{
    std::string out;
    struct Frame
    {
        const HtmlNode* node;
        std::size_t next;
    };
    // An explicit stack replaces recursion; `next` is the child to visit when the frame is on top
    // again.
    std::vector<Frame> stack{{&node, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const HtmlNode& n = *frame.node;
        if (n.type != HtmlNodeType::Element) {
            if (n.type == HtmlNodeType::Text)
                out += n.isExpression ? "{{" + n.text + "}}" : "\"" + n.text + "\"";
            else if (n.type == HtmlNodeType::Comment)
                out += "<!--" + n.text + "-->";
            else
                out += "<!" + n.text + ">";
            out += ' ';
            stack.pop_back();
            continue;
        }
        // True only on the first visit: an element with children comes back with `next` above 0,
        // and one without is popped in this same pass.
        if (frame.next == 0) {
            out += n.tag.empty() ? "?" : n.tag;
            if (!n.attributes.empty()) {
                out += '(';
                for (const auto& [name, value] : n.attributes) out += name + "=" + value + ";";
                out += ')';
            }
            for (const auto& c : n.classes) out += "." + c;
            if (!n.text.empty()) out += "'" + n.text + "'";
            if (!n.children.empty()) out += "[ ";
        }
        if (frame.next < n.children.size()) {
            // The push may reallocate the stack and leave `frame` dangling, so the index is
            // advanced within the argument and the loop restarts at once.
            stack.push_back({n.children[frame.next++].get(), 0});
            continue;
        }
        // A div of class a holding the text hi ends up as div.a[ "hi" ] once the last space is
        // trimmed.
        out += n.children.empty() ? " " : "] ";
        stack.pop_back();
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Every broken link or index entry of a document, as readable lines.
inline std::vector<std::string> problems(const HtmlNodePtr& document)
{
    std::vector<std::string> found;
    std::vector<HtmlNodePtr> elements;
    std::vector<HtmlNodePtr> pending{document};
    while (!pending.empty()) {
        HtmlNodePtr node = pending.back();
        pending.pop_back();
        for (std::size_t i = 0; i < node->children.size(); ++i) {
            const HtmlNodePtr& child = node->children[i];
            if (child->parent.lock() != node) found.push_back("bad parent under " + node->tag);
            const HtmlNodePtr prev = child->prevSibling.lock();
            const HtmlNodePtr next = child->nextSibling.lock();
            // The first child must have no previous sibling; an expired link locks to null and
            // counts as none.
            if (prev != (i > 0 ? node->children[i - 1] : nullptr))
                found.push_back("bad prevSibling under " + node->tag);
            if (next != (i + 1 < node->children.size() ? node->children[i + 1] : nullptr))
                found.push_back("bad nextSibling under " + node->tag);
            pending.push_back(child);
        }
        if (node != document && node->type == HtmlNodeType::Element) elements.push_back(node);
    }
    const auto count = [](const std::vector<HtmlNodeWeakPtr>& list, const HtmlNodePtr& node) {
        int n = 0;
        for (const auto& entry : list) n += entry.lock() == node;
        return n;
    };
    std::size_t tagEntries = 0;
    // Expired entries are tolerated and left out of the total.
    for (const auto& [tag, list] : document->tagIndex)
        for (const auto& entry : list) tagEntries += entry.lock() != nullptr;
    std::size_t taggedElements = 0;
    for (const auto& element : elements) {
        if (!element->tag.empty() && element->tag != "root") {
            ++taggedElements;
            const auto it = document->tagIndex.find(element->tag);
            if (it == document->tagIndex.end() || count(it->second, element) != 1)
                found.push_back("tag index misses " + element->tag);
        }
        for (const auto& name : element->classes) {
            const auto it = document->classIndex.find(name);
            // A class listed twice on an element must have two index entries for it.
            int expected = 0;
            for (const auto& c : element->classes) expected += c == name;
            if (it == document->classIndex.end() || count(it->second, element) != expected)
                found.push_back("class index misses ." + name);
        }
        const std::string id = element->getAttr("id");
        if (!id.empty() && !document->idIndex.contains(id)) found.push_back("id index misses #" + id);
    }
    // Each tagged element should account for one live entry, so 4 entries for 3 elements reveal a
    // detached or misfiled node.
    if (tagEntries != taggedElements) found.push_back("tag index holds nodes outside the document");
    for (const auto& [id, entry] : document->idIndex) {
        const HtmlNodePtr node = entry.lock();
        if (node && node->getAttr("id") != id) found.push_back("id index entry #" + id + " names another id");
    }
    return found;
}

} // namespace htmltree

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "framework/klml/declarations.h"
#include "framework/klml/klmlchildlist.h"
#include "framework/klml/klmlexception.h"
#include "framework/klml/klmlstring.h"
#include "framework/klml/klmlvaluecast.h"

class KLMLNodeArena;
class KLMLSourceFile;

// Not enable_shared_from_this: its weak count would cost every node of a parse
// two more atomic operations, and nothing needs a node's own pointer.
class KLMLNode
{
public:
    virtual ~KLMLNode();
    KLMLNode(const KLMLNode&) = delete;
    KLMLNode& operator=(const KLMLNode&) = delete;

    static KLMLNodePtr create();

    // Views of the node's own text, valid until it changes.
    KLMLText tag() const { return KLMLText(m_tag.view()); }
    void setTag(std::string_view tag)
    {
        m_tag.assign(tag);
        if (m_adopted) childChanged();
    }
    KLMLText rawValue() const { return KLMLText(m_value.view()); }
    void setValue(std::string_view value) { m_value.assign(value); }
    // "file:line" for a parsed node, the file alone for a document.
    std::string source() const;
    void setSource(std::string source);
    bool isUnique() const { return m_unique; }
    void setUnique(bool unique)
    {
        m_unique = unique;
        if (m_adopted) childChanged();
    }
    bool isNull() const { return m_null; }
    void setNull(bool null) { m_null = null; }
    // Set on nodes parsed from one of the program's own files and kept by
    // clone, copy and merge; only such nodes may carry keys that run Lua.
    bool isFromLocalFile() const { return m_fromLocalFile; }
    void setFromLocalFile(bool fromLocalFile) { m_fromLocalFile = fromLocalFile; }

    // Null children count here; children() and hasChildren() skip them.
    int size() const { return static_cast<int>(m_children.size()); }
    bool hasChildren() const;
    KLMLNodeList children() const;

    KLMLNodePtr get(std::string_view tag) const;
    KLMLNodePtr at(std::string_view tag);
    KLMLNodePtr atIndex(int index);
    // The list's own handle of the child at an index below size(), valid while the list stays
    // as it is: for walks that only read, with no count taken per child.
    const KLMLNodePtr& childAt(int index) const { return m_children[static_cast<std::size_t>(index)]; }

    void addChild(const KLMLNodePtr& node);
    void writeIn(const std::string& text);
    void writeAt(const std::string& tag, const std::string& text);
    void removeChild(const KLMLNodePtr& node);
    void copy(const KLMLNodePtr& other);
    void merge(const KLMLNodePtr& other);
    KLMLNodePtr clone() const;

    template <typename T = std::string> T value();
    template <typename T> T valueAt(std::string_view tag, const T& def);

    virtual std::string emit();

    // With `marked`, only the children the parser marked as defining or
    // referencing variables below them are walked into.
    static void processVariables(const KLMLNodePtr& node, const KLMLVariables& variables,
                                 const KLMLDocumentPtr& document, bool marked = false);

protected:
    KLMLNode();
    // A parsed node, whose source borrows its arena's file.
    explicit KLMLNode(const KLMLSourceFile* borrowedSource);

private:
    friend class KLMLEmitter;
    friend class KLMLParser;

    // A node in the parser's arena; its source borrows the arena's file.
    static KLMLNodePtr create(KLMLNodeArena* arena);
    // addChild for a node handed over, without a count of its own; `hash`, when given, is
    // hashTag's for its tag. Without `combine` the node replaces a sibling as if it had no
    // children.
    void takeChild(KLMLNodePtr node, std::optional<uint32_t> hash = std::nullopt, bool combine = true);
    // For a list indexed by tag, the parser hashes a tag once, as it reads it.
    bool indexesChildren() const { return m_childIndex != nullptr; }
    static uint32_t hashTag(std::string_view tag);
    // The parser's add: a node without children goes to the end of a long list unchecked.
    // settleChildren checks such children against their siblings; the parser calls it once
    // it has left the list, and every other add or removal calls it first.
    void takeParsedChild(KLMLNodePtr node, std::optional<uint32_t> hash);
    void settleChildren();
    // Whether adding a node with this tag and unique flag replaces `child`.
    static inline bool replacedBy(const KLMLNode& child, std::string_view tag, bool unique);

    // Where each tag first sits among the children, for long child lists.
    struct ChildIndex;
    ChildIndex* childIndex();
    [[gnu::always_inline]] void appendChild(KLMLNodePtr node)
    {
        node->m_adopted = true;
        m_children.push_back(std::move(node));
    }
    // A child's tag or unique flag changed: every index may be out of date.
    static void childChanged();
    void shareSource(const KLMLSourceFile* file);
    [[noreturn]] void throwCastError(const std::type_info& type);

    // The fields a parse and its variable walk read of every node come first, together.
    int m_sourceLine{-1};
    // One byte of flags: the line and they fill eight.
    bool m_sourceCounted : 1 {false};
    bool m_unique : 1 {false};
    bool m_null : 1 {false};
    bool m_fromLocalFile : 1 {false};
    // Set by the parser, read by its variable pass; copies carry it with the subtree.
    bool m_variablesBelow : 1 {false};
    // Set once the node is some node's child; from then on its tag and flag changes are noted.
    bool m_adopted : 1 {false};
    KLMLString m_tag;
    KLMLString m_value;
    KLMLChildList m_children;
    // The file is shared by every node of a document, so no node holds a string
    // of its own for it; the line is added when the source is asked for. A node
    // the parser made borrows its arena's reference; any other counts its own.
    const KLMLSourceFile* m_sourceFile{nullptr};
    std::unique_ptr<ChildIndex> m_childIndex;
};

template <> std::string KLMLNode::value<std::string>();
template <> bool KLMLNode::value<bool>();

template <typename T> T KLMLNode::value()
{
    T result{};
    if (!klml::castValue(m_value.view(), result)) throwCastError(typeid(T));
    return result;
}

template <typename T> T KLMLNode::valueAt(std::string_view tag, const T& def)
{
    if (const auto node = get(tag)) return node->value<T>();
    return def;
}

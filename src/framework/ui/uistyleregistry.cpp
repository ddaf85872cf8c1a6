/*
 * Stores the styles by name and builds each one in full when it is declared: a clone of its base
 * with its own keys merged in. A base must therefore be known before the styles that use it, and
 * declaring it again later does not alter them. Importing a file also collects its global
 * variables, which are handed to the parser of the next file, so the order of imports counts.
 */
#include <cctype>
#include <string>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/klml/klmldocument.h"
#include "framework/klml/klmlexception.h"
#include "framework/klml/klmlnode.h"
#include "framework/platform/platform.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"
#include "framework/ui/uimanager.h"

namespace {

// Each character through the C library, as the lookups of the HTML builder expect.
std::string lowerCased(std::string text)
{
    // Passing a negative char to tolower is undefined, hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

void UIManager::clearStyles()
{
    m_styles.clear();
    m_globalVariables.clear();
}

bool UIManager::importStyle(const std::string& file, bool deviceStyles)
{
    const std::string path = g_resources.guessFilePath(file, "klui");
    try {
        const KLMLDocumentPtr document = KLMLDocument::parse(path, m_globalVariables);
        for (const KLMLNodePtr& node : document->children()) {
            const std::string& tag = node->tag();
            if (tag.empty() || tag.front() == '&') continue;
            if (tag.find('<') != std::string::npos) declareStyle(node);
        }
        mergeGlobalVariables(document);
    } catch (const std::exception& e) {
        // Styles declared before the failing node stay registered, but the file's variables are
        // not merged and its variants are not tried.
        g_logger.error("Failed to import UI styles from '{}': {}", path, e.what());
        return false;
    }

    if (deviceStyles) {
        // Variants come after the file itself so their declarations can replace its styles.
        // Passing false stops them from looking for variants of their own, and their failure does
        // not change the result.
        if (const std::string device = g_platform.getDeviceShortName(); !device.empty())
            importStyle(styleVariantPath(file, device), false);
        if (const std::string os = g_platform.getOsShortName(); !os.empty())
            importStyle(styleVariantPath(file, os), false);
    }
    return true;
}

void UIManager::declareStyle(const KLMLNodePtr& styleNode)
{
    const std::vector<std::string> parts = stdext::split(styleNode->tag(), "<");
    if (parts.size() != 2) throw KLMLException(styleNode, "not a valid style declaration");

    std::string name = parts[0];
    std::string base = parts[1];
    stdext::trim(name);
    stdext::trim(base);

    bool unique = false;
    // A leading # marks the style as unique: a later plain declaration of the name is ignored,
    // while another one with # replaces it.
    if (name.starts_with('#')) {
        name.erase(0, 1);
        styleNode->setTag(name);
        styleNode->writeAt("__unique", "true");
        unique = true;
    }

    // The lookup enters the name: a declaration whose base is missing leaves it empty, which
    // then hides the implicit style of a "UI" name. A copy, as the base lookup may rehash.
    const KLMLNodePtr old = m_styles[name];
    if (old && !unique && old->valueAt<bool>("__unique", false)) return;

    // Looked up before the new style is stored, so a style may name its own earlier version as
    // base and extend it.
    const KLMLNodePtr baseStyle = getStyle(base);
    if (!baseStyle) throw stdext::exception("base style '{}', is not defined", base);

    // Cloned so that the merge leaves the base untouched for its other users.
    KLMLNodePtr style = baseStyle->clone();
    style->merge(styleNode);
    // The stored tag is the bare name, which getStyleName returns.
    style->setTag(name);
    m_styles[name] = style;
    m_styles[lowerCased(name)] = style;
}

// Unlike importStyle this catches nothing: a bad declaration throws to the caller, before the
// variables are merged.
void UIManager::importDocumentStyles(const KLMLDocumentPtr& document)
{
    for (const KLMLNodePtr& node : document->children())
        if (node->tag().find('<') != std::string::npos) declareStyle(node);
    mergeGlobalVariables(document);
}

void UIManager::mergeGlobalVariables(const KLMLDocumentPtr& document)
{
    for (const auto& [name, value] : document->globalVariables()) m_globalVariables[name] = value;
}

KLMLNodePtr UIManager::getStyle(std::string_view styleName)
{
    const std::string name(styleName);
    if (const auto it = m_styles.find(name); it != m_styles.end()) return it->second;
    // The prefix is case-sensitive: "uibutton" is found once "UIButton" has been asked for, not
    // before.
    if (name.size() < 2 || !name.starts_with("UI")) return nullptr;

    // Every widget class has an implicit base style that creates it.
    const KLMLNodePtr style = KLMLNode::create();
    style->setTag(name);
    style->writeAt("__class", name);
    m_styles[name] = style;
    m_styles[lowerCased(name)] = style;
    return style;
}

std::string UIManager::getStyleName(std::string_view styleName)
{
    // Turns a lower-case lookup back into the declared spelling: "button" gives "Button".
    const KLMLNodePtr style = getStyle(styleName);
    return style ? style->tag() : std::string();
}

std::string UIManager::getStyleClass(std::string_view styleName)
{
    // The class key comes down from the implicit base through the clones, so a style declared as
    // "Button < UIButton" answers "UIButton".
    if (const KLMLNodePtr style = getStyle(styleName))
        if (const KLMLNodePtr classNode = style->get("__class")) return classNode->value();
    return {};
}

std::string UIManager::styleVariantPath(const std::string& file, std::string_view variant)
{
    const std::size_t slash = file.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = file.substr(nameStart);
    // The extension is dropped and the variant put before the name: "styles/main.klui" with
    // "mobile" gives "styles/mobile.main".
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return file.substr(0, nameStart) + std::string(variant) + "." + name;
}

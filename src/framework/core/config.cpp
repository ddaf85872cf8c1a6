/*
 * Keeps settings as top-level children of one KLML document and ties that document to a file.
 * load() fixes the file name that save() later writes to, while the setters change the document in
 * memory, so their changes reach the file when save() runs; getOrCreateNode() saves by itself
 * after adding a default. Lookups go through getNode(), where an unloaded configuration turns into
 * empty results.
 */
#include "framework/core/config.h"

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/klml/klmldocument.h"

Config::Config() : m_document(KLMLDocument::create())
{
    m_document->setTag("doc");
}

bool Config::load(const std::string& file)
{
    // Recorded before the file is known to exist, so after load() fails on a missing file, save()
    // can create it.
    m_fileName = file;
    m_parseError = false;
    if (!g_resources.fileExists(file)) return false;

    try {
        // A parse that throws leaves the previous document in place, and m_parseError then blocks
        // save().
        if (auto document = KLMLDocument::parse(file)) m_document = std::move(document);
        return true;
    } catch (const stdext::exception& e) {
        m_parseError = true;
        g_logger.error("Unable to parse configuration file '{}': {}", file, e.what());
        return false;
    }
}

bool Config::unload()
{
    if (m_fileName.empty() || !m_document) return false;
    m_document.reset();
    m_fileName.clear();
    m_parseError = false;
    return true;
}

bool Config::save()
{
    if (m_fileName.empty() || !m_document) return false;
    // Writing now would replace the user's file with what little was read of it.
    if (m_parseError) {
        g_logger.error("Configuration file '{}' is not saved: it could not be parsed and is kept as it is", m_fileName);
        return false;
    }
    return m_document->save(m_fileName);
}

void Config::clear()
{
    if (!m_document) return;
    while (m_document->size() > 0) m_document->removeChild(m_document->atIndex(0));
}

void Config::setValue(const std::string& key, const std::string& value)
{
    // An empty value is not stored: the key goes away and exists() turns false.
    if (value.empty()) {
        remove(key);
        return;
    }
    if (m_document) m_document->writeAt(key, value);
}

void Config::setList(const std::string& key, const std::vector<std::string>& list)
{
    // Removing first makes this a replacement rather than an append, and an empty list simply
    // deletes the entry.
    remove(key);
    if (list.empty() || !m_document) return;
    auto node = KLMLNode::create();
    node->setTag(key);
    node->setUnique(true);
    for (const auto& value : list) node->writeIn(value);
    m_document->addChild(node);
}

std::string Config::getValue(const std::string& key)
{
    const auto node = getNode(key);
    return node ? node->value<std::string>() : std::string();
}

std::vector<std::string> Config::getList(const std::string& key)
{
    std::vector<std::string> list;
    if (const auto node = getNode(key))
        for (const auto& child : node->children()) list.push_back(child->value<std::string>());
    return list;
}

bool Config::exists(const std::string& key)
{
    return getNode(key) != nullptr;
}

void Config::remove(const std::string& key)
{
    if (const auto node = getNode(key)) m_document->removeChild(node);
}

void Config::setNode(const std::string& key, const KLMLNodePtr& node)
{
    // A null node makes this a plain removal, since mergeNode() then adds nothing.
    remove(key);
    mergeNode(key, node);
}

void Config::mergeNode(const std::string& key, const KLMLNodePtr& node)
{
    if (!m_document || !node) return;
    // Tag and unique flag are set on a clone, so the caller's node keeps its own.
    auto clone = node->clone();
    clone->setTag(key);
    clone->setUnique(true);
    m_document->addChild(clone);
}

KLMLNodePtr Config::getNode(const std::string& key)
{
    return m_document ? m_document->get(key) : nullptr;
}

int Config::getNodeSize(const std::string& key)
{
    const auto node = getNode(key);
    return node ? node->size() : 0;
}

KLMLNodePtr Config::getOrCreateNode(const std::string& key, const KLMLNodePtr& def)
{
    if (auto node = getNode(key)) return node;
    if (!def || !m_document) return nullptr;
    setNode(key, def);
    if (!m_fileName.empty()) save();
    return def;
}

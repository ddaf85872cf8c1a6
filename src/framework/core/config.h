#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/core/declarations.h"
#include "framework/klml/declarations.h"
#include "framework/luaengine/luaobject.h"

// One KLML document tied to a file; each top-level child is an entry keyed by its tag.
// After unload() there is no document: reads give empty results and writes do nothing.
class Config : public LuaObject
{
public:
    Config();

    bool load(const std::string& file);
    bool unload();
    bool save();
    void clear();

    void setValue(const std::string& key, const std::string& value);
    void setList(const std::string& key, const std::vector<std::string>& list);
    std::string getValue(const std::string& key);
    std::vector<std::string> getList(const std::string& key);
    bool exists(const std::string& key);
    void remove(const std::string& key);

    void setNode(const std::string& key, const KLMLNodePtr& node);
    void mergeNode(const std::string& key, const KLMLNodePtr& node);
    KLMLNodePtr getNode(const std::string& key);
    int getNodeSize(const std::string& key);
    KLMLNodePtr getOrCreateNode(const std::string& key, const KLMLNodePtr& def = nullptr);

    const std::string& getFileName() const { return m_fileName; }
    bool isLoaded() const { return m_document != nullptr; }
    // The file named by getFileName() exists but did not read as KLML; it is never saved over.
    bool hasParseError() const { return m_parseError; }

private:
    std::string m_fileName;
    KLMLDocumentPtr m_document;
    bool m_parseError{false};
};

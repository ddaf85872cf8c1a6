#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/klml/klmldocument.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luatestfixture.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/platform/tempdir.h"
#include "framework/ui/uiwidget.h"
#include "support/logcapture.h"

namespace uitest {

// The script call stack the engine appends to traced log lines.
inline std::string scriptTraceback()
{
    return g_lua.isInCppCallback() ? g_lua.traceback("", 1) : std::string();
}

// The first node of a klui text.
inline KLMLNodePtr parseStyle(const std::string& text)
{
    std::istringstream in(text);
    return KLMLDocument::parse(in, "/modules/game_test/test.klui")->children().front();
}

// As the node tree of a klui file read from the work directory, which alone may run Lua.
inline KLMLNodePtr parseFileStyle(const std::string& text)
{
    const KLMLNodePtr style = parseStyle(text);
    std::vector<KLMLNodePtr> pending{style};
    while (!pending.empty()) {
        const KLMLNodePtr node = pending.back();
        pending.pop_back();
        node->setFromLocalFile(true);
        for (const KLMLNodePtr& child : node->children()) pending.push_back(child);
    }
    return style;
}

// A temporary directory mounted at the root of the virtual file system while
// it lives; the resource manager must be up.
class MountedDir
{
public:
    MountedDir() : m_mounted(g_resources.addSearchPath(m_dir.path().string(), true)) {}
    ~MountedDir() { g_resources.removeSearchPath(m_dir.path().string()); }
    MountedDir(const MountedDir&) = delete;
    MountedDir& operator=(const MountedDir&) = delete;

    bool isMounted() const { return m_mounted; }
    void write(const std::string& name, const std::string& text) const { testing_fs::writeText(m_dir / name, text); }

private:
    testing_fs::TempDir m_dir;
    bool m_mounted;
};

} // namespace uitest

// A fresh Lua state with the widget classes registered and a running logic
// dispatcher; scripts drive the widgets as modules do.
class UITest : public LuaTest
{
protected:
    static void SetUpTestSuite() { g_dispatcher.init(2); }
    static void TearDownTestSuite() { g_dispatcher.shutdown(); }

    void SetUp() override
    {
        LuaTest::SetUp();
        luafunctions::registerUIWidget();
        luafunctions::registerUILayout();
        luafunctions::registerUIAnchorLayout();
        g_logger.setTracebackProvider(&uitest::scriptTraceback);
    }
    void TearDown() override
    {
        g_dispatcher.poll();
        g_logger.setTracebackProvider(nullptr);
        LuaTest::TearDown();
    }

    // Runs a chunk under a chunk name, as the module loader does for a file.
    void runAs(std::string_view code, std::string_view chunkName)
    {
        g_lua.loadBuffer(code, chunkName);
        g_lua.safeCall(0, 0);
    }
    template <typename T = UIWidget> std::shared_ptr<T> global(std::string_view name)
    {
        g_lua.getGlobal(name);
        return std::dynamic_pointer_cast<T>(g_lua.popValue<UIWidgetPtr>());
    }
    // The children's ids joined by spaces.
    static std::string childIds(const UIWidgetPtr& widget)
    {
        std::string ids;
        for (const auto& child : widget->getChildren()) ids += (ids.empty() ? "" : " ") + child->getId();
        return ids;
    }
    // Every child's index is its 1-based position.
    static bool indexesMatchPositions(const UIWidgetPtr& widget)
    {
        int32_t position = 0;
        for (const auto& child : widget->getChildren())
            if (child->getChildIndexInParent() != ++position || child->getParent() != widget) return false;
        return true;
    }
};

// A suite that also reads files: the resource manager is up for the whole suite.
template <typename Base> class WithResourceManager : public Base
{
protected:
    static void SetUpTestSuite()
    {
        Base::SetUpTestSuite();
        g_resources.init(nullptr);
    }
    static void TearDownTestSuite()
    {
        g_resources.terminate();
        Base::TearDownTestSuite();
    }
};

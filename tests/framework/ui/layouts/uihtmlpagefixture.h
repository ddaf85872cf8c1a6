#pragma once

#include <string>
#include <vector>

#include "framework/fonts/fontfixture.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/html/htmlmanager.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitestfixture.h"

// Pages written into a module of a mounted directory and built by g_html under
// the real size, flow and table passes. Text is in the fixed-width grid font:
// glyphs 5 wide, spaces 3, lines 8 high.
class HtmlPageTest : public UITest
{
protected:
    static void SetUpTestSuite()
    {
        UITest::SetUpTestSuite();
        fonts::FontFiles::startServices();
        TTFLoader::init();
    }
    static void TearDownTestSuite()
    {
        fonts::FontFiles::stopServices();
        UITest::TearDownTestSuite();
    }
    void SetUp() override
    {
        UITest::SetUp();
        luafunctions::registerUIManager();
        luafunctions::registerHtml();
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, RootWidth, RootHeight));
        files.writeGrid();
        files.write("grid.klfont",
                    fonts::klfont("grid", fonts::GridKeys + std::string("  fixed-glyph-width: 5\n  space-width: 3\n")));
        ASSERT_TRUE(g_fonts.importFont("/grid"));
        run("UIHTML = setmetatable({__baseName = 'UIWidget'}, {__index = UIWidget})\n"
            "function UIHTML.create() return UIWidget.create() end\n");
    }
    void TearDown() override
    {
        closeAll();
        g_ui.terminate();
        UITest::TearDown();
    }

    // Builds the page and runs the batch until it is empty. The font is handed
    // down from the element "page", text nodes included.
    uint32_t load(const std::string& html, const std::string& css = {})
    {
        return loadStyled(html, "#page { font: grid } " + css);
    }
    // A page that names no font: only the page's own rules run its passes.
    uint32_t loadStyled(const std::string& html, const std::string& css)
    {
        const std::string name = "page" + std::to_string(++m_pages) + ".html";
        files.write("modules/m/" + name, "<html>" + html + "</html><style>" + css + "</style>");
        const uint32_t id = g_html.load("m", name, nullptr);
        m_documents.push_back(id);
        settle();
        return id;
    }
    void closeAll()
    {
        for (const uint32_t id : m_documents) g_html.destroy(id);
        m_documents.clear();
        g_dispatcher.poll();
    }
    static void settle()
    {
        for (int i = 0; i < 16; ++i) g_dispatcher.poll();
    }

    static UIWidgetPtr byId(const std::string& id) { return g_ui.getRootWidget()->recursiveGetChildById(id); }
    static std::string rectOf(const UIWidgetPtr& widget)
    {
        if (!widget) return "missing";
        const Rect& r = widget->getRect();
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    }
    static std::string rectOf(const std::string& id) { return rectOf(byId(id)); }

    // Every widget's size and flow queued again: the batch must leave each rect as it was.
    static void expectStableUnderRequeue(const UIWidgetPtr& top)
    {
        std::vector<UIWidgetPtr> all = top->recursiveGetChildren();
        all.push_back(top);
        std::vector<std::string> before;
        for (const UIWidgetPtr& widget : all) before.push_back(rectOf(widget));
        for (const UIWidgetPtr& widget : all) {
            widget->scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
            widget->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
        }
        settle();
        for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(rectOf(all[i]), before[i]) << all[i]->getId();
    }

    static constexpr int RootWidth = 400;
    static constexpr int RootHeight = 300;
    fonts::FontFiles files;

private:
    std::vector<uint32_t> m_documents;
    int m_pages{0};
};

/*
 * Base for layout tests that need widgets with HTML nodes and want to see how often the size and
 * flow passes are asked for. SetUp() installs two counting functions and keeps the passes they
 * replace, which TearDown() puts back. Widgets made or bound here are recorded in a list, so that
 * TearDown() can destroy those still alive.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/html/htmlnode.h"
#include "framework/ui/layouts/uihtmllayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitestfixture.h"

// Widgets bound to HTML nodes the way the HTML manager binds them, with the
// size and flow passes replaced by counters.
class UIHtmlTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_ui.init();
        // The maps are keyed by address and outlive a test, so an old count could otherwise turn
        // up under a new widget at the same address.
        sizeRuns().clear();
        flowRuns().clear();
        m_passes = setHtmlLayoutPasses(
            {[](UIWidget& widget) { ++sizeRuns()[&widget]; }, [](UIWidget& widget) { ++flowRuns()[&widget]; }});
    }
    void TearDown() override
    {
        // Runs what is still queued while the widgets exist and the counters are installed.
        g_dispatcher.poll();
        // A node and its widget hold each other until the widget is destroyed.
        for (const UIWidgetPtr& widget : boundWidgets())
            if (!widget->isDestroyed()) widget->destroy();
        boundWidgets().clear();
        setHtmlLayoutPasses(m_passes);
        g_ui.terminate();
        UITest::TearDown();
    }

    // Static, because the counting lambdas capture nothing and cannot reach a fixture object.
    static std::map<const UIWidget*, int>& sizeRuns()
    {
        static std::map<const UIWidget*, int> runs;
        return runs;
    }
    static std::map<const UIWidget*, int>& flowRuns()
    {
        static std::map<const UIWidget*, int> runs;
        return runs;
    }
    // A widget that was not counted yet reads as 0.
    static int sizeRunsOf(const UIWidgetPtr& widget) { return sizeRuns()[widget.get()]; }
    static int flowRunsOf(const UIWidgetPtr& widget) { return flowRuns()[widget.get()]; }

    static UIWidgetPtr bind(const UIWidgetPtr& widget, const HtmlNodePtr& node)
    {
        widget->setHtmlNode(node);
        node->widget = widget;
        boundWidgets().push_back(widget);
        return widget;
    }
    static UIWidgetPtr boundWidget(const std::string& id = {})
    {
        const HtmlNodePtr node = HtmlNode::create(HtmlNodeType::Element, "div");
        if (!id.empty()) node->attributes["id"] = id;
        return bind(UIWidget::create(), node);
    }

private:
    static std::vector<UIWidgetPtr>& boundWidgets()
    {
        static std::vector<UIWidgetPtr> widgets;
        return widgets;
    }

    HtmlLayoutPasses m_passes{};
};

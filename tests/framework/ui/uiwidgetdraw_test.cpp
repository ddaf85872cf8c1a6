/*
 * Checks the state with which a widget tree reaches the draw pool: clip rect, opacity, transform
 * and the colours of debug boxes. The tests build small trees of widgets that each fill their
 * rect, render them through the interface manager and read the recorded commands in drawing order.
 * The GL context, graphics and pool are set up once for the suite, while the widget tree is made
 * anew for each test. Results are read from the recorded commands, not from pixels.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"
#include "support/eglcontext.h"

namespace {

// Fills its rect, so that each drawn widget leaves one recorded command with its state.
class FilledWidget : public UIWidget
{
public:
    explicit FilledWidget(const Color& color) : m_fill(color) {}
    void drawSelf(DrawPoolType) override { g_drawPool.addFilledRect(getRect(), m_fill); }
    void setRotationDegrees(float degrees) { m_rotation = degrees; }
    void setWidgetOpacity(float opacity) { m_opacity = opacity; }
    void setWidgetOverflow(OverflowType overflow) { m_cssBox.overflow = overflow; }
    void setPaddings(int padding) { m_paddingTop = m_paddingRight = m_paddingBottom = m_paddingLeft = padding; }
    void setClips(bool clips) { setFlag(FlagClipping, clips); }

private:
    Color m_fill;
};

// Adds the widget to its parent before giving it a rect; the order of these calls under one parent
// is also the drawing order the tests rely on.
std::shared_ptr<FilledWidget> filled(const Color& color, const Rect& rect, const UIWidgetPtr& parent)
{
    auto widget = std::make_shared<FilledWidget>(color);
    parent->addChild(widget);
    widget->setRect(rect);
    return widget;
}

} // namespace

// The tree drawn into the real interface pool on a real GL context.
class UIWidgetDrawTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The context comes first because the graphics setup needs a current GL context; the
        // teardown runs in the reverse order for the same reason.
        context = std::make_unique<EglContext>(200, 200);
        ASSERT_TRUE(context->isValid()) << context->error();
        g_graphics.setViewportSize(Size(200, 200));
        g_graphics.init();
        g_drawPool.init(0);
    }
    static void TearDownTestSuite()
    {
        g_drawPool.terminate();
        g_graphics.terminate();
        context.reset();
    }
    void SetUp() override
    {
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, 200, 200));
    }
    void TearDown() override { g_ui.terminate(); }

    // The recorded commands of one fill, in drawing order.
    static std::vector<const DrawObject*> render()
    {
        // The list holds pointers into the pool's published objects, not copies, so a test should
        // finish with one list before it renders again.
        g_ui.render(DrawPoolType::ForegroundUI);
        std::vector<const DrawObject*> objects;
        for (const DrawObject& object : g_drawPool.get(DrawPoolType::ForegroundUI)->getPublishedObjects())
            if (object.coords) objects.push_back(&object);
        return objects;
    }

    static inline std::unique_ptr<EglContext> context;
};

TEST_F(UIWidgetDrawTest, ClippingCutsChildrenAtPadding)
{
    auto parent = filled(Color::red, Rect(10, 10, 50, 50), g_ui.getRootWidget());
    parent->setClips(true);
    parent->setPaddings(5);
    filled(Color::blue, Rect(20, 20, 100, 100), parent);
    const auto objects = render();
    ASSERT_EQ(objects.size(), 2u);
    // The clip is the parent's rect less its padding: 10 + 5 = 15 for the corner and 50 - 2 * 5 =
    // 40 for the size. The child is larger, so the clip limits it.
    EXPECT_EQ(objects[1]->state.clipRect, Rect(15, 15, 40, 40));
}

TEST_F(UIWidgetDrawTest, OverflowDecidesOutsideChildren)
{
    auto parent = filled(Color::red, Rect(10, 10, 50, 50), g_ui.getRootWidget());
    // The parent covers 10..59, so a child at 100 lies wholly outside it and only the overflow
    // setting decides whether it is drawn.
    filled(Color::blue, Rect(100, 100, 10, 10), parent);
    EXPECT_EQ(render().size(), 1u) << "hidden overflow skips a child outside";
    parent->setWidgetOverflow(OverflowType::Visible);
    EXPECT_EQ(render().size(), 2u) << "visible overflow draws it";
}

TEST_F(UIWidgetDrawTest, OpacityIsTheMinimumAlongThePath)
{
    // An opacity of 0.003 drops the child while 0.004 still draws it, so the limit lies between
    // them. In the last row 0.3 and 0.5 give 0.3, where a product would give 0.15. The last value
    // is not read when only the parent is drawn.
    const struct
    {
        float parent;
        float child;
        std::size_t drawn;
        float childOpacity;
    } cases[] = {{1.0f, 0.003f, 1, 0}, {1.0f, 0.004f, 2, 0.004f}, {0.3f, 0.5f, 2, 0.3f}};
    for (const auto& c : cases) {
        // Removes the widgets of the row before, which would otherwise be counted again.
        g_ui.getRootWidget()->destroyChildren();
        auto parent = filled(Color::red, Rect(10, 10, 50, 50), g_ui.getRootWidget());
        parent->setWidgetOpacity(c.parent);
        auto child = filled(Color::blue, Rect(20, 20, 10, 10), parent);
        child->setWidgetOpacity(c.child);
        const auto objects = render();
        ASSERT_EQ(objects.size(), c.drawn) << c.child;
        if (c.drawn == 2) {
            EXPECT_FLOAT_EQ(objects[1]->state.opacity, c.childOpacity) << c.child;
        }
    }
}

TEST_F(UIWidgetDrawTest, RotationIsRestoredForTheNextSibling)
{
    auto turned = filled(Color::red, Rect(10, 10, 50, 50), g_ui.getRootWidget());
    turned->setRotationDegrees(90);
    filled(Color::blue, Rect(70, 10, 50, 50), g_ui.getRootWidget());
    const auto objects = render();
    ASSERT_EQ(objects.size(), 2u);
    // The two checks belong together: the first shows that the rotation was applied at all, the
    // second that the sibling is back at the default matrix.
    EXPECT_NE(objects[0]->state.transformMatrix.hash(), objects[1]->state.transformMatrix.hash());
    EXPECT_EQ(objects[1]->state.transformMatrix.hash(), Matrix3().hash());
}

TEST_F(UIWidgetDrawTest, DebugBoxesAreYellowOnTheFocusedChildAndGreenElsewhere)
{
    const UIWidgetPtr& root = g_ui.getRootWidget();
    const auto a = filled(Color::red, Rect(10, 10, 20, 20), root);
    filled(Color::blue, Rect(40, 10, 20, 20), root);
    // Only the first child gets the focus, so both box colours appear in one render.
    root->focusChild(a, Fw::ActiveFocusReason);
    // The colours in drawing order, runs of one colour counted once.
    const auto colours = [] {
        std::vector<uint32_t> seen;
        for (const DrawObject* object : render())
            if (seen.empty() || seen.back() != object->state.color.rgba()) seen.push_back(object->state.color.rgba());
        return seen;
    };
    EXPECT_EQ(colours(), (std::vector<uint32_t>{Color::red.rgba(), Color::blue.rgba()}));
    g_ui.setDebugBoxesDrawing(true);
    // Each box is drawn right after its widget's own fill: red then yellow for the focused child,
    // blue then green for the other.
    EXPECT_EQ(colours(), (std::vector<uint32_t>{Color::red.rgba(), Color::yellow.rgba(), Color::blue.rgba(),
                                                Color::green.rgba()}));
    // g_ui is shared by the tests of this suite, so the setting is put back before the next one
    // renders.
    g_ui.setDebugBoxesDrawing(false);
}

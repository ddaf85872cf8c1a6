/*
 * Checks which rectangles a widget's background, borders and icon put on screen, and when an icon
 * loaded by path takes effect. A probe subclass fills the protected box fields, one draw method
 * runs inside a pool fill, and the rects are rebuilt from the published vertices and compared with
 * literals. Most rects here are given by two inclusive corners, so a right edge of 199 belongs to
 * vertex coordinate 200. The last test goes through the public setter instead, with a real PNG on
 * disk and a dispatcher polled by hand.
 */
#include <algorithm>
#include <vector>

// Before the fixture: X11 defines None, a display type name.
#include "framework/ui/uiwidget.h"

#include "framework/core/eventdispatcher.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/drawpool/drawpoolfixture.h"
#include "framework/graphics/pngfixture.h"

#include <filesystem>
#include <fstream>

namespace probes {

// Sets the box fields the style keys would set.
class UIBoxProbe : public UIWidget
{
public:
    void background(const Color& color, const Rect& rect, DrawOrder order)
    {
        m_backgroundColor = color;
        m_backgroundRect = rect;
        m_backgroundDrawOrder = order;
    }
    // Only the top and left colours are set, since the tests compare geometry and never the colour
    // of a strip.
    void borders(int32_t top, int32_t right, int32_t bottom, int32_t left)
    {
        m_borderWidthTop = top;
        m_borderWidthRight = right;
        m_borderWidthBottom = bottom;
        m_borderWidthLeft = left;
        m_borderColorTop = Color::red;
        m_borderColorLeft = Color::green;
    }
    // Writes the fields directly, so placement can be tested without loading a file or polling the
    // dispatcher.
    void icon(const TexturePtr& texture, const Rect& clip, uint32_t align, const Point& offset)
    {
        m_icon = texture;
        m_iconClip = clip;
        m_iconAlign = align;
        m_iconOffset = offset;
        m_iconDrawOrder = DrawOrder::Third;
    }
    const TexturePtr& icon() const { return m_icon; }
    const Rect& iconClip() const { return m_iconClip; }
};

} // namespace probes

using probes::UIBoxProbe;

namespace {

// The rects of the published objects in replay order, read back from their vertices.
std::vector<Rect> rects(const std::vector<DrawObject>& objects)
{
    std::vector<Rect> result;
    for (const DrawObject& object : objects) {
        if (!object.coords) continue;
        const VertexArray& vertices = object.coords->getVertexArray();
        // Six vertices, two triangles, make one quad; the bound leaves out an incomplete group at
        // the end.
        for (int quad = 0; quad + 6 <= vertices.vertexCount(); quad += 6) {
            float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
            for (int v = quad; v < quad + 6; ++v) {
                x1 = std::min(x1, vertices.vertices()[2 * v]);
                y1 = std::min(y1, vertices.vertices()[2 * v + 1]);
                x2 = std::max(x2, vertices.vertices()[2 * v]);
                y2 = std::max(y2, vertices.vertices()[2 * v + 1]);
            }
            // The vertices hold the far edge exclusively while Rect takes an inclusive corner,
            // hence the minus one: x from 100 to 200 gives 100 to 199.
            result.emplace_back(Point(int(x1), int(y1)), Point(int(x2) - 1, int(y2) - 1));
        }
    }
    return result;
}

class UIWidgetBoxTest : public DrawPoolTest
{
protected:
    static std::vector<Rect> drawn(const std::function<void()>& commands)
    {
        std::vector<Rect> result = rects(fill(DrawPoolType::ForegroundUI, commands));
        // The background and icon use orders Second and Third, so a draw method that leaves its
        // own order behind is caught here.
        EXPECT_EQ(g_drawPool.get(DrawPoolType::ForegroundUI)->getDrawOrder(), DrawOrder::First) << "order not reset";
        return result;
    }

    const std::shared_ptr<UIBoxProbe> widget = std::make_shared<UIBoxProbe>();
};

TEST_F(UIWidgetBoxTest, BackgroundRects)
{
    const Rect screen(Point(100, 100), Point(199, 149));
    widget->background(Color(0, 0, 255, 0), Rect(), DrawOrder::Second);
    EXPECT_TRUE(drawn([&] { widget->drawBackground(screen); }).empty()) << "alpha 0 draws nothing";

    // Corners (5, 5) and (4, 4) make a rect of size zero, so only its position counts: the screen
    // rect keeps its size and moves by 5, from 100..199 to 105..204.
    widget->background(Color::blue, Rect(Point(5, 5), Point(4, 4)), DrawOrder::Second);
    EXPECT_EQ(drawn([&] { widget->drawBackground(screen); }),
              std::vector<Rect>{Rect(Point(105, 105), Point(204, 154))});

    // A rect with a size of its own replaces the widget's size: columns 2..11 become 102..111 and
    // rows 3..13 become 103..113.
    widget->background(Color::blue, Rect(Point(2, 3), Point(11, 13)), DrawOrder::Second);
    EXPECT_EQ(drawn([&] { widget->drawBackground(screen); }),
              std::vector<Rect>{Rect(Point(102, 103), Point(111, 113))});
}

TEST_F(UIWidgetBoxTest, BorderStripsOnlyForPositiveWidths)
{
    // Top 2 covers rows 100..101 and left 3 covers columns 100..102. Both run the full side, so
    // they overlap in the corner, and the list also fixes that top is drawn before left.
    widget->borders(2, 0, 0, 3);
    EXPECT_EQ(drawn([&] { widget->drawBorder(Rect(Point(100, 100), Point(199, 149))); }),
              (std::vector<Rect>{Rect(Point(100, 100), Point(199, 101)), Rect(Point(100, 100), Point(102, 149))}));
    widget->borders(0, 1, 4, 0);
    EXPECT_EQ(drawn([&] { widget->drawBorder(Rect(Point(0, 0), Point(9, 9))); }),
              (std::vector<Rect>{Rect(Point(9, 0), Point(9, 9)), Rect(Point(0, 6), Point(9, 9))}));
}

TEST_F(UIWidgetBoxTest, IconPlacement)
{
    const Rect screen(Point(0, 0), Point(99, 49));
    const TexturePtr texture = makeTexture();
    const Rect clip(0, 0, 16, 16);
    // Alignment 0 centres the icon: (100 - 16) / 2 = 42 and (50 - 16) / 2 = 17.
    widget->icon(texture, clip, 0, Point());
    EXPECT_EQ(drawn([&] { widget->drawIcon(screen); }), std::vector<Rect>{Rect(Point(42, 17), Point(57, 32))});
    // Bottom right puts the 16 x 16 icon at (84, 34), and the offset moves it to (83, 36). Its
    // last row, 51, lies past the widget's 49 and is not cut off.
    widget->icon(texture, clip, Fw::AlignBottomRight, Point(-1, 2));
    EXPECT_EQ(drawn([&] { widget->drawIcon(screen); }), std::vector<Rect>{Rect(Point(83, 36), Point(98, 51))});
    widget->icon(texture, Rect(), 0, Point());
    EXPECT_TRUE(drawn([&] { widget->drawIcon(screen); }).empty()) << "an invalid clip draws nothing";
}

TEST_F(UIWidgetBoxTest, SetIconWaitsForThePoll)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lumora_icon_test";
    std::filesystem::create_directories(dir);
    const fixture::Bytes png = fixture::solidPng(20, 10, {0, 255, 0, 255});
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before anything reads it.
    std::ofstream(dir / "icon.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    g_resources.init(nullptr);
    ASSERT_TRUE(g_resources.addSearchPath(dir.string()));
    g_dispatcher.init(2);

    widget->setIcon("/icon.png");
    EXPECT_EQ(widget->icon(), nullptr) << "changed inside the call";
    g_dispatcher.poll();
    ASSERT_NE(widget->icon(), nullptr);
    EXPECT_EQ(widget->iconClip(), Rect(0, 0, 20, 10)) << "an invalid clip becomes the whole texture";

    widget->setIcon("");
    g_dispatcher.poll();
    EXPECT_EQ(widget->icon(), nullptr) << "an empty path removes the icon";

    // The widget is destroyed between the request and the poll. The icon was already null, so null
    // afterwards means that the pending result was dropped.
    widget->setIcon("/icon.png");
    widget->destroy();
    g_dispatcher.poll();
    EXPECT_EQ(widget->icon(), nullptr) << "a destroyed widget is left unchanged";
    g_dispatcher.shutdown();
    g_resources.terminate();
    std::filesystem::remove_all(dir);
}

} // namespace

/*
 * Checks how markup in a widget's text becomes visible text, colour segments, text events and the
 * screen areas of those events. Coloured text is parsed for colour groups and event markers at
 * once, while plain text is parsed for events only when a listener is set. Areas are worked out in
 * a later step, which maps positions in the text to glyphs of the drawn, possibly wrapped text.
 * Two regular expressions serve as the specification of the parsers and are compared with them on
 * exhaustive sets of short inputs. The probe lets the test run single steps with texts and glyph
 * rects it has chosen.
 */
#include <regex>
#include <string>
#include <vector>

#include "framework/graphics/coordsbuffer.h"
#include "framework/ui/uitestfixture.h"

namespace probes {

// Drives the text-event parts directly: listeners, drawn text and glyph rects.
class UIMarkupProbe : public UIWidget
{
public:
    UIMarkupProbe() { m_font = nullptr; }
    // Replaces the whole mask instead of adding to it, so several events must be passed together,
    // joined with |.
    void listen(uint8_t events) { m_eventListeners = events; }
    const TextColorRuns& segments() const { return m_textColors; }
    void areasFor(const std::vector<Rect>& glyphRects) { updateTextEventAreas(glyphRects); }
    void parseEvents() { parseTextEvents(); }
    // Bypasses setText, so nothing is parsed or wrapped here. The two texts may differ, as they do
    // once a wrap has changed the drawn one.
    void setTexts(const std::string& text, const std::string& drawn, bool wrap)
    {
        m_text = text;
        m_drawText = drawn;
        setFlag(FlagTextWrap, wrap);
    }
    // Dereferences the pointer, so the buffer must exist already; the test calls areasFor first.
    const CoordsBuffer& underlines() const { return *m_textDrawCoords; }
};

} // namespace probes

using probes::UIMarkupProbe;

namespace {

class UIColoredTextTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_lua.registerClass<UIMarkupProbe, UIWidget>();
        luafunctions::registerUIWidgetText();
        push_luavalue(UIWidgetPtr(widget));
        g_lua.setGlobal("w");
    }

    // Writes each run as start:colour in one string, which lets a table row state the whole
    // expected list.
    static std::string segments(const TextColorRuns& runs)
    {
        std::string out;
        for (const auto& [start, color] : runs) {
            std::ostringstream one;
            one << start << ':' << color;
            out += (out.empty() ? "" : " ") + one.str();
        }
        return out;
    }
    // The end is exclusive: in "go north!" the word north starts at 3, has five letters and gives
    // north@3-8. A trailing ! marks an event without underline.
    static std::string events(const std::vector<TextEvent>& list)
    {
        std::string out;
        for (const TextEvent& e : list)
            out += (out.empty() ? "" : " ") + e.text + "@" + std::to_string(e.start) + "-" + std::to_string(e.end) +
                   (e.noUnderline ? "!" : "");
        return out;
    }

    const std::shared_ptr<UIMarkupProbe> widget = std::make_shared<UIMarkupProbe>();
};

TEST_F(UIColoredTextTest, ColourGroupsAndEvents)
{
    struct Case
    {
        const char* markup;
        const char* text;
        const char* segments;
        const char* events;
    };
    // In the first row the last comma splits text from colour, so "a, b" is the text: x is at 0,
    // the red run starts at 1 and y follows at 5. Braces without a comma stay visible. A \x01
    // after the opening marker is removed and turns the underline off; its literal is split
    // because the following b would be read as another hex digit. A pair around a line break loses
    // its markers but yields no event.
    const Case cases[] = {
        {"x{a, b, #ff0000}y", "xa, by", "0:#ffffffff 1:#ff0000ff 5:#ffffffff", ""},
        {"plain", "plain", "0:#ffffffff", ""},
        {"", "", "", ""},
        {"{a,  blue}", "a", "0:#0000ffff", ""},
        {"{no colour}{x}", "{no colour}{x}", "0:#ffffffff", ""},
        {"go [text-event]north[/text-event]!", "go north!", "0:#ffffffff", "north@3-8"},
        {"{see [text-event]a[/text-event] and [text-event]\x01"
         "bb[/text-event], red}.",
         "see a and bb.", "0:#ff0000ff 12:#ffffffff", "a@4-5 bb@10-12!"},
        {"[text-event]one\ntwo[/text-event]", "one\ntwo", "0:#ffffffff", ""},
        {"{[text-event]one\ntwo[/text-event], red}", "one\ntwo", "0:#ff0000ff", ""},
    };
    for (const Case& c : cases) {
        // One widget serves all rows, so each row also shows that the segments and events of the
        // row before are replaced.
        widget->setColoredText(c.markup);
        EXPECT_EQ(widget->getText(), c.text) << c.markup;
        EXPECT_EQ(segments(widget->segments()), c.segments) << c.markup;
        EXPECT_EQ(events(widget->getTextEvents()), c.events) << c.markup;
    }
}

TEST_F(UIColoredTextTest, EveryColouredTextRaisesAChangeAndSetTextDropsTheSegments)
{
    run("n = 0 w.onTextChange = function() n = n + 1 end");
    // Three calls but two changes: repeating the same coloured text raises the event again, and
    // the third call passes true, which suppresses it.
    run("w:setColoredText('{a, red}') w:setColoredText('{a, red}') w:setColoredText('{a, red}', true)");
    EXPECT_EQ(runString("return n"), "2");
    // The same visible text with segments is still a change.
    run("w:setText('a')");
    EXPECT_EQ(runString("return n"), "3");
    EXPECT_TRUE(widget->segments().empty());
    // The segments are gone and the text is equal, so this call is no change and n stays at 3.
    run("w:setText('a')");
    EXPECT_EQ(runString("return n"), "3");
}

TEST_F(UIColoredTextTest, PlainTextsGiveUpTheirEventsOnlyToAListener)
{
    // No listener is set yet, so the markers remain in the text as written.
    widget->setText("go [text-event]north[/text-event] now");
    EXPECT_EQ(widget->getText(), "go [text-event]north[/text-event] now");
    widget->listen(EVENT_TEXT_CLICK);
    widget->setText("go [text-event]\x01north[/text-event] [text-event]up[/text-event]");
    EXPECT_EQ(widget->getText(), "go north up");
    EXPECT_EQ(events(widget->getTextEvents()), "north@3-8! up@9-11");
    // Unlike coloured text, a plain text keeps the markers of a pair it cannot match.
    widget->setText("[text-event]a\nb[/text-event]");
    EXPECT_EQ(widget->getText(), "[text-event]a\nb[/text-event]");
    EXPECT_TRUE(widget->getTextEvents().empty());
}

// The scanners must find what the regular expressions find, on every short text of their
// alphabets.
TEST_F(UIColoredTextTest, TheMarkupScannersMatchTheExpressions)
{
    // The first part is greedy, so the split falls on the last comma that still has a character
    // after it: "{a,,}" gives the text "a" and the colour ",".
    const std::regex group(R"(\{([^\}]+),[ ]*([^\}]+)\})");
    const std::string alphabet = "{},a ";
    std::vector<std::string> texts{""};
    for (std::size_t from = 0, length = 0; length < 7; ++length) {
        // The vector grows while it is read, so the end of the previous round is fixed first. Each
        // round adds one letter to the texts of the round before. Seven rounds over five letters
        // give all lengths from 0 to 7, 97656 texts.
        const std::size_t to = texts.size();
        for (std::size_t i = from; i < to; ++i)
            for (const char c : alphabet) texts.push_back(texts[i] + c);
        from = to;
    }
    for (const std::string& text : texts) {
        std::string expected;
        std::string starts;
        auto rest = text.cbegin();
        std::smatch match;
        const auto mark = [&] { starts += std::to_string(expected.size()) + " "; };
        while (std::regex_search(rest, text.cend(), match, group)) {
            // An empty prefix gets no mark, or two adjacent groups would expect two segments at
            // the same start. For "a{a,a}" the starts are 0 and 1.
            if (match.prefix().length() > 0) {
                mark();
                expected += match.prefix().str();
            }
            mark();
            expected += match[1].str();
            rest = match.suffix().first;
        }
        if (rest != text.cend()) {
            mark();
            expected.append(rest, text.cend());
        }
        widget->setColoredText(text);
        std::string got;
        for (const auto& [start, color] : widget->segments()) got += std::to_string(start) + " ";
        // ASSERT stops at the first text that differs, which is also one of the shortest, instead
        // of reporting thousands.
        ASSERT_EQ(widget->getText(), expected) << "'" << text << "'";
        ASSERT_EQ(got, starts) << "'" << text << "'";
    }

    // The lazy .*? pairs a marker with the nearest closing one, and the dot does not match a line
    // break, so a pair around a break is no event.
    const std::regex event(R"(\[text-event\](.*?)\[/text-event\])");
    // Whole markers are used as letters, since single characters would need far longer texts to
    // form one. Six rounds over four tokens give 5461 sequences.
    const std::vector<std::string> tokens{"[text-event]", "[/text-event]", "a", "\n"};
    std::vector<std::string> sequences{""};
    for (std::size_t from = 0, length = 0; length < 6; ++length) {
        const std::size_t to = sequences.size();
        for (std::size_t i = from; i < to; ++i)
            for (const std::string& token : tokens) sequences.push_back(sequences[i] + token);
        from = to;
    }
    widget->listen(EVENT_TEXT_CLICK);
    for (const std::string& text : sequences) {
        std::string expected;
        std::string found;
        auto rest = text.cbegin();
        std::smatch match;
        while (std::regex_search(rest, text.cend(), match, event)) {
            expected += match.prefix().str();
            found += std::to_string(expected.size()) + " ";
            expected += match[1].str();
            rest = match.suffix().first;
        }
        expected.append(rest, text.cend());
        widget->setTexts(text, text, false);
        widget->parseEvents();
        std::string got;
        for (const TextEvent& e : widget->getTextEvents()) got += std::to_string(e.start) + " ";
        ASSERT_EQ(widget->getText(), expected) << "'" << text << "'";
        ASSERT_EQ(got, found) << "'" << text << "'";
    }
}

TEST_F(UIColoredTextTest, AWrappedEventGetsOneAreaPerLine)
{
    widget->listen(EVENT_TEXT_CLICK);
    widget->setRect(Rect(0, 0, 100, 40));
    widget->setText("x [text-event]aa bb[/text-event] y");
    ASSERT_EQ(widget->getText(), "x aa bb y");
    // The wrap replaced the space inside the event by a line break and added a hyphen.
    widget->setTexts(widget->getText(), "x aa\nbb-\ny", true);
    std::vector<Rect> glyphs;
    // Lays the ten characters out in cells of 10 x 10. A line break takes a cell at the end of its
    // own line, and only then does the column return to 0.
    for (int i = 0, line = 0, column = 0; i < 10; ++i) {
        glyphs.emplace_back(Point(10 * column, 10 * line), Point(10 * column + 9, 10 * line + 9));
        ++column;
        if (std::string("x aa\nbb-\ny")[i] == '\n') ++line, column = 0;
    }
    widget->areasFor(glyphs);
    const auto& areas = widget->getTextEventAreas();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].rect, Rect(Point(20, 0), Point(39, 9)));
    // The consumed space maps past the hyphen, which the second area covers.
    EXPECT_EQ(areas[1].rect, Rect(Point(0, 10), Point(29, 19)));
    // Both areas carry the whole text of the event, so either line stands for the same link.
    EXPECT_EQ(areas[0].text, "aa bb");
    EXPECT_EQ(areas[1].text, "aa bb");

    // Dashes of 2 x 2 every 4 pixels along the bottom of each area.
    std::vector<Rect> dashes;
    const VertexArray& vertices = widget->underlines().getVertexArray();
    for (int quad = 0; quad + 6 <= vertices.vertexCount(); quad += 6) {
        float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
        for (int v = quad; v < quad + 6; ++v) {
            x1 = std::min(x1, vertices.vertices()[2 * v]);
            y1 = std::min(y1, vertices.vertices()[2 * v + 1]);
            x2 = std::max(x2, vertices.vertices()[2 * v]);
            y2 = std::max(y2, vertices.vertices()[2 * v + 1]);
        }
        dashes.emplace_back(Point(int(x1), int(y1)), Point(int(x2) - 1, int(y2) - 1));
    }
    // The first area is 20 wide and holds dashes at x = 20, 24, 28, 32 and 36. The second is 30
    // wide and holds eight, from 0 to 28, which makes 13.
    ASSERT_EQ(dashes.size(), 13u);
    EXPECT_EQ(dashes[0], Rect(Point(20, 8), Point(21, 9)));
    EXPECT_EQ(dashes[1], Rect(Point(24, 8), Point(25, 9)));
    EXPECT_EQ(dashes[4], Rect(Point(36, 8), Point(37, 9)));
    EXPECT_EQ(dashes[5], Rect(Point(0, 18), Point(1, 19)));

    widget->areasFor({});
    EXPECT_TRUE(widget->getTextEventAreas().empty());
    EXPECT_EQ(widget->underlines().getVertexCount(), 0);
}

TEST_F(UIColoredTextTest, AMegabyteOfOpenMarkersIsHandled)
{
    // Each unit has 16 characters, so this makes 65536 opening markers with no closing marker or
    // brace. A parser that searched to the end again from each of them would take quadratic time.
    std::string text;
    while (text.size() < (1u << 20)) text += "{[text-event]a, ";
    widget->setColoredText(text);
    EXPECT_EQ(widget->getText(), text);
    widget->listen(EVENT_TEXT_CLICK | EVENT_TEXT_HOVER);
    widget->setText(text + "[/text-event]");
    ASSERT_EQ(widget->getTextEvents().size(), 1u);
    // The first opening marker pairs with the only closing one.
    EXPECT_EQ(widget->getTextEvents()[0].start, 1);
    // The added closing marker has 13 characters and both markers of the pair go: 13 - 12 - 13 =
    // -12.
    EXPECT_EQ(widget->getText().size(), text.size() - 12);
}

} // namespace

// Widget text: 1,000 labels drawn from their cached coordinates against the same draws with the
// coordinates rebuilt every frame; a 200-byte coloured chat line with a text event against
// setText of its visible text; one key in a 4,000-byte multi-line text field (edit, layout and
// draw) against laying out the glyph positions of that text alone.
#include <benchmark/benchmark.h>

// Before the context header: X11 defines None, a display type name.
#include "framework/ui/uiwidget.h"

#include <memory>
#include <string>
#include <vector>

#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/ui/uitextedit.h"

#include "../../tests/support/eglcontext.h"

namespace {

constexpr int LabelCount = 1000;

// Graphics and the test font, once per process; another benchmark may have opened the context.
bool ready()
{
    static std::unique_ptr<EglContext> context;
    static bool font = false;
    if (!g_graphics.isInitialized()) {
        context = std::make_unique<EglContext>(256, 256);
        if (!context->isValid()) return false;
        g_graphics.setViewportSize(Size(256, 256));
        g_graphics.init();
        g_drawPool.init(32);
    }
    if (!font) {
        g_resources.init(nullptr);
        g_resources.addSearchPath("/usr/share/fonts/truetype/dejavu", true);
        TTFLoader::init();
        font = !g_fonts.importTTFFont("DejaVuSans.ttf", 12).empty();
    }
    return font;
}

class Label : public UIWidget
{
public:
    // Shared first: laying the text out may post geometry events that hold the widget.
    static std::shared_ptr<Label> make(int i)
    {
        auto label = std::make_shared<Label>();
        label->m_rect = Rect(i * 7 % 200, i * 13 % 200, 120, 16);
        label->setFont("DejaVuSans_12");
        label->setText("label number " + std::to_string(i));
        return label;
    }
    void drawLabel() { drawText(m_rect); }
    void forgetCoordinates() { m_textCachedRect = Rect(); }
};

std::vector<std::shared_ptr<Label>> makeLabels()
{
    std::vector<std::shared_ptr<Label>> labels;
    for (int i = 0; i < LabelCount; ++i) labels.push_back(Label::make(i));
    return labels;
}

// The baseline (rebuild) lays the glyph coordinates out again every frame.
void drawLabels(benchmark::State& state, bool rebuild)
{
    if (!ready()) {
        state.SkipWithError("no display or font");
        return;
    }
    const auto labels = makeLabels();
    for (auto _ : state)
        g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] {
            for (const auto& label : labels) {
                if (rebuild) label->forgetCoordinates();
                label->drawLabel();
            }
        });
    state.SetItemsProcessed(state.iterations() * LabelCount);
}

void BM_WidgetTextFromCachedCoordinates(benchmark::State& state)
{
    drawLabels(state, false);
}
BENCHMARK(BM_WidgetTextFromCachedCoordinates)->Unit(benchmark::kMicrosecond);

void BM_WidgetTextRebuiltEachFrame(benchmark::State& state)
{
    drawLabels(state, true);
}
BENCHMARK(BM_WidgetTextRebuiltEachFrame)->Unit(benchmark::kMicrosecond);

// A chat line of 200 bytes: a coloured name, a text event and plain words.
std::string chatLine()
{
    std::string line = "{Player Name, #ffcc00}: look at [text-event]the golden sword[/text-event] near the fountain";
    while (line.size() < 200) line += " and more words";
    line.resize(200);
    return line;
}

void BM_SetColoredTextChatLine(benchmark::State& state)
{
    if (!ready()) {
        state.SkipWithError("no display or font");
        return;
    }
    const auto label = Label::make(0);
    const std::string line = chatLine();
    for (auto _ : state) label->setColoredText(line, true);
}
BENCHMARK(BM_SetColoredTextChatLine);

// Baseline: setText of the same visible text (the widget alternates so that each call changes it).
void BM_SetTextOfTheVisibleText(benchmark::State& state)
{
    if (!ready()) {
        state.SkipWithError("no display or font");
        return;
    }
    const auto label = Label::make(0);
    label->setColoredText(chatLine(), true);
    const std::string visible = label->getText();
    const std::string other = visible + " ";
    bool flip = false;
    for (auto _ : state) {
        label->setText(flip ? other : visible, true);
        flip = !flip;
    }
}
BENCHMARK(BM_SetTextOfTheVisibleText);

// Sixty-byte lines up to 4,000 bytes.
std::string longFieldText()
{
    std::string text;
    while (text.size() < 4000) text += "the quick brown fox jumps over the lazy dog, again and again\n";
    text.resize(4000);
    return text;
}

// Each iteration is one key: typing a byte and Backspace alternate, so the text keeps its size.
void BM_TextEditKeyInLongField(benchmark::State& state)
{
    if (!ready()) {
        state.SkipWithError("no display or font");
        return;
    }
    const auto edit = UITextEdit::create();
    edit->setFont("DejaVuSans_12");
    edit->setMultiline(true);
    edit->setRect(Rect(0, 0, 400, 300));
    edit->setText(longFieldText(), true);
    edit->setCursorPos(2000);
    bool type = true;
    for (auto _ : state) {
        if (type)
            edit->onKeyText("x");
        else
            edit->onKeyPress(Fw::KeyBackspace, Fw::KeyboardNoModifier, 0);
        type = !type;
        g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] { edit->drawSelf(DrawPoolType::ForegroundUI); });
    }
}
BENCHMARK(BM_TextEditKeyInLongField)->Unit(benchmark::kMicrosecond);

// Baseline: the glyph positions of the same text.
void BM_GlyphPositionsOfLongField(benchmark::State& state)
{
    if (!ready()) {
        state.SkipWithError("no display or font");
        return;
    }
    const BitmapFontPtr font = g_fonts.getFont("DejaVuSans_12");
    const std::string text = longFieldText();
    std::vector<Point> positions;
    Size size;
    for (auto _ : state) {
        font->calculateGlyphsPositions(text, Fw::AlignTopLeft, positions, &size);
        benchmark::DoNotOptimize(positions.data());
    }
}
BENCHMARK(BM_GlyphPositionsOfLongField)->Unit(benchmark::kMicrosecond);

} // namespace

/*
 * Lays out and draws a widget's text, and reads the style keys that shape it. Setters store a text
 * or font and lead to updateText, which derives the drawn string, glyph positions and text size
 * from m_text, may resize the widget, and drops the cached screen rect. drawText then refills its
 * coordinate buffers when that rect or the font's atlas region has changed, and hands them to the
 * current draw pool. Layout belongs to the logic thread, while drawing may happen on a worker. In
 * a widget built from HTML, m_text first has its white space normalised and a non-empty text waits
 * for the scheduled size pass.
 */
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/graphics/texture.h"
#include "framework/html/htmlnode.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luainterface.h"
#include "framework/stdext/string.h"
#include "framework/ui/layouts/uihtmlwhitespace.h"
#include "framework/ui/uistylekeys.h"
#include "framework/ui/uitranslator.h"
#include "framework/ui/uiwidget.h"

namespace {

// c - c * (1 - 1 / scale), truncated: a coordinate in the scaled drawing space.
int scaledCoordinate(int c, float scale)
{
    // The formula comes to c / scale: 100 at scale 2 gives 100 - 100 * 0.5 = 50. The cast drops
    // the fraction toward zero, so 15 at scale 2 gives 7 and -15 gives -7.
    return static_cast<int>(static_cast<float>(c) - static_cast<float>(c) * (1.0f - 1.0f / scale));
}

void upperCaseBytes(std::string& text)
{
    // Only the ASCII letters change, one byte for one byte, so multi-byte UTF-8 characters stay
    // intact and the length is the same.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// Leading decimal digits (an optional "-" first) as an integer; 0 without digits.
int32_t leadingInt(std::string_view text)
{
    // from_chars leaves the value alone when it fails, so the 0 set here is also the answer for a
    // number too large for 32 bits. It skips no spaces: "2px" gives 2, but " 2" gives 0.
    int32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The file's name without its directories and its extension.
std::string fontBaseName(std::string file)
{
    // The directories go first, so that a dot in a directory name is not taken for the extension:
    // "ui.v2/sans" gives "sans". Only the last extension is cut, so "a.b.ttf" gives "a.b".
    if (const auto slash = file.find_last_of("/\\"); slash != std::string::npos) file.erase(0, slash + 1);
    if (const auto dot = file.rfind('.'); dot != std::string::npos) file.resize(dot);
    return file;
}

// The stream reading of unsigned numbers would take "-1" as 65535.
uint16_t overflowLength(const KLMLNodePtr& node)
{
    // The whole value has to be a number from 0 to 65535: a sign, a leading space, or anything
    // after the digits, as in "12px", throws.
    const std::string& text = node->rawValue();
    uint32_t value = 0;
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || ptr != text.data() + text.size() || value > 0xffff)
        throw KLMLException(node, fmt::format("failed to cast node value '{}' to type 'unsigned short'", text));
    return static_cast<uint16_t>(value);
}

// A new font re-sizes an HTML box, the fit-content boxes around it and its line.
void refreshHtmlFont(UIWidget& widget)
{
    if (!widget.isOnHtml()) return;
    widget.scheduleHtmlTask(UIWidget::HtmlTask::SizePass);
    widget.refreshHtmlSize(true);
}

} // namespace

// Rebuilds everything derived from m_text, in a fixed order: event markup, colours, length limit,
// wrapping, glyph positions, size. Each step reads the result of the one before, so moving one
// would leave positions or sizes that belong to another string.
void UIWidget::updateText()
{
    // An empty m_textEvents means that the markup has not been taken out yet. After setColoredText
    // has extracted events, or an earlier pass has, the list is filled and the text is not scanned
    // again.
    if (hasEventListener(EVENT_TEXT_CLICK | EVENT_TEXT_HOVER) && m_textEvents.empty()) {
        parseTextEvents();
        // The markup is gone from the text: an HTML box measures what is shown.
        updateNaturalTextSize();
    }
    // wrapText below gets a pointer to this copy. m_textColors keeps its offsets into the
    // unwrapped m_text, so the next layout can start again from them.
    m_drawTextColors = m_textColors;

    m_drawText = m_text;
    // The limit counts bytes and includes the mark; 0 turns it off. With a limit of 10 and the
    // mark "...", a text of 12 bytes keeps 7 and ends up 10 long, while one of exactly 10 is left
    // whole.
    if (m_textOverflowLength > 0 && m_drawText.size() > m_textOverflowLength) {
        // A mark longer than the limit leaves no byte of the text.
        const std::size_t kept = m_textOverflowLength > m_textOverflowCharacter.size()
                                     ? m_textOverflowLength - m_textOverflowCharacter.size()
                                     : 0;
        m_drawText.resize(kept);
        m_drawText += m_textOverflowCharacter;
    }

    // Wrapping needs a width to wrap to. Without a valid rect the text is measured unwrapped, and
    // the resize below gives the widget its first size.
    if (hasFlag(FlagTextWrap) && m_rect.isValid()) {
        m_textWrapWidth = m_rect.width();
        // The options of an HTML text node are kept on its parent, which is also where
        // applyHtmlWhiteSpace writes them; the two must agree on the place.
        const TextWrapOptions* options = &m_textWrapOptions;
        if (m_htmlNode && m_htmlNode->type == HtmlNodeType::Text)
            if (const UIWidgetPtr parent = getParent()) options = &parent->m_textWrapOptions;
        if (m_font)
            m_drawText = m_font->wrapText(m_drawText, m_rect.width() - m_textOffset.x, *options, &m_drawTextColors);
    }

    if (m_font) {
        // Measures the string after cutting and wrapping. drawText passes these same positions to
        // the font, so they have to match m_drawText.
        m_font->calculateGlyphsPositions(m_drawText, static_cast<Fw::AlignmentFlag>(m_textAlign), m_glyphsPositions,
                                         &m_textSize);
        // Without a font there is no text size to take.
        const bool autoResize = hasFlag(FlagTextHorizontalAutoResize) || hasFlag(FlagTextVerticalAutoResize);
        if (!m_rect.isValid() || autoResize) {
            // A scale below 1 does not shrink the box. With paddings of 4 and 4, an offset of 2
            // and a text 50 wide, scale 1.5 gives 60 * 1.5 = 90, while scale 0.5 still gives 60.
            const float fs = std::max(m_fontScale, 1.0f);
            const auto textWidth = static_cast<int32_t>(
                static_cast<float>(m_paddingLeft + m_paddingRight + m_textOffset.x + m_textSize.width()) * fs);
            const auto textHeight = static_cast<int32_t>(
                static_cast<float>(m_textSize.height() + m_paddingTop + m_textOffset.y + m_paddingBottom) * fs);
            // The two sides are judged apart: a rect with a width but no height keeps its width
            // and takes only its height from the text.
            const bool widthValid = m_rect.right() >= m_rect.left();
            const bool heightValid = m_rect.bottom() >= m_rect.top();
            // Under wrapping the width decides where lines break, so horizontal auto-resize does
            // not take it back from the wrapped text.
            const int32_t width = !widthValid || (hasFlag(FlagTextHorizontalAutoResize) && !hasFlag(FlagTextWrap))
                                      ? textWidth
                                      : m_rect.width();
            const int32_t height = heightValid && !hasFlag(FlagTextVerticalAutoResize) ? m_rect.height() : textHeight;
            const Point topLeft = m_rect.topLeft();
            const int32_t oldHeight = m_rect.height();
            // Rect corners are inclusive, hence the -1: a width of 90 from x = 10 ends at x = 99.
            setRect(Rect(topLeft, Point(topLeft.x + width - 1, topLeft.y + height - 1)));
            // A text that grows or shrinks changes the height of the boxes sized from it; under a
            // fit-content width the parent's own measure follows it already.
            if (m_rect.height() != oldHeight && m_htmlNode && m_htmlNode->type == HtmlNodeType::Text)
                if (const UIWidgetPtr parent = getParent();
                    parent && (parent->getCssWidth().unit != CssLength::FitContent ||
                               parent->getDisplay() == DisplayType::TableCell))
                    invalidateAutoHeightAncestors();
        }
    }

    // Makes the next drawText refill its buffers even though the widget has not moved; otherwise
    // it would go on drawing the old glyphs.
    m_textCachedRect = Rect();
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

// Takes both sides from the text, whatever the auto-resize and wrap flags say. It relies on the
// m_textSize left by the last updateText and does not measure again itself.
void UIWidget::resizeToText()
{
    const float fs = std::max(m_fontScale, 1.0f);
    const auto width = static_cast<int32_t>(
        static_cast<float>(m_paddingLeft + m_paddingRight + m_textOffset.x + m_textSize.width()) * fs);
    const auto height = static_cast<int32_t>(
        static_cast<float>(m_textSize.height() + m_paddingTop + m_textOffset.y + m_paddingBottom) * fs);
    const Point topLeft = m_rect.topLeft();
    setRect(Rect(topLeft, Point(topLeft.x + width - 1, topLeft.y + height - 1)));
}

// Runs on the task filling the UI pool, which may be a worker while the logic thread waits:
// nothing here may enter Lua.
void UIWidget::drawText(const Rect& screenCoords)
{
    // The widget's own alpha decides for everything: at 0, coloured pieces and event underlines
    // are not drawn either.
    if (m_drawText.empty() || m_color.a() == 0 || !m_font) return;

    // Coordinates filled for another atlas region cannot be reused. The new region is stored
    // before the update, so one change triggers one update, and both branches clear the cached
    // rect so that the refill below happens in this same call.
    const AtlasRegion* region = currentAtlasRegion(m_font->getTexture().get());
    if (region != m_textAtlasRegion) {
        m_textAtlasRegion = region;
        if (LuaInterface::isOnLuaThread()) {
            updateText();
        } else {
            // A resize would update the layout, whose events run Lua: the update goes to the
            // logic thread, and this frame refills with the glyph positions it has.
            m_textCachedRect = Rect();
            // The event holds a reference that keeps the widget object alive until it runs, but
            // the widget may have been destroyed in the meantime, hence the check.
            g_dispatcher.addEvent([self = self()] {
                if (!self->isDestroyed()) self->updateText();
            });
        }
    }

    const bool colored = !m_drawTextColors.empty();
    if (screenCoords != m_textCachedRect) {
        m_textCachedRect = screenCoords;
        Rect textRect = screenCoords;
        Point offset = m_textOffset;
        // The buffers are drawn under scale(m_fontScale), so the screen rect and offset are
        // divided by it first: a left edge at 100 is filled as 50 for scale 2 and is drawn at 100
        // again.
        if (m_fontScale != 1.0f) {
            textRect = Rect(
                Point(scaledCoordinate(textRect.left(), m_fontScale), scaledCoordinate(textRect.top(), m_fontScale)),
                Point(scaledCoordinate(textRect.right(), m_fontScale),
                      scaledCoordinate(textRect.bottom(), m_fontScale)));
            offset = Point(scaledCoordinate(offset.x, m_fontScale), scaledCoordinate(offset.y, m_fontScale));
        }
        textRect.translate(offset);

        if (hasEventListener(EVENT_TEXT_CLICK | EVENT_TEXT_HOVER)) updateGlyphsCoords();

        const auto align = static_cast<Fw::AlignmentFlag>(m_textAlign);
        // Coloured text fills one buffer per colour, each added to the pool with its own colour
        // below; plain text needs a single buffer, painted in m_color.
        if (colored)
            m_font->fillTextColorCoords(m_textColorCoords, m_drawText, m_drawTextColors, m_textSize, align, textRect,
                                        m_glyphsPositions);
        else
            m_font->fillTextCoords(*m_textCoords, m_drawText, m_textSize, align, textRect, m_glyphsPositions);
    }

    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool) return;
    g_drawPool.scale(m_fontScale);
    g_drawPool.setDrawOrder(m_textDrawOrder);
    DrawMethod method;
    if (colored) {
        for (const auto& [color, coords] : m_textColorCoords) pool->add(color, m_font->getTexture(), method, coords);
    } else {
        pool->add(m_color, m_font->getTexture(), method, m_textCoords);
    }
    // Order and scale are state of the draw pool, so they are put back before anything else is
    // added.
    g_drawPool.resetDrawOrder();
    g_drawPool.scale(1.0f);

    // The event underlines are added after the scale is back at 1, so their rects have to be in
    // plain screen coordinates. They take m_color even in coloured text.
    if (m_textDrawCoords && m_textDrawCoords->getVertexCount() > 0)
        pool->add(m_color, nullptr, method, m_textDrawCoords);
}

void UIWidget::setText(std::string_view text, bool dontFireLuaCall)
{
    std::string newText(text);
    if (hasFlag(FlagTextOnlyUpperCase)) upperCaseBytes(newText);
    // Compared after upper-casing, since m_text holds the converted form. An equal text still goes
    // on when colours are set, because a plain text has to drop them.
    if (newText == m_text && m_textColors.empty()) return;

    // All of these hold offsets into the old text or are built from them. Emptying m_textEvents
    // also lets updateText look for markup in the new text.
    m_textColors.clear();
    m_drawTextColors.clear();
    m_textColorCoords.clear();
    m_textEvents.clear();

    const std::string oldText = std::move(m_text);
    m_text = std::move(newText);
    // The size pass of widgets built from HTML lays their text out once the HTML layout runs
    // it. It skips an element left with no text and no children, so an emptied text is laid out
    // here, or the old one would stay drawn.
    const bool html = isOnHtml() && !isTextEdit();
    if (html) {
        // Has to come before the size pass and the layout, as it rewrites m_text and sets the wrap
        // flags they work from.
        applyHtmlWhiteSpace();
        scheduleHtmlTask(HtmlTask::SizePass);
    }
    if (!html || m_text.empty()) updateText();
    if (html) refreshHtmlSize(true);

    if (!dontFireLuaCall) {
        // A copy, so that a handler which sets the text again does not change the argument it was
        // given.
        const std::string current = m_text;
        onTextChange(current, oldText);
    }
}

// Rewrites m_text by the node's "white-space" value and sets the flags to match. Values not named
// here, like a missing one, act as "normal": spaces collapse and lines wrap.
void UIWidget::applyHtmlWhiteSpace()
{
    if (!m_htmlNode) return;
    const HtmlNode& node = *m_htmlNode;
    std::string_view ws = node.getStyle("white-space");
    if (ws.empty()) ws = "normal";

    TextWrapOptions* options = &m_textWrapOptions;
    if (node.type == HtmlNodeType::Text)
        if (const UIWidgetPtr parent = getParent()) options = &parent->m_textWrapOptions;
    // Defaults are restored only where the node has no value of its own, so options read from the
    // style keys are not overwritten.
    if (node.getStyle("overflow-wrap").empty()) options->overflowWrap = TextWrapOptions::OverflowWrapNormal;
    if (node.getStyle("word-break").empty()) options->wordBreak = TextWrapOptions::WordBreakNormal;

    // Asked before the text is collapsed, while m_text still has the spaces at its ends.
    const auto [leading, trailing] = keptBoundarySpaces(node, m_text);

    const bool preserved = ws == "pre" || ws == "pre-wrap";
    // "nowrap" and "pre" keep their lines and size the widget to them.
    const bool singleLines = ws == "nowrap" || ws == "pre";
    // "normal", "pre-wrap" and "pre-line" wrap at the widget's width; the other two turn wrapping
    // off and auto-resize both ways.
    setFlag(FlagTextWrap, !singleLines);
    setFlag(FlagTextHorizontalAutoResize, singleLines);
    setFlag(FlagTextVerticalAutoResize, singleLines);

    if (preserved) {
        m_text = trimLeadingLineBreak(m_text);
    } else {
        const bool keepLineBreaks = ws == "pre-line";
        std::string text = collapseWhiteSpace(keepLineBreaks ? trimLeadingLineBreak(m_text) : m_text, keepLineBreaks);
        // A text of nothing but spaces becomes one space even when both ends are kept, not two.
        // Otherwise each end gets its own: "a  b" with only the leading one kept becomes " a b".
        if (text.empty()) {
            if (leading || trailing) text = " ";
        } else {
            if (leading) text.insert(text.begin(), ' ');
            if (trailing) text += ' ';
        }
        m_text = std::move(text);
    }
    updateNaturalTextSize();
}

// Measures m_text without wrapping or length limit, so the result does not depend on the widget's
// current width. It has to run again whenever the text or the font changes.
void UIWidget::updateNaturalTextSize()
{
    if (!m_htmlNode || !m_font) return;
    // One scratch list for every widget: this runs on the logic thread only.
    static std::vector<Point> scratch;
    m_font->calculateGlyphsPositions(m_text, Fw::AlignTopLeft, scratch, &m_naturalTextSize);
}

void UIWidget::setFont(const std::string& name)
{
    m_font = g_fonts.getFont(name);
    // Forgets the TrueType file, or a later setStroke would load it again and replace the font
    // chosen here.
    m_ttfFontFile.clear();
    m_ttfFontName.clear();
    m_ttfFontSize = 0;
    updateNaturalTextSize();
    updateText();
    onFontChange(name);
    refreshHtmlFont(*this);
}

void UIWidget::setTTFFont(const std::string& file, int32_t size, int32_t strokeWidth, const Color& strokeColor)
{
    // The loader's own naming, so that widgets and the font manager agree on the name.
    std::string name = TTFLoader::fontName(file, size, strokeWidth, strokeColor);
    if (!g_fonts.fontExists(name)) {
        // The font manager logs why the load failed.
        name = g_fonts.importTTFFont(file, size, strokeWidth, strokeColor);
        // Leaves before any field is touched, so a failed load keeps the previous font and stroke
        // together.
        if (name.empty()) return;
    }
    m_textStrokeWidth = strokeWidth;
    m_textStrokeColor = strokeColor;
    m_ttfFontFile = file;
    m_ttfFontName = fontBaseName(file);
    m_ttfFontSize = size;
    m_font = g_fonts.getFont(name);
    updateNaturalTextSize();
    updateText();
    onFontChange(file);
    refreshHtmlFont(*this);
}

// A stroke is part of the loaded font, so changing it means loading the font anew from its file
// and size. These come from the fields set by setTTFFont or, failing that, from the font's name.
void UIWidget::setStroke(int32_t width, const Color& color)
{
    if (m_font && !m_ttfFontFile.empty() && m_ttfFontSize > 0) {
        setTTFFont(m_ttfFontFile, m_ttfFontSize, width, color);
        return;
    }
    if (m_font) {
        // A name like sans_14_s1_000000ff tells the file and the size again.
        std::string name = m_font->getName();
        // In the example the cut leaves "sans_14"; the last underscore then splits it into the
        // file "sans" and the size 14.
        if (const auto stroke = name.find("_s"); stroke != std::string::npos) name.resize(stroke);
        const auto underscore = name.rfind('_');
        if (underscore != std::string::npos && underscore + 1 < name.size()) {
            const std::string_view digits = std::string_view(name).substr(underscore + 1);
            int32_t size = 0;
            const auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
            const std::string base = name.substr(0, underscore);
            if (error == std::errc() && ptr != digits.data() && !base.empty()) {
                setTTFFont(base, size, width, color);
                return;
            }
        }
    }
    // Without a known file and size the stroke is only remembered: the font and the layout stay as
    // they are.
    m_textStrokeWidth = width;
    m_textStrokeColor = color;
}

std::string UIWidget::getFontName() const
{
    return m_font ? m_font->getName() : std::string();
}

// Works in two passes. The TrueType keys together describe one font, so they are collected first,
// whatever their order; the font is then set once, before the other keys lay out text with it.
void UIWidget::parseTextStyle(const KLMLNodePtr& styleNode)
{
    std::string ttfFile;
    int32_t ttfSize = 12;
    int32_t strokeWidth = 0;
    Color strokeColor = Color::black;
    // Only values are read here, so the keys are walked in place.
    for (int i = 0; i < styleNode->size(); ++i) {
        const KLMLNodePtr& node = styleNode->childAt(i);
        if (node->isNull()) continue;
        const std::string_view tag = node->tag();
        if (tag == "ttf-font") {
            ttfFile = node->value();
        } else if (tag == "ttf-font-size") {
            ttfSize = node->value<int>();
        } else if (tag == "ttf-stroke" || tag == "stroke") {
            const std::vector<std::string> words = stdext::split(node->value(), " ");
            // "2 red" sets width 2 and the colour, while "2" alone leaves the colour as it was. A
            // later stroke key overrides an earlier one.
            strokeWidth = words.empty() ? 0 : leadingInt(words[0]);
            if (words.size() > 1) strokeColor = Color(words[1]);
        } else if (tag == "ttf-stroke-width") {
            strokeWidth = node->value<int>();
        } else if (tag == "ttf-stroke-color") {
            strokeColor = node->value<Color>();
        }
    }
    // Size and stroke have an effect here only together with a "ttf-font" key.
    const bool ttf = !ttfFile.empty();
    if (ttf) {
        g_logger.debug("ParseTextStyle: setting TTF font '{}' size {} stroke {} rgba({},{},{},{})", ttfFile, ttfSize,
                       strokeWidth, strokeColor.r(), strokeColor.g(), strokeColor.b(), strokeColor.a());
        setTTFFont(ttfFile, ttfSize, strokeWidth, strokeColor);
    }

    using KeyHandler = void (*)(UIWidget&, const KLMLNodePtr&);
    // The lambdas are local to this member, so they reach the widget's fields.
    static const absl::flat_hash_map<std::string_view, KeyHandler> keys = {
        {"text", [](UIWidget& w, const KLMLNodePtr& n) { w.setText(n->value()); }},
        {"text-align",
         [](UIWidget& w, const KLMLNodePtr& n) {
             const uint32_t align = translateAlignment(n->value());
             // An unchanged alignment saves a full layout.
             if (align == w.m_textAlign) return;
             w.m_textAlign = align;
             w.updateText();
         }},
        {"text-offset", [](UIWidget& w, const KLMLNodePtr& n) { w.setTextOffset(n->value<Point>()); }},
        {"text-wrap", [](UIWidget& w, const KLMLNodePtr& n) { w.setTextWrap(n->value<bool>()); }},
        {"text-auto-resize", [](UIWidget& w, const KLMLNodePtr& n) { w.setTextAutoResize(n->value<bool>()); }},
        {"text-horizontal-auto-resize",
         [](UIWidget& w, const KLMLNodePtr& n) { w.setTextHorizontalAutoResize(n->value<bool>()); }},
        {"text-vertical-auto-resize",
         [](UIWidget& w, const KLMLNodePtr& n) { w.setTextVerticalAutoResize(n->value<bool>()); }},
        {"text-only-upper-case",
         [](UIWidget& w, const KLMLNodePtr& n) {
             // The flag is set first, so that setText converts the current text. Turning it off
             // does not bring lower case back, since m_text already holds the capitals.
             w.setFlag(FlagTextOnlyUpperCase, n->value<bool>());
             const std::string text = w.m_text;
             w.setText(text);
         }},
        {"font-scale", [](UIWidget& w, const KLMLNodePtr& n) { w.setFontScale(n->value<float>()); }},
        {"font-size",
         [](UIWidget& w, const KLMLNodePtr& n) {
             // The size is taken in tenths: 10 gives scale 1.0 and 15 gives 1.5. Zero and negative
             // sizes are ignored.
             const int64_t size = stdext::to_rounded_int(n->value());
             if (size > 0) w.setFontScale(static_cast<float>(size) * 0.1f);
         }},
        // The wrap options take effect at the next layout of the text.
        {"word-break",
         [](UIWidget& w, const KLMLNodePtr& n) {
             const std::string& v = n->value();
             w.m_textWrapOptions.wordBreak = v == "break-all"  ? TextWrapOptions::WordBreakAll
                                             : v == "keep-all" ? TextWrapOptions::WordBreakKeepAll
                                                               : TextWrapOptions::WordBreakNormal;
         }},
        {"overflow-wrap",
         [](UIWidget& w, const KLMLNodePtr& n) {
             const std::string& v = n->value();
             w.m_textWrapOptions.overflowWrap = v == "anywhere"     ? TextWrapOptions::OverflowWrapAnywhere
                                                : v == "break-word" ? TextWrapOptions::OverflowWrapBreakWord
                                                                    : TextWrapOptions::OverflowWrapNormal;
         }},
        {"hyphens",
         [](UIWidget& w, const KLMLNodePtr& n) {
             // Any value other than "none" and "auto" means manual; the two options above fall
             // back to normal in the same way.
             const std::string& v = n->value();
             w.m_textWrapOptions.hyphens = v == "none"   ? TextWrapOptions::HyphensNone
                                           : v == "auto" ? TextWrapOptions::HyphensAuto
                                                         : TextWrapOptions::HyphensManual;
         }},
        {"text-lang", [](UIWidget& w, const KLMLNodePtr& n) { w.m_textLang = n->value(); }},
        {"text-overflow-length", [](UIWidget& w, const KLMLNodePtr& n) { w.setTextOverflowLength(overflowLength(n)); }},
        {"text-overflow-character", [](UIWidget& w, const KLMLNodePtr& n) { w.setTextOverflowCharacter(n->value()); }},
    };

    // A TrueType font of the same style wins.
    static constexpr KeyHandler setFontByName = [](UIWidget& w, const KLMLNodePtr& n) { w.setFont(n->value()); };
    // "font" is decided here and not in the table, because the table is static and shared by all
    // styles, while ttf belongs to this one. Keys that are not about text give null.
    const auto handler = [ttf](const KLMLNode& node) -> KeyHandler {
        const std::string_view tag = node.tag();
        if (tag == "font") return ttf ? nullptr : setFontByName;
        const auto it = keys.find(tag);
        return it == keys.end() ? nullptr : it->second;
    };
    // Unlike the first pass, these handlers change the widget and can fire events such as
    // onTextChange, so the keys are not walked in place.
    uistyle::forEachKey(styleNode, handler, [this](KeyHandler apply, const KLMLNodePtr& node) { apply(*this, node); });
}

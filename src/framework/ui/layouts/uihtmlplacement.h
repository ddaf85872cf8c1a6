#pragma once

#include <cstdint>

#include "framework/const.h"
#include "framework/stdext/point.h"
#include "framework/ui/declarations.h"

class UIWidget;
class UIAnchorLayout;
struct UIAnchor;

// Where a box built from HTML lands. The flow pass hooks each box to its parent or a
// sibling; the anchor pass then asks this class for the CSS rules on top of the plain
// anchors: line boxes of inline content, margin collapsing, auto margins, relative
// offsets and the containing block of an absolute box. The size pass asks it for the
// margins through which an absolute box's offsets act.
class HtmlPlacement
{
public:
    // The line values of the widget, read from its following siblings in `layout`.
    HtmlPlacement(const UIAnchorLayout& layout, const UIWidget& widget, const UIWidgetPtr& parent);

    // The widget an anchored edge is measured against: the parent, or an absolute
    // box's containing block for the sides whose offsets are set.
    const UIWidgetPtr& baseFor(Fw::AnchorEdge anchoredEdge) const;
    // Auto margins place the box between its base's content edges instead of the anchor.
    bool centresByAutoMargins(Fw::AnchorEdge anchoredEdge, bool hookedIsBase) const;
    // The box's x1 between the base's content edges; `width` is x2 - x1.
    int32_t autoMarginLeft(const UIWidget& base, int32_t width) const;
    // The hooked point where the flow left a sibling that its relative offsets moved.
    int32_t flowPoint(const UIAnchor& anchor, const UIWidget& hooked, bool sibling, int32_t point) const;
    // What the anchored edge adds to the hooked point (top, left, centres) or takes from it
    // (bottom, right); `sibling` when the hooked widget is not the base.
    int32_t margin(const UIAnchor& anchor, const UIWidget& hooked, bool sibling) const;
    // How far a relatively positioned box is drawn from where the flow put it.
    static Point relativeShift(const UIWidget& widget);

    // The offsets of an absolute box, as margins to the containing block's edges, and the
    // size its offsets give it (the size pass, after the box's other sizes).
    static void placeAbsolute(UIWidget& widget);

private:
    struct Axis;
    static void ownMargins(UIWidget& widget, int32_t (&own)[4]);
    static void placeAbsoluteAxis(UIWidget& widget, bool horizontal, int32_t extent, Axis& axis, int32_t marginSum);
    void readLine(const UIAnchorLayout& layout, const UIWidgetPtr& parent);
    int32_t topMargin(const UIWidget& hooked, bool sibling) const;
    int32_t bottomMargin(const UIWidget& hooked, bool sibling) const;
    int32_t leftMargin(const UIWidget& hooked, bool sibling) const;
    int32_t rightMargin(const UIWidget& hooked) const;

    const UIWidget& m_widget;
    UIWidgetPtr m_parent;
    UIWidgetPtr m_containingBlock;
    bool m_inline{false};
    bool m_autoMarginCentre{false};
    int32_t m_lineTopMargin{0};
    int32_t m_lineExtent{0};
    int32_t m_lineCentreOffset{0};
};

#include <array>
#include <utility>
#include <vector>

#include "framework/core/eventdispatcher.h"
#include "framework/klml/klmlnode.h"
#include "framework/platform/platform.h"
#include "framework/stdext/string.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr std::array<std::pair<std::string_view, Fw::WidgetState>, 14> stateNames{{
    {"active", Fw::ActiveState},
    {"focus", Fw::FocusState},
    {"hover", Fw::HoverState},
    {"pressed", Fw::PressedState},
    {"disabled", Fw::DisabledState},
    {"checked", Fw::CheckedState},
    {"on", Fw::OnState},
    {"first", Fw::FirstState},
    {"middle", Fw::MiddleState},
    {"last", Fw::LastState},
    {"alternate", Fw::AlternateState},
    {"dragging", Fw::DraggingState},
    {"hidden", Fw::HiddenState},
    {"mobile", Fw::MobileState},
}};

// A state block's condition names a state without regard to case or
// surrounding blanks; InvalidState for any other name.
Fw::WidgetState translateState(std::string name)
{
    stdext::trim(name);
    stdext::tolower(name);
    for (const auto& [text, state] : stateNames)
        if (text == name) return state;
    return Fw::InvalidState;
}

// Every condition of a "$" block holds: a name for a held state, "!" and a
// name for one not held. An unknown name is never held.
bool blockMatches(const std::string& tag, uint32_t states)
{
    for (std::string condition : stdext::split(std::string_view(tag).substr(1), " ")) {
        if (condition.empty()) continue;
        const bool negated = condition.front() == '!';
        if (negated) condition.erase(0, 1);
        const Fw::WidgetState state = translateState(condition);
        const bool held = state != Fw::InvalidState && (states & state) != 0;
        if (held == negated) return false;
    }
    return true;
}

bool hasStateBlock(const KLMLNodePtr& style)
{
    for (int i = 0; i < style->size(); ++i) {
        const KLMLNodePtr& child = style->childAt(i);
        if (!child->isNull() && child->tag().starts_with('$')) return true;
    }
    return false;
}

// The active, disabled and hidden states a parent passes on: while it hands a change down to its
// children its own bit still holds the old value, so the value handed down is read here.
// The parent's state already covers its ancestors: no walk to the root per widget.
struct Propagation
{
    const UIWidget* widget;
    Fw::WidgetState state;
    bool value;
};
std::vector<Propagation> propagations;

bool inheritedFrom(const UIWidget* parent, Fw::WidgetState state)
{
    if (!parent) return false;
    if (!propagations.empty() && propagations.back().widget == parent && propagations.back().state == state)
        return propagations.back().value;
    return parent->hasState(state);
}

} // namespace

bool UIWidget::computeState(Fw::WidgetState state, bool proposed, bool& value) const
{
    const UIWidgetPtr parent = getParent();
    switch (state) {
    case Fw::ActiveState:
        // The parent's bit answers for the chain above it. A widget without a parent gets its
        // states only once it is added, so its own flag stands for it.
        value = hasFlag(FlagEnabled) &&
                (!parent || (parent->m_focusedChild.get() == this &&
                             (parent->m_parent.expired() ? parent->hasFlag(FlagEnabled)
                                                         : inheritedFrom(parent.get(), Fw::ActiveState))));
        return true;
    case Fw::FocusState:
        value = parent && parent->m_focusedChild.get() == this;
        return true;
    case Fw::HoverState:
        value = isOnHtml() ? proposed : g_ui.getHoveredWidget().get() == this && !hasState(Fw::DisabledState);
        return true;
    case Fw::PressedState:
        value = isOnHtml() ? proposed : g_ui.getPressedWidget().get() == this;
        return true;
    case Fw::DisabledState:
        value = !hasFlag(FlagEnabled) || inheritedFrom(parent.get(), Fw::DisabledState);
        return true;
    case Fw::FirstState:
        value = parent && m_childIndex == 1;
        return true;
    case Fw::MiddleState:
        value = !parent || (m_childIndex != 1 && m_childIndex != parent->getChildCount());
        return true;
    case Fw::LastState:
        value = parent && m_childIndex == parent->getChildCount();
        return true;
    case Fw::AlternateState:
        value = parent && m_childIndex % 2 == 1;
        return true;
    case Fw::DraggingState:
        value = g_ui.getDraggingWidget().get() == this;
        return true;
    case Fw::HiddenState:
        value = !hasFlag(FlagVisible) || inheritedFrom(parent.get(), Fw::HiddenState);
        return true;
    case Fw::MobileState:
        value = g_platform.isDevice(Platform::Mobile);
        return true;
    default:
        // Checked and on are set by their setters only.
        return false;
    }
}

void UIWidget::updateState(Fw::WidgetState state, bool proposed)
{
    if (isDestroyed() || state == Fw::InvalidState) return;
    const bool oldValue = hasState(state);
    bool newValue = false;
    if (!computeState(state, proposed, newValue)) return;

    // These reach the whole subtree, children before their parent.
    const bool inherited = state == Fw::ActiveState || state == Fw::DisabledState || state == Fw::HiddenState;
    // A childless widget copies no list: a deque makes two allocations even when empty.
    if (inherited && newValue != oldValue && !m_children.empty()) {
        const std::deque<UIWidgetPtr> children = m_children;
        propagations.push_back({this, state, newValue});
        for (const UIWidgetPtr& child : children) child->updateState(state, false);
        propagations.pop_back();
    }

    const uint32_t oldStates = m_states;
    m_states = newValue ? m_states | state : m_states & ~static_cast<uint32_t>(state);
    if (m_states == oldStates) return;

    updateStyle();
    // A widget enabled again under the pointer may be the hovered one now.
    if (state == Fw::DisabledState && !newValue && hasState(Fw::HoverState)) g_ui.updateHoveredWidget(false);
    if (state == Fw::HiddenState) onVisibilityChange(!newValue);
}

void UIWidget::updateStates()
{
    if (isDestroyed()) return;
    for (uint32_t state = Fw::ActiveState; state != Fw::LastWidgetState; state <<= 1)
        updateState(static_cast<Fw::WidgetState>(state));
}

void UIWidget::updateChildrenIndexStates()
{
    if (isDestroyed() || hasFlag(FlagIndexStatesPending)) return;
    setFlag(FlagIndexStatesPending, true);
    g_dispatcher.deferEvent([self = self()] {
        if (!self->isDestroyed()) {
            const std::deque<UIWidgetPtr> children = self->m_children;
            for (const UIWidgetPtr& child : children) {
                child->updateState(Fw::FirstState);
                child->updateState(Fw::MiddleState);
                child->updateState(Fw::LastState);
                child->updateState(Fw::AlternateState);
            }
        }
        self->setFlag(FlagIndexStatesPending, false);
    });
}

void UIWidget::updateStyle()
{
    if (isDestroyed()) return;
    if (hasFlag(FlagApplyingStyle) && !hasFlag(FlagStyleUpdatePending)) {
        setFlag(FlagStyleUpdatePending, true);
        g_dispatcher.deferEvent([self = self()] {
            self->setFlag(FlagStyleUpdatePending, false);
            self->updateStyle();
        });
        return;
    }
    if (!m_style) return;
    // Nothing to put back and no block that could match: the empty state style stays as it is.
    if (m_stateStyle && m_stateStyle->size() == 0 && !hasStateBlock(m_style)) return;

    const KLMLNodePtr stateStyle = KLMLNode::create();
    // The keys the previous state style changed go back to the base values.
    if (m_stateStyle) {
        for (const KLMLNodePtr& key : m_stateStyle->children())
            if (const KLMLNodePtr base = m_style->get(key->tag())) stateStyle->addChild(base->clone());
    }
    // Matching and merging run no script code: the blocks are walked in place.
    for (int i = 0; i < m_style->size(); ++i) {
        const KLMLNodePtr& block = m_style->childAt(i);
        if (!block->isNull() && block->tag().starts_with('$') && blockMatches(block->tag(), m_states))
            stateStyle->merge(block);
    }

    applyStyle(stateStyle);
    m_stateStyle = stateStyle;
}

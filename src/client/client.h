#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/graphicalapplication.h"
#include "framework/stdext/sharedhandle.h"

class UIMap;
using UIMapPtr = std::shared_ptr<UIMap>;

// Joins the game layer to the application shell: the frame loop asks it which pools to
// repaint and has it fill them, forwarding the map pools to the "gameMapPanel" widget.
// It also keeps the transparency of magic effects by who caused them, and of missiles.
class Client : public ApplicationDrawEvents
{
public:
    static constexpr uint8_t EffectSourceCount = 5;

    // Brings the game layer up, once, after the application's initialisation.
    void init();
    // The client's script API, registered after the framework's.
    static void registerLuaFunctions();

    void preLoad() override;
    void draw(DrawPoolType type) override;
    bool canDraw(DrawPoolType type) const override;
    bool isLoadingAsyncTexture() override;
    bool isLoadingAsyncTextureForced() override;
    void onLoadingAsyncTextureChanged(bool loadingAsync) override;
    void doMapScreenshot(std::string fileName) override;

    // The pool tasks share the reference: each takes one copy and works on it, so a task
    // that drops the reference never frees the widget another is drawing.
    UIMapPtr getMapWidget() const { return m_mapWidget.load(); }
    void clearMapWidget() { m_mapWidget.store(nullptr); }
    // The held widget, or none once it has been destroyed (the reference is then dropped).
    UIMapPtr liveMapWidget();

    // Kinds 0 to 4; another kind draws opaque.
    float getEffectAlpha(uint8_t source) const { return source < EffectSourceCount ? m_effectAlpha[source] : 1.0f; }
    void setEffectAlpha(float alpha) { setOwnSpellEffectAlpha(alpha); }
    void setOwnSpellEffectAlpha(float alpha) { m_effectAlpha[1] = alpha; }
    void setOtherPlayerSpellEffectAlpha(float alpha) { m_effectAlpha[2] = alpha; }
    void setCreatureSpellEffectAlpha(float alpha) { m_effectAlpha[3] = alpha; }
    void setBossAreaCreatureEffectAlpha(float alpha) { m_effectAlpha[4] = alpha; }
    float getMissileAlpha() const { return m_missileAlpha; }
    void setMissileAlpha(float alpha) { m_missileAlpha = alpha; }

private:
    stdext::SharedHandle<UIMap> m_mapWidget;
    std::array<float, EffectSourceCount> m_effectAlpha{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float m_missileAlpha{1.0f};
};

extern Client g_client;

// The "gameMapPanel" widget: the one the client holds, else looked up as the client's first
// map-pool draw would; none while the interface has no such panel.
UIMapPtr gameMapPanel();

// The application holds the global client through this handle, which never deletes it.
ApplicationDrawEventsPtr clientDrawEvents();

-- The game screen: the map widget the client draws the world in ("gameMapPanel"),
-- shown while a session (live or replayed) runs, following the local player.
GameScreen = {}

local mapPanel

local function onGameStart()
    mapPanel:followCreature(g_game.getLocalPlayer())
    mapPanel:show()
end

local function onGameEnd()
    mapPanel:hide()
    mapPanel:followCreature(nil)
end

function GameScreen.getMapPanel()
    return mapPanel
end

function GameScreen.init()
    mapPanel = g_ui.displayUI('/modules/game_screen/gamescreen')
    connect(g_game, 'onGameStart', onGameStart)
    connect(g_game, 'onGameEnd', onGameEnd)
end

function GameScreen.terminate()
    if mapPanel then mapPanel:destroy() end
    mapPanel = nil
end

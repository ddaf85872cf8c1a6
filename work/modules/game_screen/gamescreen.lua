-- The game screen, shown while a session (live or replayed) runs: the player's name, health and
-- mana with a logout button above, the map the client draws the world in ("gameMapPanel",
-- following the local player) and the console below (console.lua). When the session ends, the
-- entry panel is told why, unless the player asked for the end.
GameScreen = {}

local screen
local mapPanel

-- What the running session has seen of its end: a replay, a logout the player asked for, the
-- player's death with the server's text after it, the connection's error.
local session = {}

-- Directions as g_game counts them.
local North, East, South, West = 0, 1, 2, 3
local NorthEast, SouthEast, SouthWest, NorthWest = 4, 5, 6, 7

-- The arrows and the keypad, laid out as the directions they point to.
local walkKeys = {
    [KeyUp] = North, [KeyRight] = East, [KeyDown] = South, [KeyLeft] = West,
    [KeyNumpad8] = North, [KeyNumpad6] = East, [KeyNumpad2] = South, [KeyNumpad4] = West,
    [KeyNumpad9] = NorthEast, [KeyNumpad3] = SouthEast, [KeyNumpad1] = SouthWest, [KeyNumpad7] = NorthWest,
}

local function ctrlHeld(modifiers)
    return bit.band(modifiers, KeyboardCtrlModifier) ~= 0
end

-- A held key repeats every few milliseconds: a repeat walks on only once the last step could
-- have ended, so holding a key walks at the player's own pace.
local lastStepTime = 0
local function step(direction, repeated)
    local player = g_game.getLocalPlayer()
    if repeated and (not player or not player:canWalk(false) or
                     g_clock.millis() - lastStepTime < player:getStepDuration(false, direction)) then
        return
    end
    if g_game.walk(direction) then lastStepTime = g_clock.millis() end
end

-- While the map has the focus: a direction key walks, with Ctrl it turns; Enter goes to the
-- console's input line.
local function onMapKeyPress(_, keyCode, modifiers, autoRepeatTicks)
    local direction = walkKeys[keyCode]
    if direction and ctrlHeld(modifiers) then
        g_game.turn(direction)
        return true
    elseif direction and modifiers == 0 then
        step(direction, autoRepeatTicks > 0)
        return true
    elseif keyCode == KeyEnter and modifiers == 0 then
        Console.focus()
        return true
    end
    return false
end

-- Whichever part of the screen has the focus.
local function onScreenKeyPress(_, keyCode, modifiers)
    if keyCode == KeyL and ctrlHeld(modifiers) then
        GameScreen.logout()
        return true
    elseif modifiers == 0 and (keyCode == KeyPageUp or keyCode == KeyPageDown) then
        Console.page(keyCode == KeyPageUp and 1 or -1)
        return true
    end
    return false
end

-- A live session ends when the server has let the player go; a replay ends at once.
function GameScreen.logout()
    session.logout = true
    if session.replay then
        g_game.cancelLogin()
    else
        g_game.safeLogout()
    end
end

-- The status line's figures, each kept by its own event of the local player.
local shown = {}
local function showPlayerStatus()
    screen:getChildById('playerStatus'):setText(string.format('%s%s   Health %d/%d   Mana %d/%d',
        session.replay and 'Replay   ' or '', shown.name, shown.health, shown.maxHealth, shown.mana, shown.maxMana))
end

-- The local player is new with every session.
local function watchPlayer(player)
    shown = { name = player:getName(), health = player:getHealth(), maxHealth = player:getMaxHealth(),
              mana = player:getMana(), maxMana = player:getMaxMana() }
    player.onChangeName = function(_, name)
        shown.name = name
        showPlayerStatus()
    end
    player.onHealthChange = function(_, health, maxHealth)
        shown.health, shown.maxHealth = health, maxHealth
        showPlayerStatus()
    end
    player.onManaChange = function(_, mana, maxMana)
        shown.mana, shown.maxMana = mana, maxMana
        showPlayerStatus()
    end
    showPlayerStatus()
end

function GameScreen.focusMap()
    mapPanel:focus()
end

local function showDeath()
    local notice = screen:getChildById('deathNotice')
    notice:setText(session.death)
    notice:show()
end

-- The server's text after the death, when it sends one, joins the notice.
local function onTextMessage(_, text)
    if session.death and not session.deathText then
        session.deathText = text
        session.death = session.death .. '\n' .. text
        showDeath()
    end
end

local function onDeath()
    if session.death then return end
    session.death = 'You are dead.'
    Console.notice(session.death)
    showDeath()
end

-- Raised before the session ends; one that fails before the game started is the entry
-- panel's to tell.
local function onConnectionError(message)
    if g_game.isOnline() then session.error = message end
end

local function onGameStart()
    session = { replay = EntryPanel.isReplay() }
    local player = g_game.getLocalPlayer()
    mapPanel:followCreature(player)
    watchPlayer(player)
    Console.clear()
    screen:getChildById('logoutButton'):setText(session.replay and 'End replay' or 'Log out')
    screen:getChildById('deathNotice'):hide()
    screen:show()
    screen:raise()
    screen:focus()
    GameScreen.focusMap()
end

-- Nothing to say after a logout the player asked for, nor after a replay.
local function endNote()
    if session.logout or session.replay then return '' end
    return session.death or session.error or 'Connection lost'
end

local function onGameEnd()
    EntryPanel.showStatus(endNote())
    session = {}
    screen:hide()
    mapPanel:followCreature(nil)
end

function GameScreen.getMapPanel()
    return mapPanel
end

function GameScreen.init()
    screen = g_ui.displayUI('/modules/game_screen/gamescreen')
    mapPanel = screen:getChildById('gameMapPanel')
    mapPanel.onKeyPress = onMapKeyPress
    screen.onKeyPress = onScreenKeyPress
    screen:getChildById('logoutButton').onClick = GameScreen.logout
    Console.init(screen)
    connect(g_game, 'onGameStart', onGameStart)
    connect(g_game, 'onGameEnd', onGameEnd)
    connect(g_game, 'onDeath', onDeath)
    connect(g_game, 'onTextMessage', onTextMessage)
    connect(g_game, 'onConnectionError', onConnectionError)
end

function GameScreen.terminate()
    if screen then screen:destroy() end
    screen = nil
    mapPanel = nil
end

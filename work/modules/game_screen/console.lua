-- The console below the map: the server's text messages and what creatures say, each line
-- coloured by its kind, newest last, and an input line whose Enter says its text. Escape, or
-- Enter on an empty line, gives the focus back to the map, where the arrows walk again.
Console = {}

-- Lines kept; the oldest go first.
local MaxLines = 300
-- g_game.talk sends nothing of 256 bytes or more.
local MaxTalkLength = 255
-- Pixels one turn of the wheel scrolls, and about one line of the widget font.
local WheelStep = 48
local LineHeight = 16

local WheelUp, WheelDown = 1, 2

-- What creatures say, by message mode: how the line reads and its colour. A channel's line
-- carries the channel's name instead of a verb.
local SpeechFormats = {
    [1] = { '%s says: %s', '#efef00' },
    [2] = { '%s whispers: %s', '#c8c878' },
    [3] = { '%s yells: %s', '#ff9a3c' },
    [4] = { '%s (private): %s', '#5fb8f7' },
    [5] = { '%s (private): %s', '#5fb8f7' },
    [9] = { '%s says: %s', '#fe6500' },
    [10] = { '%s says: %s', '#5ff7f7' },
    [12] = { '%s: %s', '#ff5050' },
    [14] = { '%s (private): %s', '#ff5050' },
    [34] = { '%s says: %s', '#fe6500' },
    [35] = { '%s yells: %s', '#fe6500' },
    [43] = { '%s yells: %s', '#fe6500' },
    [44] = { '%s says: %s', '#fe6500' },
    [51] = { '%s says: %s', '#5ff7f7' },
}
local ChannelModes = { [6] = '#ffffff', [7] = '#efef00', [8] = '#ff9a3c', [13] = '#ff5050' }
local SpeechColour = '#e8e8e8'

-- The server's text messages, by message mode; the other modes take the plain colour.
local TextColours = {
    [17] = '#ff5050', [20] = '#00eb00', [29] = '#00eb00', [31] = '#efef00',
    [32] = '#00eb00', [33] = '#00eb00', [36] = '#ff5050',
}
local TextColour = '#e8e8e8'
-- What the console itself says: a line that was not said, and why.
local NoticeColour = '#ff9a3c'

local linesPanel
local input
-- Pixels scrolled back from the newest line.
local scrolled = 0
-- Names of the channels the server opened, by id.
local channels = {}
-- The server's advice while logging in, shown once the console starts.
local pendingAdvice

local function contentHeight()
    local height = 0
    for _, line in ipairs(linesPanel:getChildren()) do height = height + line:getHeight() end
    return height
end

local function visibleHeight()
    return linesPanel:getPaddingRect().height
end

-- Scrolled back by that many pixels, within the lines there are; 0 shows the newest.
local function showScrolled()
    linesPanel:setVirtualOffset({ x = 0, y = -scrolled })
end

local function scrollTo(offset)
    local most = math.max(0, contentHeight() - visibleHeight())
    scrolled = math.max(0, math.min(offset, most))
    showScrolled()
end

-- The newest lines: no bound to look up.
local function scrollToNewest()
    scrolled = 0
    showScrolled()
end

local function addLine(text, colour)
    local line = g_ui.createWidget('ConsoleLine', linesPanel)
    line:setText(text)
    line:setColor(colour)
    if linesPanel:getChildCount() > MaxLines then linesPanel:getFirstChild():destroy() end
    scrollToNewest()
end

local function onTextMessage(mode, text)
    addLine(text, TextColours[mode] or TextColour)
end

local function onTalk(name, level, mode, text, channelId)
    if ChannelModes[mode] then
        local channel = channels[channelId] or ('Channel ' .. channelId)
        addLine(string.format('[%s] %s: %s', channel, name, text), ChannelModes[mode])
        return
    end
    local speech = SpeechFormats[mode]
    if name == '' then
        addLine(text, speech and speech[2] or SpeechColour)
    elseif speech then
        addLine(string.format(speech[1], name, text), speech[2])
    else
        addLine(name .. ': ' .. text, SpeechColour)
    end
end

-- Says the input line's text; a line that cannot be said stays, and the console says why.
local function say()
    local text = input:getText()
    if #text > MaxTalkLength then
        addLine(string.format('Not said: the line has %d characters, at most %d can be said at once.',
            #text, MaxTalkLength), NoticeColour)
        return
    end
    local ok, failure = pcall(g_game.talk, text)
    if not ok then
        addLine('Not said: ' .. errorMessage(failure), NoticeColour)
        return
    end
    input:setText('')
end

-- A page is what the console shows, less one line to read on from.
function Console.page(direction)
    local step = math.max(visibleHeight() - LineHeight, LineHeight)
    scrollTo(scrolled + direction * step)
end

local function onInputKeyPress(_, keyCode, modifiers)
    if modifiers ~= 0 then return false end
    if keyCode == KeyEscape then
        GameScreen.focusMap()
        return true
    elseif keyCode == KeyEnter then
        if input:getText() == '' then
            GameScreen.focusMap()
        else
            say()
        end
        return true
    end
    return false
end

local function onLinesWheel(_, _, direction)
    if direction == WheelUp then
        scrollTo(scrolled + WheelStep)
    elseif direction == WheelDown then
        scrollTo(scrolled - WheelStep)
    end
    return true
end

function Console.focus()
    input:focus()
end

-- A new session starts with an empty console, and the server's advice when it gave one.
function Console.clear()
    linesPanel:destroyChildren()
    scrollToNewest()
    input:setText('')
    channels = {}
    if pendingAdvice then
        addLine(pendingAdvice, TextColour)
        pendingAdvice = nil
    end
end

-- What the game screen tells the player in the console.
function Console.notice(text)
    addLine(text, NoticeColour)
end

local function onLoginAdvice(text)
    if g_game.isOnline() then
        addLine(text, TextColour)
    else
        pendingAdvice = text
    end
end

-- The console's widgets are part of the game screen.
function Console.init(screen)
    linesPanel = screen:getChildById('consoleLines')
    linesPanel.onMouseWheel = onLinesWheel
    input = screen:getChildById('consoleInput')
    input.onKeyPress = onInputKeyPress
    connect(g_game, 'onTextMessage', onTextMessage)
    connect(g_game, 'onTalk', onTalk)
    connect(g_game, 'onLoginAdvice', onLoginAdvice)
    connect(g_game, 'onOpenChannel', function(id, name) channels[id] = name end)
    connect(g_game, 'onOpenOwnPrivateChannel', function(id, name) channels[id] = name end)
    -- Advice of a login the server refused is not for the next session.
    connect(g_game, 'onLoginError', function() pendingAdvice = nil end)
    connect(g_game, 'onConnectionError', function() pendingAdvice = nil end)
end

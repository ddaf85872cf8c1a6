-- The console below the map: the server's text messages and what creatures say, newest last,
-- and an input line whose Enter says its text. Escape, or Enter on an empty line, gives the
-- focus back to the map, where the arrows walk again.
Console = {}

-- Lines kept; the oldest go first.
local MaxLines = 300

local lines = {}
local linesLabel
local input

local function addLine(text)
    table.insert(lines, text)
    if #lines > MaxLines then table.remove(lines, 1) end
    linesLabel:setText(table.concat(lines, '\n'))
end

local function onTextMessage(mode, text)
    addLine(text)
end

local function onTalk(name, level, mode, text)
    addLine(name ~= '' and name .. ': ' .. text or text)
end

local function onInputKeyPress(_, keyCode, modifiers)
    if modifiers ~= 0 then return false end
    if keyCode == KeyEscape then
        GameScreen.focusMap()
        return true
    elseif keyCode == KeyEnter then
        local text = input:getText()
        if text == '' then
            GameScreen.focusMap()
        else
            g_game.talk(text)
            input:setText('')
        end
        return true
    end
    return false
end

function Console.focus()
    input:focus()
end

function Console.clear()
    lines = {}
    linesLabel:setText('')
    input:setText('')
end

-- The console's widgets are part of the game screen.
function Console.init(screen)
    linesLabel = screen:getChildById('consoleLines')
    input = screen:getChildById('consoleInput')
    input.onKeyPress = onInputKeyPress
    connect(g_game, 'onTextMessage', onTextMessage)
    connect(g_game, 'onTalk', onTalk)
end

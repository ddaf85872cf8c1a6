-- The recordings of earlier sessions (the "records" folder beside init.lua), newest
-- first; the chosen one is replayed with g_game.playRecord.
Recordings = {}

local panel

local function recordNames()
    local names = {}
    if g_resources.directoryExists('/records') then
        for _, name in ipairs(g_resources.listDirectoryFiles('/records')) do
            if g_resources.isFileType(name, 'rec') then table.insert(names, name) end
        end
    end
    -- Names the entry panel gives sort by their time.
    table.sort(names, function(a, b) return a > b end)
    return names
end

local chosen

local function choose(name)
    chosen = name
    for _, item in ipairs(panel:getChildById('recordList'):getChildren()) do
        item:setOn(item:getId() == name)
    end
end

function Recordings.refresh()
    local list = panel:getChildById('recordList')
    list:destroyChildren()
    local names = recordNames()
    for _, name in ipairs(names) do
        local item = g_ui.createWidget('ListItem', list)
        item:setId(name)
        item:setText(name)
        item.onClick = function() choose(name) return true end
        item.onDoubleClick = function() Recordings.replay(name) return true end
    end
    panel:getChildById('emptyNote'):setVisible(#names == 0)
    choose(names[1])
end

function Recordings.chosen()
    return chosen
end

function Recordings.replay(name)
    name = name or Recordings.chosen()
    if not name or not EntryPanel.prepareReplay() then return end
    local ok, failure = pcall(g_game.playRecord, name)
    if not ok then EntryPanel.showStatus(errorMessage(failure)) end
end

function Recordings.show()
    Recordings.refresh()
    panel:show()
end

function Recordings.init()
    panel = g_ui.displayUI('/modules/recordings/recordings')
    panel:getChildById('replayButton').onClick = function() Recordings.replay() end
    connect(g_game, 'onGameStart', function() panel:hide() end)
    connect(g_game, 'onGameEnd', Recordings.show)
    Recordings.show()
end

function Recordings.terminate()
    if panel then panel:destroy() end
    panel = nil
end

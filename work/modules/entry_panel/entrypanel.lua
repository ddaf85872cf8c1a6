-- The entry panel: where a game world is and who logs in to it. The password goes
-- to g_game.loginWorld and nowhere else: it is never logged, stored or kept in the
-- field once the login has started.
EntryPanel = {}

local panel
local settings

local function field(id)
    return panel:getChildById(id)
end

local function showStatus(text)
    field('status'):setText(text)
end

local function readSettings()
    local chunk, failure = loadfile('/data/login.lua')
    if not chunk then
        g_logger.warning('entry_panel: data/login.lua not read: ' .. tostring(failure))
        return { features = {} }
    end
    return chunk()
end

-- The first file of the kind in the version's folder of work/data/things, when there is one.
local function appearanceFile(version, extension)
    local folder = '/data/things/' .. version
    if not g_resources.directoryExists(folder) then return nil end
    for _, name in ipairs(g_resources.listDirectoryFiles(folder)) do
        if g_resources.isFileType(name, extension) then return folder .. '/' .. name end
    end
    return nil
end

-- The version and its features come first: the appearance files are read by them.
local function setUpVersion(version)
    local ok, failure = pcall(function()
        g_gameConfig.setLastSupportedVersion(version)
        g_game.setClientVersion(version)
        g_game.setProtocolVersion(version)
        for _, feature in ipairs(settings.features[version] or {}) do
            g_game.enableFeature(feature)
        end
    end)
    if not ok then showStatus(tostring(failure)) end
    return ok
end

-- Appearance data of the version, loaded once per version.
local loadedVersion
local function loadAppearances(version)
    if loadedVersion == version then return true end
    local dat = appearanceFile(version, 'dat')
    local spr = appearanceFile(version, 'spr')
    if not dat or not spr then
        showStatus('No appearance data in data/things/' .. version)
        return false
    end
    if not g_things.loadDat(dat) or not g_sprites.loadSpr(spr) then
        showStatus('Appearance data of ' .. version .. ' unreadable')
        return false
    end
    loadedVersion = version
    return true
end

-- The server's key seals the login message; a replay builds that message again when the
-- recorded server asks for it, so it needs the key as well.
local function useServerKey()
    if not settings.rsaModulus or settings.rsaModulus == '' then return false end
    g_crypt.rsaSetPublicKey(settings.rsaModulus, settings.rsaExponent or '65537')
    return true
end

function EntryPanel.login()
    local port = tonumber(field('port'):getText())
    local version = tonumber(field('version'):getText())
    if not port or not version then
        showStatus('Port and client version are numbers')
        return
    end
    if not useServerKey() then
        showStatus('No server key in data/login.lua')
        return
    end
    if not setUpVersion(version) or not loadAppearances(version) then return end

    local password = field('password')
    local record = os.date('%Y%m%d-%H%M%S') .. '.rec'
    local ok, failure = pcall(g_game.loginWorld, field('account'):getText(), password:getText(),
        settings.worldName or '', field('host'):getText(), port, field('character'):getText(), '', '', record)
    password:setText('')
    if not ok then
        showStatus(tostring(failure))
        return
    end
    showStatus('Connecting...')
end

-- The game feature of a version whose login message is sealed with the server's key.
local LoginEncryption = 63

-- A replay needs the appearance data of the version the panel names, and the server's key
-- when the version seals its login: the replay builds that message again.
function EntryPanel.prepareReplay()
    local version = tonumber(field('version'):getText())
    if not version then
        showStatus('The client version is a number')
        return false
    end
    if not setUpVersion(version) then return false end
    local hasKey = useServerKey()
    if not hasKey and g_game.getFeature(LoginEncryption) then
        showStatus('No server key in data/login.lua')
        return false
    end
    return loadAppearances(version)
end

function EntryPanel.show()
    panel:show()
    panel:raise()
    panel:focus()
    field('account'):focus()
end

function EntryPanel.hide()
    panel:hide()
end

function EntryPanel.init()
    settings = readSettings()
    panel = g_ui.displayUI('/modules/entry_panel/entrypanel')
    field('loginButton').onClick = EntryPanel.login
    -- Enter in the password field logs in, as the button does.
    field('password').onKeyPress = function(_, keyCode)
        if keyCode == KeyEnter then
            EntryPanel.login()
            return true
        end
        return false
    end
    -- The start screen's own panel gives way to this one.
    local startPanel = g_ui.getRootWidget():recursiveGetChildById('startPanel')
    if startPanel then startPanel:hide() end
    connect(g_game, 'onLoginError', function(message) showStatus(message) end)
    connect(g_game, 'onConnectionError', function(message) showStatus(message) end)
    connect(g_game, 'onGameStart', function() showStatus('') EntryPanel.hide() end)
    connect(g_game, 'onGameEnd', EntryPanel.show)
    EntryPanel.show()
end

function EntryPanel.terminate()
    if panel then panel:destroy() end
    panel = nil
end

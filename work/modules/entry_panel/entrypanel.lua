-- The entry panel: where a game world is and who logs in to it. The password goes
-- to g_game.loginWorld and nowhere else: it is never logged or stored, and it leaves the
-- field once the login has started. Until the server has answered, the login is held in
-- memory alone, to be tried again when the server's queue says so.
EntryPanel = {}

local panel
local settings

local function field(id)
    return panel:recursiveGetChildById(id)
end

-- The status wraps over the lines it needs; the panel grows with it.
function EntryPanel.showStatus(text)
    field('status'):setText(text)
end
local showStatus = EntryPanel.showStatus

local function readSettings()
    local chunk, failure = loadfile('/data/login.lua')
    if not chunk then
        g_logger.warning('entry_panel: data/login.lua not read: ' .. tostring(failure))
        return { features = {} }
    end
    return chunk()
end

-- A whole number from the field's text within the bounds; nil for anything else.
local function wholeNumber(text, lowest, highest)
    if not text:match('^%d+$') then return nil end
    local number = tonumber(text)
    if number < lowest or number > highest then return nil end
    return number
end

-- The versions data/login.lua gives the features of, in order, as text.
local function knownVersions()
    local versions = {}
    for version in pairs(settings.features or {}) do table.insert(versions, version) end
    table.sort(versions)
    return table.concat(versions, ', ')
end

-- The client version the panel names, or nil when it is no number. Whether the client supports
-- it is the client's own check (setUpVersion).
local function chosenVersion()
    local text = field('version'):getText()
    local version = wholeNumber(text, 0, 65535)
    if not version then
        local known = knownVersions()
        showStatus(string.format('Unknown client version "%s": data/login.lua knows %s', text,
            known ~= '' and known or 'none'))
        return nil
    end
    return version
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
        g_game.setClientVersion(version)
        g_game.setProtocolVersion(version)
        for _, feature in ipairs(settings.features[version] or {}) do
            g_game.enableFeature(feature)
        end
    end)
    if not ok then showStatus(errorMessage(failure)) end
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

-- Whether the session started last replays a recording.
local replaying = false

function EntryPanel.isReplay()
    return replaying
end

-- The login the server's queue holds back, and the event that tries it again.
local queued
local retryEvent

-- The queue's wait ended, given up or run out: its retry and the connection when the server
-- still holds it. Returns the login held for it, nil when there was no wait.
local function cancelRetry()
    if not retryEvent then return nil end
    retryEvent:cancel()
    retryEvent = nil
    local login = queued
    queued = nil
    if g_game.isLogging() then g_game.cancelLogin() end
    return login
end

-- The recording of a session is named after the time it starts; a second login within the
-- same second (a queue's retry, a quick return) gets a number rather than overwrite the first.
-- The suffix sorts after the plain name, so the newest stays first in the list.
local function recordName()
    local base = os.date('%Y%m%d-%H%M%S')
    local name, count = base .. '.rec', 1
    while g_resources.fileExists('/records/' .. name) do
        count = count + 1
        name = string.format('%s_%d.rec', base, count)
    end
    return name
end

local function startLogin(login)
    local ok, failure = pcall(g_game.loginWorld, login.account, login.password, settings.worldName or '',
        login.host, login.port, login.character, '', '', recordName())
    if not ok then
        showStatus(errorMessage(failure))
        return
    end
    showStatus('Connecting...')
    queued = login
end

function EntryPanel.login()
    cancelRetry()
    local port = wholeNumber(field('port'):getText(), 1, 65535)
    if not port then
        showStatus('The port is a whole number from 1 to 65535')
        return
    end
    local version = chosenVersion()
    if not version then return end
    if not useServerKey() then
        showStatus('No server key in data/login.lua')
        return
    end
    if not setUpVersion(version) or not loadAppearances(version) then return end

    replaying = false
    local password = field('password')
    local login = { account = field('account'):getText(), password = password:getText(), host = field('host'):getText(),
                    port = port, character = field('character'):getText() }
    password:setText('')
    startLogin(login)
end

-- The server's queue: its text and the seconds until the login is tried again, counted down.
local function waitInQueue(text, deadline)
    local left = deadline - g_clock.millis()
    if left <= 0 then
        startLogin(cancelRetry())
        return
    end
    local seconds = math.ceil(left / 1000)
    showStatus(string.format('%s\nTrying again in %d second%s.', text, seconds, seconds == 1 and '' or 's'))
    retryEvent = g_dispatcher.scheduleEvent(function() waitInQueue(text, deadline) end, (left - 1) % 1000 + 1)
end

local function onLoginWait(text, seconds)
    if not queued then return end
    if retryEvent then retryEvent:cancel() end
    local deadline = g_clock.millis() + seconds * 1000
    -- Not within the message's own parse: the retry ends the connection the message came on.
    retryEvent = g_dispatcher.addEvent(function() waitInQueue(text, deadline) end)
end

-- The game feature of a version whose login message is sealed with the server's key.
local LoginEncryption = 63

-- A replay needs the appearance data of the version the panel names, and the server's key
-- when the version seals its login: the replay builds that message again.
function EntryPanel.prepareReplay()
    cancelRetry()
    local version = chosenVersion()
    if not version or not setUpVersion(version) then return false end
    local hasKey = useServerKey()
    if not hasKey and g_game.getFeature(LoginEncryption) then
        showStatus('No server key in data/login.lua')
        return false
    end
    replaying = true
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

-- A refused login, or a connection that failed before the game started; a connection error
-- while queued is the server letting the player go until the next try.
local function onLoginFailure(message)
    if g_game.isOnline() or retryEvent then return end
    queued = nil
    showStatus(message)
end

-- The client supports the versions up to the highest one data/login.lua gives the features of.
local function setSupportedVersions()
    local highest
    for version in pairs(settings.features or {}) do highest = math.max(highest or version, version) end
    if highest then g_gameConfig.setLastSupportedVersion(highest) end
end

function EntryPanel.init()
    settings = readSettings()
    setSupportedVersions()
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
    connect(g_game, 'onLoginError', onLoginFailure)
    connect(g_game, 'onConnectionError', onLoginFailure)
    connect(g_game, 'onLoginAdvice', function(text) showStatus(text) end)
    connect(g_game, 'onLoginWait', onLoginWait)
    connect(g_game, 'onGameStart', function()
        queued = nil
        showStatus('')
        EntryPanel.hide()
    end)
    connect(g_game, 'onGameEnd', EntryPanel.show)
    EntryPanel.show()
end

function EntryPanel.terminate()
    cancelRetry()
    if panel then panel:destroy() end
    panel = nil
end

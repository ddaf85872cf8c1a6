-- Start script of the bundled work directory: say hello, then start the
-- modules found below it.
local log = g_logger and g_logger.info or print
log("init.lua: starting " .. (g_app and g_app.getName and g_app.getName() or "Lumora"))

if g_window then
    g_window.setTitle('Lumora')
end

-- Several modules listen to the same event: a field holding a table of functions
-- calls each of them.
function connect(object, name, callback)
    local current = object[name]
    if type(current) == 'function' then
        current = { current }
    elseif type(current) ~= 'table' then
        current = {}
    end
    table.insert(current, callback)
    object[name] = current
end

-- The message of an error raised in a call, for the player's eyes: without the place it was
-- raised at, the prefix a native call adds and the stack trace after it.
function errorMessage(failure)
    local text = tostring(failure):match('^[^\n]*')
    text = text:gsub('^C%+%+ call failed: ', ''):gsub('^C%+%+ std::exception: ', '')
    return (text:gsub('^[^%s:]+:%d+: ', ''))
end

-- Key codes and the Ctrl bit of the modifiers, as key handlers of widgets receive them.
KeyEscape = 1
KeyEnter = 5
KeyPageUp, KeyPageDown = 12, 13
KeyUp, KeyDown, KeyLeft, KeyRight = 14, 15, 16, 17
KeyL = 76
KeyNumpad1, KeyNumpad2, KeyNumpad3 = 142, 143, 144
KeyNumpad4, KeyNumpad6 = 145, 147
KeyNumpad7, KeyNumpad8, KeyNumpad9 = 148, 149, 150
KeyboardCtrlModifier = 1

-- Room for the entry panel and the recordings list on either side of the middle, and the
-- window moved to the middle of the display: it was placed there at its first, smaller size,
-- and grown from that corner it would reach past the display's edge.
if g_window then
    local size = { width = 1024, height = 720 }
    g_window.resize(size)
    local display = g_window.getDisplaySize()
    g_window.move({ x = math.max(0, math.floor((display.width - size.width) / 2)),
                    y = math.max(0, math.floor((display.height - size.height) / 2)) })
end

-- The fonts named in data/setup (TrueType files below data/fonts/ttf/); widgets made from
-- here on take the widget font.
if g_gameConfig then
    g_gameConfig.loadFonts()
end

-- The widget styles of the bundled modules (label, button, text field, window, list).
if g_ui then
    g_ui.importStyle('/styles/widgets')
end

-- The start screen beside this file, under the modules' own interface.
if g_ui then
    g_ui.displayUI("/screen")
end

if g_modules then
    g_modules.discoverModules()
    g_modules.autoLoadModules(9999)
end

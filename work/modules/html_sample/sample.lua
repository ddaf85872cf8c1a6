-- A page of the module built from HTML: the class every HTML element without
-- a style of its own becomes, then the page itself.
if not UIHTML then
    UIHTML = setmetatable({ __baseName = 'UIWidget' }, { __index = UIWidget })
    function UIHTML.create() return UIWidget.create() end
end

sampleDocument = g_html.load('html_sample', 'sample.html')
-- In the middle of the window, over the start screen.
g_html.getRootWidget(sampleDocument):setPlacement('center')
g_logger.info('html_sample: document ' .. sampleDocument .. ' loaded, root ' ..
    tostring(g_html.getRootWidget(sampleDocument):getId()))

-- The game screen takes the window while a session runs.
if connect then
    connect(g_game, 'onGameStart', function() g_html.getRootWidget(sampleDocument):hide() end)
    connect(g_game, 'onGameEnd', function() g_html.getRootWidget(sampleDocument):show() end)
end

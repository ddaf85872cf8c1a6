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

#pragma once

// Lua for tests that record script events: recorder(name, describe) gives a handler that appends
// "name(a, b, ...)" to the global list `events`, each argument rendered by `describe`.
constexpr const char* EventRecorderLua = R"lua(
events = {}
function recorder(name, describe)
    return function(self, ...)
        local parts = {}
        for i = 1, select('#', ...) do parts[i] = describe((select(i, ...))) end
        events[#events + 1] = name .. '(' .. table.concat(parts, ', ') .. ')'
    end
end
)lua";

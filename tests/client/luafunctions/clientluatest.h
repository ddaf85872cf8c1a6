#pragma once

// A fresh Lua state with the framework's script API, and the client's on top as
// the program registers them at start-up; chunks run through the engine.

#include <string>
#include <string_view>

#include "client/client.h"
#include "framework/core/application.h"
#include "framework/luaengine/luatestfixture.h"

class FrameworkLuaTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        Framework().registerLuaFunctions();
        // Lua helpers: show renders a value for comparison (tables with their keys
        // sorted), probe runs a function and shows its result or its cast error.
        run(R"(
            function show(v)
                if type(v) == "string" then return string.format("%q", v) end
                if type(v) == "number" and v == math.floor(v) and math.abs(v) < 2^63 then
                    return string.format("%d", v)
                end
                if type(v) ~= "table" then return tostring(v) end
                local keys = {}
                for k in pairs(v) do keys[#keys + 1] = k end
                table.sort(keys, function(a, b) return show(a) < show(b) end)
                local parts = {}
                for i, k in ipairs(keys) do
                    parts[i] = (k == i and "" or show(k) .. "=") .. show(v[k])
                end
                return "{" .. table.concat(parts, ",") .. "}"
            end
            function probe(f)
                local ok, result = pcall(f)
                if ok then return show(result) end
                local lua, native = tostring(result):match("attempt to cast a '([^']*)' lua value to '([^']*)'")
                if lua then return "refused " .. lua .. " as " .. native end
                return "error: " .. tostring(result)
            end
        )",
            0);
    }

    // The shown result of a Lua expression, or its cast error as "refused <Lua type> as <native type>".
    std::string probe(std::string_view expression)
    {
        return runString("return probe(function() return " + std::string(expression) + " end)");
    }

private:
    struct Framework : Application
    {
        void run() override {}
        using Application::registerLuaFunctions;
    };
};

class ClientLuaTest : public FrameworkLuaTest
{
protected:
    void SetUp() override
    {
        FrameworkLuaTest::SetUp();
        Client::registerLuaFunctions();
    }
};

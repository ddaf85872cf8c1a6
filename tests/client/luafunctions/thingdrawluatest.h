#pragma once

// Thing types drawn into the pools of a real GL context, with the program's script API
// registered in the test's Lua state.

#include <string>

#include "../thingdrawfixture.h"
#include "client/client.h"
#include "framework/core/application.h"

class ThingDrawLuaTest : public ThingDrawTest
{
protected:
    void SetUp() override
    {
        ThingDrawTest::SetUp();
        Framework().registerLuaFunctions();
        Client::registerLuaFunctions();
    }

    static void lua(const std::string& code)
    {
        g_lua.loadBuffer(code, "test chunk");
        g_lua.safeCall(0, 0);
    }

private:
    struct Framework : Application
    {
        void run() override {}
        using Application::registerLuaFunctions;
    };
};

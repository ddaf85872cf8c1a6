#pragma once

// The draw-pool fixture with the font services up and the 5-pixel fixed-width grid font
// imported as "grid", for tests that read back drawn text.

#include "framework/core/eventdispatcher.h"
#include "framework/drawpool/drawpoolfixture.h"
#include "framework/fonts/fontfixture.h"

class GridFontDrawTest : public DrawPoolTest
{
protected:
    static void SetUpTestSuite()
    {
        DrawPoolTest::SetUpTestSuite();
        fonts::FontFiles::startServices();
        g_dispatcher.init(2);
    }
    static void TearDownTestSuite()
    {
        g_dispatcher.shutdown();
        fonts::FontFiles::stopServices();
    }

    void SetUp() override
    {
        DrawPoolTest::SetUp();
        files.writeGrid();
        files.write("grid.klfont", fonts::klfont("grid", fonts::GridKeys + "  fixed-glyph-width: 5\n"));
        ASSERT_TRUE(g_fonts.importFont("/grid"));
    }

    fonts::FontFiles files;
};

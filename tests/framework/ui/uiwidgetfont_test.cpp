/*
 * Checks that a new widget starts with the font marked as widget default, with the font services
 * running for the whole suite.
 */
#include "framework/fonts/fontfixture.h"
#include "framework/ui/uitestfixture.h"

namespace {

using namespace fonts;

class UIWidgetFontTest : public UITest
{
protected:
    static void SetUpTestSuite()
    {
        UITest::SetUpTestSuite();
        FontFiles::startServices();
    }
    static void TearDownTestSuite()
    {
        FontFiles::stopServices();
        UITest::TearDownTestSuite();
    }
};

TEST_F(UIWidgetFontTest, ANewWidgetTakesTheDefaultWidgetFont)
{
    FontFiles files;
    files.writeGrid();
    files.write("plain.klfont", klfont("plain", GridKeys));
    // This font alone carries the mark and is imported second, so a widget that simply took the
    // first loaded font would fail the test.
    files.write("labels.klfont", klfont("labels", GridKeys + "  widget-default: true\n"));
    ASSERT_TRUE(g_fonts.importFont("/plain"));
    ASSERT_TRUE(g_fonts.importFont("/labels"));
    ASSERT_EQ(g_fonts.getDefaultWidgetFont()->getName(), "labels");

    const UIWidgetPtr widget = UIWidget::create();
    EXPECT_EQ(widget->getFont(), g_fonts.getDefaultWidgetFont());
}

} // namespace

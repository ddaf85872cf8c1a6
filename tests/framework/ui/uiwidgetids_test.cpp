#include "framework/ui/uitestfixture.h"

namespace {

class UIDerivedWidget : public UIWidget
{
};

using UIWidgetIdsTest = UITest;

// The only test of its program: the counter starts with the process.
TEST_F(UIWidgetIdsTest, TheFirstWidgetsOfARunAreNumberedFromOneWhateverTheirClass)
{
    run("first = UIWidget.create()");
    const auto derived = std::make_shared<UIDerivedWidget>();
    run("third = UIWidget.create(1, 2)");

    EXPECT_EQ(global("first")->getId(), "widget1");
    EXPECT_EQ(derived->getId(), "widget2");
    EXPECT_EQ(global("third")->getId(), "widget3");
}

} // namespace

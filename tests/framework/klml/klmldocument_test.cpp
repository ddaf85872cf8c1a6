/*
 * Checks KLMLDocument against real files: parsing by resource path, the errors for bad and missing
 * files, and saving. Files are written below m_dir and read back through paths that start with a
 * slash.
 */
#include "framework/klml/klmldocument.h"

#include "framework/config/configfixture.h"
#include "klmltesting.h"

using KLMLDocumentFiles = ConfigFixture;

TEST_F(KLMLDocumentFiles, ParseReadsThroughTheResourceManager)
{
    std::filesystem::create_directories(m_dir / "ui");
    writeFile("ui/panel.klui", "Panel\n  size: 1 2\n");
    const auto doc = KLMLDocument::parse("/ui/panel.klui");
    EXPECT_EQ(doc->source(), "/ui/panel.klui");
    EXPECT_EQ(doc->at("Panel")->at("size")->source(), "/ui/panel.klui:2");

    g_resources.setSourcePathProvider([] { return std::string("ui"); });
    const auto relative = KLMLDocument::parse("panel.klui");
    // g_resources is global, so the provider is taken out before the checks; left in, it would go
    // on resolving relative names in later tests.
    g_resources.setSourcePathProvider(nullptr);
    EXPECT_EQ(relative->source(), "/ui/panel.klui") << "relative names resolve against the running script";

    writeFile("bad.klml", "a\n\tb\n");
    try {
        KLMLDocument::parse("/bad.klml");
        FAIL() << "a syntax error must throw";
    } catch (const KLMLException& e) {
        EXPECT_STREQ(e.what(), "KLML error in '/bad.klml' at line 2: indentation with tabs are not allowed");
    }
    try {
        KLMLDocument::parse("/missing.klml");
        FAIL() << "a missing file must throw";
    } catch (const stdext::exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("unable to open file")) << e.what();
    }
}

TEST_F(KLMLDocumentFiles, SaveWritesTheEmittedText)
{
    const auto doc = parseText("a: \"~\"\nlist: [x, y]\n", "/from-text");
    ASSERT_TRUE(doc->save("/saved.klml"));
    // Saving gives the document the path it was saved to, in place of "/from-text".
    EXPECT_EQ(doc->source(), "/saved.klml");
    EXPECT_EQ(readFile("saved.klml"), "a: \"~\"\nlist:\n  - x\n  - y\n");
    // The inline list was written as item lines, so the trees are compared, not the texts.
    EXPECT_EQ(describe(KLMLDocument::parse("/saved.klml")), describe(doc));

    EXPECT_FALSE(doc->save("/no/such/dir/file.klml"));
    EXPECT_FALSE(errors().empty()) << "a failed write is logged";
}

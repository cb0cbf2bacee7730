#include "Units/window/MainWndFonts.h"

#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>

namespace {

// The test program carries the updater's default resources (see CMakeLists.txt).
class LoadFontTest : public ::testing::Test {
protected:
    TestApplication<QGuiApplication> app{"MainWndFonts"};
};

TEST_F(LoadFontTest, RegistersTheEmbeddedFaceDoved)
{
    ASSERT_FALSE(QFontDatabase::families().contains("Doved"));
    LoadFont(u"Doved");
    EXPECT_TRUE(QFontDatabase::families().contains("Doved"));
    LoadFont(u"DOVED"); // twice, as two languages naming one font do
}

TEST_F(LoadFontTest, EndsTheProcessAfterAFailureBoxNamingTheStep)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without a window the boxes are printed as "caption: text".
    EXPECT_EXIT(LoadFont(u"NOFONT"), ::testing::ExitedWithCode(1), "FindResource: Failure");
    EXPECT_EXIT(LoadFont(u""), ::testing::ExitedWithCode(1), "FindResource: Failure");
    EXPECT_EXIT(LoadFont(u"ICON"), ::testing::ExitedWithCode(1), "AddFontMemResourceEx: Failure");
}

} // namespace

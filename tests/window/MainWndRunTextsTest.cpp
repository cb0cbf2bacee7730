// A program whose string tables carry only the languages' runs (the eleven texts of each
// language, as a studio may write its tables): every button and box still has words, the
// project's own texts coming from the built-in English. The program carries the default
// resources, so cut, and settings for an unreachable server (see CMakeLists.txt).
#include "Units/window/MainWnd.h"

#include "Platform/Strings.h"
#include "Units/engine/run/Settings.h"
#include "Units/engine/texts/BuiltInTexts.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

namespace {

TEST(RunTextsTest, EveryButtonAndBoxHasWords)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    WindowApplication application("MainWndRunTextsTest");
    RecordingPresenter presenter;
    TempFolder dir;
    // The tables hold the runs and nothing else.
    for (int base : {0, 100}) {
        EXPECT_EQ(LoadLanguage(base).size(), 11u) << base;
        EXPECT_TRUE(LoadStr(StringId(base, MsgTryAgain)).empty()) << base;
    }

    auto skin = CreateForm(MainForm);
    AppSettings.gamePath = Utf8ToUtf16(GamePathFromExecutable(dir.Path(), "game"));
    AppSettings.retryFor = std::chrono::milliseconds(0);
    auto foreground = CreateForm(MainFormFG);
    foreground->Downloader->WaitFor();

    EXPECT_EQ(foreground->lblStatus->Caption(), u"Could not update files");
    EXPECT_EQ(foreground->SettingsBtn->Caption(), u"Settings");
    const auto questions = presenter.Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text.rfind("Could not download the update list: the server could not be reached.\nCheck your internet", 0), 0u)
        << questions[0].text;
    EXPECT_EQ(questions[0].buttons, (std::vector<std::string>{"Try again", "Close"}));

    // The second language's own texts are the English ones too.
    foreground->secondlangBtnClick();
    EXPECT_EQ(foreground->SettingsBtn->Caption(), u"Settings");
    EXPECT_EQ(foreground->Str(MsgCheckingWait), LoadStr(100 + MsgCheckingWait));
    for (int32_t offset : {int32_t(MsgRetrying), int32_t(MsgPatching), int32_t(MsgGameNotInstalled), int32_t(MsgClose)})
        EXPECT_EQ(foreground->Str(offset), BuiltInText(offset)) << offset;
    EXPECT_EQ(LanguageText(100, MsgNotEnoughSpace), u"Not enough disk space: the update needs %s, %s are free.");
    foreground.reset();
    skin.reset();
}

} // namespace

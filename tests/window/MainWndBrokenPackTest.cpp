// The controls window of a skin pack that lacks the buttons' pictures: this test program's
// pack holds only the skin (see CMakeLists.txt). Creation stops early; nothing may offer a
// run that has no views to work on.
#include "Units/window/MainWnd.h"

#include "tests/support/RecordingViews.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

TEST(BrokenPack, TheRunButtonsStayDisabledAndAClickDoesNothing)
{
    UseNoSessionBus();
    unsetenv("DISPLAY");
    WindowApplication application("MainWndBrokenPackTest");
    RecordingPresenter presenter;

    std::unique_ptr<TMainForm> skin = CreateForm(MainForm);
    std::unique_ptr<TMainForm> foreground = CreateForm(MainFormFG);
    ASSERT_EQ(presenter.Exceptions().size(), 1u);
    EXPECT_EQ(presenter.Exceptions()[0], "No such image!");

    for (TImgBtn* button : {foreground->StartBtn, foreground->FullCheckBtn, foreground->SoftCheckBtn}) {
        EXPECT_FALSE(button->Enabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    }
    foreground->FullCheckBtnClick();
    foreground->SoftCheckBtnClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(foreground->Downloader, nullptr) << "no run was started";
    EXPECT_FALSE(foreground->SoftCheckBtn->Enabled());

    foreground.reset();
    skin.reset();
}

} // namespace

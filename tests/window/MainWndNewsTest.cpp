// The release's news page in the NEWS frame: this test program carries the updater's default
// resources and settings (see CMakeLists.txt) and runs on the offscreen platform.
#include "Units/window/MainWnd.h"

#include "Platform/Files.h"
#include "Platform/Strings.h"
#include "Platform/qt/NewsBrowser.h"
#include "Units/engine/run/Settings.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QTest>
#include <QTextDocument>

#include <filesystem>

namespace {

class NewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DISPLAY");
        application = std::make_unique<WindowApplication>("MainWndNewsTest");
    }

    static void TearDownTestSuite()
    {
        application.reset();
    }

    // Both windows against a release of one file with the news of dir/news (when any), after
    // the start-up run has ended.
    void CreateServed(bool withNews)
    {
        WriteTextFile(dir / "game/readme.txt", "hello");
        std::vector<std::string> options;
        if (withNews)
            options = {"--news", dir / "news"};
        PublishRelease(dir / "game", dir / "release", options);
        server = std::make_unique<ReleaseServer>(dir / "release");
        std::filesystem::create_directories(dir / "install");
        installation = std::make_unique<WorkingDirectory>(dir / "install");
        skin = CreateForm(MainForm);
        AppSettings.serverUrl = Utf8ToUtf16(server->Url());
        foreground = CreateForm(MainFormFG);
        foreground->Downloader->WaitFor();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        foreground.reset();
        skin.reset();
    }

    static inline std::unique_ptr<WindowApplication> application;

    TempDir dir;
    std::unique_ptr<ReleaseServer> server;
    std::unique_ptr<WorkingDirectory> installation;
    std::unique_ptr<TMainForm> skin;
    std::unique_ptr<TMainForm> foreground;
};

std::string PngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Clicks the middle of the first character of text in the page.
void ClickOn(NewsBrowser& news, const QString& text)
{
    const QTextCursor found = news.document()->find(text);
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor at(news.document());
    at.setPosition(found.selectionStart() + 1);
    const QRect place = news.cursorRect(at);
    QTest::mouseClick(news.viewport(), Qt::LeftButton, {}, QPoint(place.left(), place.center().y()));
}

TEST_F(NewsTest, ThePageFillsTheNewsFrameWithItsPictureAndItsLinksOpenInTheBrowser)
{
    // Wider than the frame: shown at the page's width.
    QImage wide(900, 20, QImage::Format_RGB32);
    wide.fill(Qt::darkBlue);
    WriteTextFile(dir / "news/wide.png", PngOf(wide));
    QImage moon(40, 30, QImage::Format_RGB32);
    moon.fill(QColor(250, 220, 140));
    WriteTextFile(dir / "news/pics/moon.png", PngOf(moon));
    WriteTextFile(dir / "news/news.html",
                  "<h1>Patch 1.2</h1><p>The moon rises.</p><ul><li>Faster maps</li></ul><img src=\"pics/moon.png\"><img src=\"wide.png\">"
                  "<p><a href=\"https://tervala.example.com/notes\">Read the notes</a> or "
                  "<a href=\"more/patch.html\">more here</a> or <a href=\"file:///etc/passwd\">a file</a></p>");
    CreateServed(true);

    NewsBrowser* news = foreground->News;
    ASSERT_NE(news, nullptr);
    EXPECT_TRUE(news->isVisible());
    EXPECT_EQ(news->geometry(), QRect(QPoint(91, 145), QPoint(626, 346)));
    EXPECT_TRUE(foreground->mask().contains(news->geometry())) << "the controls window takes the frame";
    EXPECT_TRUE(news->isReadOnly());
    EXPECT_FALSE(news->openLinks());
    EXPECT_FALSE(news->openExternalLinks());
    EXPECT_EQ(news->frameShape(), QFrame::NoFrame);
    const QString text = news->toPlainText();
    for (const char* part : {"Patch 1.2", "The moon rises.", "Faster maps", "Read the notes"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    const QVariant picture = news->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("pics/moon.png")));
    ASSERT_TRUE(picture.isValid());
    EXPECT_EQ(picture.value<QImage>().size(), QSize(40, 30));
    const QImage shownWide =
        news->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("wide.png"))).value<QImage>();
    EXPECT_LT(shownWide.width(), news->width());
    EXPECT_GT(shownWide.width(), news->width() - 50);
    EXPECT_FALSE(news->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("pics/other.png"))).isValid())
        << "nothing else is loaded";

    // The desktop's opener is found on PATH: a stand-in records what it was asked to open.
    const std::string bin = dir / "bin";
    WriteTextFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> \"${0%/*}/opened\"\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
    // One link at a time, so that the openers' lines come in order; the file link opens nothing.
    std::string expected;
    for (const auto& [link, address] : {std::pair<const char*, std::string>{"Read the notes", "https://tervala.example.com/notes"},
                                        {"more here", server->Url() + "more/patch.html"}, {"a file", ""}}) {
        ClickOn(*news, QString::fromUtf8(link));
        expected += address.empty() ? "" : address + "\n";
        const QDeadlineTimer patience(address.empty() ? 500 : 5000);
        while ((!FileExists(bin + "/opened") || ReadTextFile(bin + "/opened").size() < expected.size()) && !patience.hasExpired())
            QTest::qWait(20);
        ASSERT_TRUE(FileExists(bin + "/opened")) << link;
        EXPECT_EQ(ReadTextFile(bin + "/opened"), expected) << link;
    }
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(news->toPlainText().contains(QStringLiteral("Patch 1.2"))) << "the page stays";
}

TEST_F(NewsTest, WithoutAPageTheEmblemStays)
{
    CreateServed(false);
    ASSERT_NE(foreground->News, nullptr);
    EXPECT_FALSE(foreground->News->isVisible());
    EXPECT_FALSE(foreground->mask().contains(QPoint(359, 252))) << "the skin's emblem shows";
}

} // namespace

// The release's news page in the NEWS frame: this test program carries the updater's default
// resources and settings (see CMakeLists.txt) and runs on the offscreen platform.
#include "Units/window/MainWnd.h"

#include "Platform/Files.h"
#include "Platform/Strings.h"
#include "Platform/qt/NewsBrowser.h"
#include "Units/engine/run/Settings.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/ReleaseKey.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QTest>
#include <QTextDocument>

#include <filesystem>
#include <functional>

namespace {

// Runs the real pair of windows against a release served from a temporary folder. A test first
// writes its news files and sets afterPublish or trustedKey, then calls CreateServed, which reads
// them once; changing them later has no effect. The application object is shared by the whole
// suite, while folder, server and windows are new for each test.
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
    // the start-up run has ended and the window has taken what it handed over.
    void CreateServed(bool withNews, const std::vector<std::string>& moreOptions = {})
    {
        WriteTextFile(dir / "game/readme.txt", "hello");
        std::vector<std::string> options = moreOptions;
        if (withNews)
            options.insert(options.end(), {"--news", dir / "news"});
        // Publishing comes before the hook and serving after it, so a test can make the served
        // files differ from what the publishing tool wrote or signed.
        PublishRelease(dir / "game", dir / "release", options);
        if (afterPublish)
            afterPublish();
        server = std::make_unique<ReleaseServer>(dir / "release");
        std::filesystem::create_directories(dir / "install");
        installation = std::make_unique<WorkingDirectory>(dir / "install");
        skin = CreateForm(MainForm);
        AppSettings.serverUrl = Utf8ToUtf16(server->Url());
        // Assigned on every call, even when empty, so that a key set by an earlier test does not
        // carry over in the global settings.
        AppSettings.trustedKey = trustedKey;
        foreground = CreateForm(MainFormFG);
        // The end of the run is not enough: what it handed to the window is taken only when this
        // thread processes its events, so both steps are needed before a test looks at the page.
        foreground->Downloader->WaitFor();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        // The controls window goes before the skin window, the reverse of their creation. This
        // also runs after a failed ASSERT or before CreateServed was reached, where reset on an
        // empty pointer does nothing.
        foreground.reset();
        skin.reset();
    }

    static inline std::unique_ptr<WindowApplication> application;

    // Declared before the server and the working directory, so it is destroyed after them and the
    // folder outlives its users.
    TempDir dir;
    std::function<void()> afterPublish; // changes the release before it is served
    std::string trustedKey;             // the release key the foreground window trusts
    std::unique_ptr<ReleaseServer> server;
    std::unique_ptr<WorkingDirectory> installation;
    std::unique_ptr<TMainForm> skin;
    std::unique_ptr<TMainForm> foreground;
};

// Encodes in memory, so the same bytes can be written to a file or inlined in a page as base64.
std::string PngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The browser's answer for a resource it was not handed: a transparent pixel or no bytes.
bool ShowsNothing(const QVariant& resource)
{
    // The check is strict: an invalid variant, a larger picture or a single opaque pixel all count
    // as showing something. Only a 1x1 image with alpha 0 or an empty byte array passes.
    if (resource.userType() == QMetaType::QImage) {
        const QImage picture = resource.value<QImage>();
        return picture.size() == QSize(1, 1) && qAlpha(picture.pixel(0, 0)) == 0;
    }
    return resource.userType() == QMetaType::QByteArray && resource.toByteArray().isEmpty();
}

// The local files a hostile page names: magenta wherever they would show.
const QColor Magenta(255, 0, 255);

// Each file would give itself away in the drawn page: the picture by its pixels, the style sheet
// by its text and background colours, the page by its paragraph's background.
void WriteMagentaFiles(const std::string& folder)
{
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Magenta);
    WriteTextFile(folder + "/local.png", PngOf(picture));
    WriteTextFile(folder + "/local.css", "body, p, td { background-color: #ff00ff; color: #ff00ff; }");
    WriteTextFile(folder + "/local.html", "<p style=\"background-color: #ff00ff\">local page</p>");
}

// Whether any pixel of the shown browser is (nearly) magenta.
bool ShowsMagenta(NewsBrowser& news)
{
    const QImage shown = news.grab().toImage();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() > 200)
                return true;
        }
    return false;
}

// Clicks the middle of the first character of text in the page.
void ClickOn(NewsBrowser& news, const QString& text)
{
    const QTextCursor found = news.document()->find(text);
    // A failed ASSERT leaves only this function; the calling test goes on without the click.
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor at(news.document());
    // One position past the start puts the caret behind the link's first character, away from the
    // text in front of the link. The rectangle is in viewport coordinates, so the click goes to
    // the viewport.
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
    // Both corners are inclusive: 626 - 91 + 1 gives a width of 536 and 346 - 145 + 1 a height of
    // 202.
    EXPECT_EQ(news->geometry(), QRect(QPoint(91, 145), QPoint(626, 346)));
    EXPECT_TRUE(foreground->mask().contains(news->geometry())) << "the controls window takes the frame";
    EXPECT_TRUE(news->isReadOnly());
    // With both settings off the browser neither follows a link nor opens it by itself, so a click
    // leaves the page in place and the window has to pass the address on.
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
    // With a frame 536 wide, the 900 pixel picture must come out between 487 and 535 pixels wide:
    // scaled down, but still nearly filling the line.
    EXPECT_LT(shownWide.width(), news->width());
    EXPECT_GT(shownWide.width(), news->width() - 50);
    EXPECT_TRUE(ShowsNothing(news->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("pics/other.png")))))
        << "nothing else is loaded";

    // The desktop's opener is found on PATH: a stand-in records what it was asked to open.
    const std::string bin = dir / "bin";
    WriteTextFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> \"${0%/*}/opened\"\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // replaced the value.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
    // One link at a time, so that the openers' lines come in order; the file link opens nothing.
    std::string expected;
    for (const auto& [link, address] : {std::pair<const char*, std::string>{"Read the notes", "https://tervala.example.com/notes"},
                                        {"more here", server->Url() + "more/patch.html"}, {"a file", ""}}) {
        ClickOn(*news, QString::fromUtf8(link));
        expected += address.empty() ? "" : address + "\n";
        const QDeadlineTimer patience(address.empty() ? 500 : 5000);
        // The opener is a separate process, so its output is polled until it is long enough. For
        // the first link that is 34 bytes: 33 characters of address and a newline.
        while ((!FileExists(bin + "/opened") || ReadTextFile(bin + "/opened").size() < expected.size()) && !patience.hasExpired())
            QTest::qWait(20);
        ASSERT_TRUE(FileExists(bin + "/opened")) << link;
        EXPECT_EQ(ReadTextFile(bin + "/opened"), expected) << link;
    }
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(news->toPlainText().contains(QStringLiteral("Patch 1.2"))) << "the page stays";
}

TEST_F(NewsTest, ThePageReadsNothingLocalNorAnyAddressOfItsOwn)
{
    // The same files beside the installation (the working folder), under an absolute path,
    // and a page that names them every way the document knows.
    WriteMagentaFiles(dir / "install");
    const std::string elsewhere = dir / "elsewhere";
    WriteMagentaFiles(elsewhere);
    // Inlined below as a data address, which carries its own bytes and would show without reading
    // a file or a server.
    QImage magenta(8, 8, QImage::Format_RGB32);
    magenta.fill(Magenta);
    const QString inlined = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray::fromStdString(PngOf(magenta)).toBase64());
    // Ties a piece of markup to the request it would cause, so one table both builds the page and
    // drives the checks.
    struct Case {
        QString markup;
        QString name; // as the document asks for it
        QTextDocument::ResourceType type;
    };
    const QString file = QStringLiteral("file://") + QString::fromStdString(elsewhere);
    const Case cases[] = {
        {"<link rel=stylesheet href=file:///etc/passwd>", "file:///etc/passwd", QTextDocument::StyleSheetResource},
        {"<link rel=stylesheet href=\"" + file + "/local.css\">", file + "/local.css", QTextDocument::StyleSheetResource},
        {"<link rel=stylesheet href=local.css>", "local.css", QTextDocument::StyleSheetResource},
        {"<table background=\"" + file + "/local.png\"><tr><td>table</td></tr></table>", file + "/local.png", QTextDocument::ImageResource},
        {"<p style=\"background-image: url(local.png)\">styled</p>", "local.png", QTextDocument::ImageResource},
        {"<img src=\"" + QString::fromStdString(elsewhere) + "/local.png\">", QString::fromStdString(elsewhere) + "/local.png",
         QTextDocument::ImageResource},
        {"<img src=\"local.png\">", "local.png", QTextDocument::ImageResource},
        {"<img src=\"file:///dev/zero\">", "file:///dev/zero", QTextDocument::ImageResource},
        {"<img src=\"" + inlined + "\">", inlined, QTextDocument::ImageResource},
        {"<img src=\"http://127.0.0.1:9/local.png\">", "http://127.0.0.1:9/local.png", QTextDocument::ImageResource},
        {"<img src=\"qrc:/local.png\">", "qrc:/local.png", QTextDocument::ImageResource},
    };
    QString page = QStringLiteral("<h1>Hostile</h1>");
    for (const Case& c : cases)
        page += c.markup;
    // Written straight into the release, with no news option given to the publishing tool, so the
    // page reaches the window just as it stands here. The lambda refers to the local page, which
    // is still alive when CreateServed calls it.
    afterPublish = [&] { WriteTextFile(dir / "release/news.html", page.toStdString()); };
    CreateServed(false);

    NewsBrowser* news = foreground->News;
    ASSERT_TRUE(news->isVisible());
    const QString text = news->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Hostile")));
    EXPECT_FALSE(text.contains(QStringLiteral("root:"))) << "nothing of /etc/passwd";
    for (const Case& c : cases) {
        // The document may answer from what it already holds, so the browser's own loader is asked
        // directly as well.
        EXPECT_TRUE(ShowsNothing(news->document()->resource(c.type, QUrl(c.name)))) << c.markup.toStdString();
        EXPECT_TRUE(ShowsNothing(news->loadResource(c.type, QUrl(c.name)))) << c.markup.toStdString();
    }
    // Resource types that the markup above does not request, tried with a file that does exist in
    // the working folder.
    for (const QTextDocument::ResourceType type : {QTextDocument::HtmlResource, QTextDocument::MarkdownResource, QTextDocument::UserResource})
        EXPECT_TRUE(ShowsNothing(news->loadResource(type, QUrl(QStringLiteral("local.html")))));
    // Looks at the drawn result, which would also reveal a picture or colour that came in by a way
    // the table does not list.
    EXPECT_FALSE(ShowsMagenta(*news)) << "no local picture or style is drawn";
}

TEST_F(NewsTest, UnderATrustedKeyALocalPictureNeverStandsInForOneTheSignedPageLists)
{
    // The trusting run records its rollback floor here, not in the user's state folder.
    const EnvironmentOverride state("XDG_STATE_HOME", dir / "state");
    ASSERT_EQ(RunProgram({BuiltProgram("Tools/publish/publish"), "--keygen", dir / "keys"}).exitCode, 0);
    QImage moon(40, 30, QImage::Format_RGB32);
    moon.fill(QColor(250, 220, 140));
    WriteTextFile(dir / "news/moon.png", PngOf(moon));
    WriteTextFile(dir / "news/news.html", "<h1>Signed</h1><img src=\"moon.png\">");
    // Changed on the server after signing: not shown; a picture of that name lies beside the
    // installation.
    afterPublish = [&] {
        // Same name and size as the signed picture, so only the content differs.
        QImage other(40, 30, QImage::Format_RGB32);
        other.fill(Qt::darkGreen);
        WriteTextFile(dir / "release/moon.png", PngOf(other));
    };
    WriteMagentaFiles(dir / "install");
    // Gives the magenta picture the name the page asks for. A fallback to the working folder would
    // then find a file and show up in the final check.
    std::filesystem::copy_file(dir / "install/local.png", dir / "install/moon.png");
    trustedKey = RawPublicKey(dir / "keys/release-key.pub");
    ASSERT_FALSE(trustedKey.empty());
    // The page is signed with the private half of the key pair whose public half was just set as
    // trusted, so the page itself is accepted and only the changed picture is refused.
    CreateServed(true, {"--sign", dir / "keys/release-key.pem"});

    NewsBrowser* news = foreground->News;
    ASSERT_TRUE(news->isVisible());
    EXPECT_TRUE(news->toPlainText().contains(QStringLiteral("Signed")));
    // Neither copy may appear: not the green one from the server, nor the magenta one from the
    // working folder.
    EXPECT_TRUE(ShowsNothing(news->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("moon.png")))));
    EXPECT_FALSE(ShowsMagenta(*news));
}

TEST_F(NewsTest, WithoutAPageTheEmblemStays)
{
    CreateServed(false);
    ASSERT_NE(foreground->News, nullptr);
    EXPECT_FALSE(foreground->News->isVisible());
    // The point lies inside the news frame, which spans 91 to 626 across and 145 to 346 down. Left
    // out of the controls window's mask, it lets the skin window show there.
    EXPECT_FALSE(foreground->mask().contains(QPoint(359, 252))) << "the skin's emblem shows";
}

} // namespace

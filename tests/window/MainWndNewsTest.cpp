// The release's news page in the NEWS frame: this test program carries the updater's default
// resources and settings (see CMakeLists.txt) and runs on the offscreen platform.
#include "Units/window/MainWnd.h"

#include "Platform/Files.h"
#include "Platform/Strings.h"
#include "Platform/qt/NewsBrowser.h"
#include "Units/engine/news/NewsBounds.h"
#include "Units/engine/run/Settings.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/ReleaseKey.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <filesystem>
#include <functional>

namespace {

class NewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        UseNoSessionBus();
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

    TempFolder dir;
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
    // A few kilobytes that would take 120 MB decoded: left out unread.
    QImage tall(500, 60000, QImage::Format_Mono);
    tall.fill(0);
    WriteTextFile(dir / "news/tall.png", PngOf(tall));
    WriteTextFile(dir / "news/news.html",
                  "<h1>Patch 1.2</h1><p>The moon rises.</p><ul><li>Faster maps</li></ul><img src=\"pics/moon.png\"><img src=\"wide.png\">"
                  "<img src=\"tall.png\">"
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
    EXPECT_TRUE(ShowsNothing(news->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("pics/other.png")))))
        << "nothing else is loaded";
    EXPECT_TRUE(ShowsNothing(news->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("tall.png")))));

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

// Tables inside tables, the most of them at one place (the root frame is 0).
size_t TableDepth(QTextFrame* frame)
{
    size_t deepest = 0;
    for (QTextFrame* inner : frame->childFrames())
        deepest = std::max(deepest, TableDepth(inner));
    return deepest + (qobject_cast<QTextTable*>(frame) ? 1 : 0);
}

// The widest table's cells (rows times columns) anywhere in frame.
int LargestTable(QTextFrame* frame)
{
    int largest = 0;
    if (const auto* table = qobject_cast<QTextTable*>(frame))
        largest = table->rows() * table->columns();
    for (QTextFrame* inner : frame->childFrames())
        largest = std::max(largest, LargestTable(inner));
    return largest;
}

// The forms of page that once held the window's thread for seconds or hours (each level of
// tables doubles the layout's time): each is refused, or the browser lays it out with no
// more tables inside tables than the bounds allow, and no table larger than its spans allow.
TEST_F(NewsTest, EveryFormOfAHostilePageIsRefusedOrLaidOutWithinTheBounds)
{
    const auto Nest = [](const std::string& level, size_t n) {
        std::string page;
        for (size_t i = 0; i < n; ++i)
            page += level;
        return page + "x";
    };
    const std::string deep = Nest("<table><tr><td>", 21);
    const struct {
        const char* name;
        std::string page;
        bool shown;
    } cases[] = {
        {"tables in cells", deep, false},
        {"tables in cells, upper case, with attributes", Nest("<TABLE border=1><TR><TD colspan=2>", 21), false},
        {"cells without rows", Nest("<table><td>", 21), false},
        {"tables straight in tables", Nest("<table>", 21), false},
        {"tables in implied cells", Nest("<table><tr><div>", 21), false},
        {"a blank after \"<\"", Nest("< table>< tr>< td>", 21), true},
        {"a line end after \"<\"", Nest("<\ntable><\ntr><\ntd>", 21), true},
        {"a tab after \"</\"", Nest("<table><tr><td></\ttable>", 21), false},
        {"a quote left open in a tag", "<p title=\"x>" + deep, true},
        {"a quote closed at the end", "<p title=\"x>" + deep + "\">y", true},
        {"an unclosed textarea", "<textarea>" + deep, true},
        {"an unclosed style", "<style>" + deep, true},
        {"a comment's opening in a quote", "<p title='<!--'>" + deep, false},
        {"a comment left open", "<!--" + deep, true},
        {"a false end of a comment", "<!-- -- >" + deep + "-->", true},
        {"the deepest tables allowed", Nest("<table><tr><td>", NewsMaxTableDepth), true},
        {"cells spanning a hundred thousand rows and columns", "<table><tr><td colspan=100000 rowspan=100000>x", true},
    };
    NewsBrowser browser(nullptr);
    browser.resize(535, 201);
    for (const auto& c : cases) {
        const std::optional<std::string> shown = ShownNewsPage(c.page);
        EXPECT_EQ(shown.has_value(), c.shown) << c.name;
        if (!shown)
            continue;
        browser.ShowPage(QString::fromStdString(*shown), {});
        QTextDocument* document = browser.document();
        document->documentLayout()->documentSize(); // the whole layout, as the frame shows it
        EXPECT_LE(TableDepth(document->rootFrame()), NewsMaxTableDepth) << c.name;
        EXPECT_LE(LargestTable(document->rootFrame()), 50) << c.name;
        EXPECT_LE(static_cast<size_t>(document->blockCount()), NewsMaxElements) << c.name;
    }
    // The measure sees what it bounds: the deepest page allowed is as deep in the browser.
    browser.ShowPage(QString::fromStdString(*ShownNewsPage(Nest("<table><tr><td>", NewsMaxTableDepth))), {});
    EXPECT_EQ(TableDepth(browser.document()->rootFrame()), NewsMaxTableDepth);
    browser.ShowPage(QString::fromStdString(*ShownNewsPage("<table><tr><td colspan=100000>a<td colspan=50>b")), {});
    EXPECT_EQ(LargestTable(browser.document()->rootFrame()), 51);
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

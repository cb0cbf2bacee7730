// The release's news page: which pictures a page may use, and update runs that fetch the
// page and its pictures from the reference endpoint (php -S).
#include "Platform/Files.h"
#include "Units/engine/manifest/ReleaseSignature.h"
#include "Units/engine/news/NewsBounds.h"
#include "Units/engine/news/NewsPage.h"

#include "tests/support/EnvironmentOverride.h"
#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseKey.h"
#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

// A name is judged segment by segment: an empty segment, "." or ".." refuses it, while dots inside
// a segment are fine, as in "x..y.png". A scheme, backslash, query, fragment or percent escape
// refuses it too, even when the rest would name a picture beside the page.
TEST(NewsPictures, OnlyRelativeNamesBesideThePageAreUsed)
{
    struct Case {
        const char* name;
        bool used;
    };
    const Case cases[] = {
        {"moon.png", true}, {"pics/moon.png", true}, {"pics/a moon.jpg", true}, {"x..y.png", true},
        {"../moon.png", false}, {"pics/../../moon.png", false}, {"./moon.png", false}, {"/moon.png", false},
        {"//host/moon.png", false}, {"pics//moon.png", false}, {"http://host/moon.png", false},
        {"data:image/png;base64,AAAA", false}, {"file:moon.png", false}, {"pics\\moon.png", false},
        {"moon.png?x=1", false}, {"moon.png#top", false}, {"moon%2epng", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafePictureName(c.name), c.used) << c.name;
}

TEST(NewsPictures, ImagesAreFoundInTheirTagsOnceEachAndAtMostTwenty)
{
    // Each tag here tests one rule of the scan: upper-case names, either kind of quote or none,
    // data-src not taken for src, text that only looks like an attribute, and imgx not taken for
    // img. The second a.png is dropped as a duplicate. ImageSources still lists "../h.png";
    // NewsPictureNames is the step that leaves it out.
    const std::string page = "<h1>News</h1><IMG SRC=\"a.png\"><img alt='x' src='b c.jpg'/><img src=d.png>"
                             "<p data-src=\"no.png\">img src=\"text.png\"</p><img data-src=\"e.png\" src=\"f.png\">"
                             "<img src=\"a.png\"><imgx src=\"g.png\"><img src=\"../h.png\">";
    EXPECT_EQ(ImageSources(page), (std::vector<std::string>{"a.png", "b c.jpg", "d.png", "f.png", "../h.png"}));
    EXPECT_EQ(NewsPictureNames(page), (std::vector<std::string>{"a.png", "b c.jpg", "d.png", "f.png"}));

    // The 25 names all differ, so the limit alone shortens the list. Names p0 to p19 stay and p20
    // to p24 go, which shows that the first twenty in page order are kept.
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "<img src=\"p" + std::to_string(i) + ".png\">";
    const std::vector<std::string> names = NewsPictureNames(many);
    ASSERT_EQ(names.size(), NewsPictureMaxCount);
    EXPECT_EQ(names.back(), "p19.png");
}

TEST(NewsPictures, OnlyPngAndJpegBytesArePictures)
{
    // The eight signature bytes and four dots make the length of 12. The kind is told from the
    // leading bytes, so neither this string nor the next has to be a whole picture.
    EXPECT_TRUE(IsPictureData(std::string("\x89PNG\r\n\x1A\n....", 12)));
    EXPECT_TRUE(IsPictureData("\xFF\xD8\xFF\xE0...."));
    EXPECT_FALSE(IsPictureData("GIF89a...."));
    EXPECT_FALSE(IsPictureData("<svg></svg>"));
    EXPECT_FALSE(IsPictureData(""));
}

// n tables, each in the last cell of the one before.
std::string NestedTables(size_t n)
{
    // A level is 37 bytes of opening tags and text and 18 of end tags, 55 in all. It leaves three
    // elements open (table, tr and the second td), so n tables nest 3n elements deep.
    std::string page;
    for (size_t i = 0; i < n; ++i)
        page += "<table border=1><tr><td>cell</td><td>";
    for (size_t i = 0; i < n; ++i)
        page += "</td></tr></table>";
    return page;
}

std::string Repeated(std::string_view part, size_t n)
{
    std::string page;
    for (size_t i = 0; i < n; ++i)
        page += part;
    return page;
}

TEST(NewsBounds, APageBeyondTheElementsDepthOrTablesItMayHoldIsRefused)
{
    struct Case {
        std::string name;
        std::string page;
        bool shown;
    };
    // Each limit is tried at its exact value and one above it, so a changed comparison shows up
    // here. The repeated "<p>x" reaches the element limit without depth, because a new paragraph
    // ends the one before. Stray end tags come before the divs to show that they earn no credit
    // against the depth counted later.
    const Case cases[] = {
        {"an ordinary page", "<h1>Patch</h1><p>Maps<ul><li>one<li>two</ul><img src=a.png><br><table><tr><td>x</table>", true},
        {"the most elements", Repeated("<p>x", NewsMaxElements), true},
        {"one element more", Repeated("<p>x", NewsMaxElements) + "<br>", false},
        {"unclosed paragraphs and items are not deep", Repeated("<li>x<p>y<td>z", 1000), true},
        {"the deepest nesting", Repeated("<div>", NewsMaxDepth) + Repeated("</div>", NewsMaxDepth), true},
        {"one level more", Repeated("<div>", NewsMaxDepth + 1), false},
        {"closed elements do not add up", Repeated("<div><b>x</b></div>", 2000), true},
        {"an end tag closes what was opened inside", Repeated("<div><b><i>x</div>", 1000), true},
        {"stray end tags close nothing", Repeated("</div>", 100) + Repeated("<div>", NewsMaxDepth + 1), false},
        {"the deepest tables", NestedTables(NewsMaxTableDepth), true},
        {"one table more", NestedTables(NewsMaxTableDepth + 1), false},
        {"900 kB of nested tables", NestedTables(900 * 1024 / 60), false},
        {"tags in comments, quotes and style do not count",
         "<!--" + Repeated("<div>", 100) + "--><p title=\"" + Repeated("<div>", 100) + "\">x</p><style>" +
             Repeated("<div>", 100) + "</STYLE><div>",
         true},
        {"an unended comment hides the rest", "<div><!--" + Repeated("<div>", 100), true},
        {"self-closed elements", Repeated("<div/>", 100) + Repeated("<span />", 100), true},
        {"text with angle brackets", Repeated("1 < 2 <> 3 <3 </ ", 1000), true},
    };
    // Only acceptance is checked here: an empty optional means the page is refused. What an
    // accepted page looks like is left to the next test.
    for (const Case& c : cases)
        EXPECT_EQ(ShownNewsPage(c.page).has_value(), c.shown) << c.name;

    // Linear in the page's size: a megabyte of unended tags, quotes, comments or style
    // (each one element) is read at once.
    for (const std::string& big :
         {Repeated("<", 1024 * 1024), Repeated("<a title='", 100 * 1024), Repeated("<!--", 256 * 1024),
          Repeated("<style>", 128 * 1024), Repeated("</x>", 256 * 1024)})
        EXPECT_TRUE(ShownNewsPage(big).has_value()) << big.substr(0, 10);
}

// The page the window is handed says itself what a browser would make of the page sent:
// every element closed, every value quoted, and nothing left for the browser's own parser
// to read otherwise than it was counted here.
TEST(NewsBounds, ThePageIsWrittenAnewFromTheElementsItKeeps)
{
    const struct {
        const char* name;
        std::string page;
        std::string shown;
    } cases[] = {
        {"a blank after \"<\" is text", "< table>< tr>< td>x", "&lt; table&gt;&lt; tr&gt;&lt; td&gt;x"},
        {"so is a line end", "<\ntable>x", "&lt;\ntable&gt;x"},
        {"a quote left open hides the rest", "a<p title=\"x><table><tr><td>b", "a"},
        {"so does a textarea left open", "a<textarea><table><tr><td>b", "a"},
        {"script, style and title go with their text", "<title>t</title><script>s</script><style>p{}</style>x", "x"},
        {"comments and declarations go", "<!DOCTYPE html><!-- c -->x<?php y ?>", "x"},
        {"elements outside the set give up their tags only", "<html><body><form>x<input></form></body></html>", "x"},
        {"values are quoted and escaped", "<a href='x\"y' onclick=evil>l</a>", "<a href=\"x&quot;y\">l</a>"},
        {"values of the wrong form go", "<td colspan=99999><img src=a.png width=1e9 style=\"x\">", "<img src=\"a.png\">"},
        {"a table gets the row and cells it left out", "<table><td>x<td>y</table>",
         "<table><tr><td>x</td><td>y</td></tr></table>"},
        {"text between rows gets a cell", "<table><tr>x</table>", "<table><tr><td>x</td></tr></table>"},
        {"an end tag inside a cell closes nothing outside it", "<div><table><tr><td>x</div>y",
         "<div><table><tr><td>xy</td></tr></table></div>"},
        {"paragraphs and items end where a browser ends them", "<p>a<ul><li>b<li>c</ul>",
         "<p>a</p><ul><li>b</li><li>c</li></ul>"},
        {"a self-closed element holds nothing", "<div/>x", "<div></div>x"},
        {"character references stay, stray ampersands are escaped", "a & b &amp; &#60; &lt", "a &amp; b &amp; &#60; &amp;lt"},
    };
    // Comparing the optional with the string also fails when the page is refused, so no separate
    // has_value check is needed. In the case with "</div>" inside a cell, the end tag is ignored
    // and y joins x in that cell; the table and the div are closed at the end of the page.
    for (const auto& c : cases)
        EXPECT_EQ(ShownNewsPage(c.page), c.shown) << c.name;
}

// Stands in for the window's news view and keeps a copy of each page handed to it, so a test can
// count and compare pages after the run is over.
class RecordingNews final : public NewsView {
public:
    void ShowNews(const NewsPage& page) override
    {
        // The hook runs in the middle of the update, before the page is recorded. It is empty
        // unless a test sets it, and calling an empty std::function would throw.
        if (whenShown)
            whenShown();
        pages.push_back(page);
    }
    std::vector<NewsPage> pages;
    std::function<void()> whenShown;
};

// IsPictureData accepts these by their leading bytes alone, so a few readable words can follow
// instead of real image data.
const std::string Png = std::string("\x89PNG\r\n\x1A\n", 8) + "moon pixels";
const std::string Jpeg = "\xFF\xD8\xFF\xE0 photo";

// Sets up a one-file game, an empty install folder and a server for one test. A test calls Serve
// once, may then change files in the release folder, and calls Run as often as it needs.
class NewsRunTest : public ::testing::Test {
protected:
    NewsRunTest()
    {
        WriteTextFile(dir / "game/game", "#!/bin/sh\n");
        std::filesystem::create_directories(dir / "install");
        cwd = std::make_unique<WorkingDirectory>(dir / "install");
    }

    // Anything the options refer to, such as keys or a news folder, must exist before this call
    // because publishing happens here. Run uses the server's address, so it must come after this.
    void Serve(const std::vector<std::string>& options = {})
    {
        PublishRelease(dir / "game", dir / "release", options);
        server = std::make_unique<ReleaseServer>(dir / "release");
    }

    // The window is returned so that the caller can read the status it ended with. Without a key
    // the run takes the default empty trustedKey. The recorder is passed on as a plain pointer and
    // must outlive the run.
    std::unique_ptr<RecordingWindow> Run(RecordingNews& news, const std::string& trustedKey = "")
    {
        auto window = std::make_unique<RecordingWindow>();
        DownloadSettings settings = window->Settings(server->Url(), GamePathFromExecutable(dir / "install", "game"));
        settings.views.newsView = &news;
        settings.trustedKey = trustedKey;
        RunUpdate(settings, storedTime);
        return window;
    }

    // Declared first and so destroyed last: the server and the working directory, both set up on
    // paths inside this folder, are gone before it is.
    TempFolder dir;
    std::unique_ptr<WorkingDirectory> cwd;
    std::unique_ptr<ReleaseServer> server;
    RecordingPresenter presenter;
    // One value serves all runs of a test, so a second run starts with what the first was given or
    // left here.
    int64_t storedTime = 0;
};

TEST_F(NewsRunTest, ThePageAndThePicturesItMayUseAreHandedToTheView)
{
    Serve();
    const std::string absolute = server->Url() + "pics/moon.png";
    // Of eight images two may reach the view. The others fail for different reasons: wrong bytes,
    // too large, not there, a parent folder, a rooted path, and a full address even though it
    // leads to this same server.
    const std::string page = "<h1>Patch</h1><img src=\"pics/moon.png\"><img src=\"photo one.jpg\">"
                             "<img src=\"fake.png\"><img src=\"big.png\"><img src=\"missing.png\">"
                             "<img src=\"../outside.png\"><img src=\"/pics/moon.png\"><img src=\"" + absolute + "\">";
    WriteTextFile(dir / "release/news.html", page);
    WriteTextFile(dir / "release/pics/moon.png", Png);
    WriteTextFile(dir / "release/photo one.jpg", Jpeg);
    WriteTextFile(dir / "release/fake.png", "<script>alert(1)</script>");
    // The signature and text of Png are 19 bytes, so this picture is 19 bytes over the limit while
    // its start is still that of a PNG.
    WriteTextFile(dir / "release/big.png", Png + std::string(NewsPictureMaxBytes, 'x'));
    WriteTextFile(dir / "outside.png", Png);

    RecordingNews news;
    const auto w = Run(news);
    ASSERT_EQ(news.pages.size(), 1u);
    // The view gets the page as it was served, with the tags of the refused pictures still in it;
    // only the picture list is filtered.
    EXPECT_EQ(news.pages[0].html, page);
    using Pictures = std::vector<std::pair<std::string, std::string>>;
    // Pictures come in page order under the names the page uses, so "photo one.jpg" keeps its
    // blank and is not percent-encoded.
    EXPECT_EQ(news.pages[0].pictures, (Pictures{{"pics/moon.png", Png}, {"photo one.jpg", Jpeg}}));
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    EXPECT_TRUE(presenter.Messages().empty());
    EXPECT_TRUE(presenter.Exceptions().empty());
}

TEST_F(NewsRunTest, AReleaseWithoutAPageIsUpdatedAsBeforeWithNothingShown)
{
    Serve();
    RecordingNews news;
    const auto w = Run(news);
    EXPECT_TRUE(news.pages.empty());
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    // The first status is still that of the file list, so looking for a page that is not there
    // adds no status ahead of it.
    EXPECT_EQ(w->statusLabel.tags.front(), MsgDownloadingList);
    EXPECT_TRUE(presenter.Messages().empty());
    EXPECT_TRUE(presenter.Exceptions().empty());
    EXPECT_EQ(ReadTextFile(dir / "install/game"), "#!/bin/sh\n");
}

TEST_F(NewsRunTest, APageBeyondTheBoundsIsNotShownAndThePageNeverHoldsUpTheRun)
{
    Serve();
    // The division gives 15360 levels, about 845 kB at 55 bytes each. The refusal must leave the
    // update itself untouched, which the status and the installed file show.
    WriteTextFile(dir / "release/news.html", NestedTables(900 * 1024 / 60));
    RecordingNews refused;
    const auto w = Run(refused);
    EXPECT_TRUE(refused.pages.empty());
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    EXPECT_EQ(ReadTextFile(dir / "install/game"), "#!/bin/sh\n");

    // A page within the bounds is handed over as soon as it is fetched: the view has it
    // before the run installs the game, and the run goes on to the end.
    std::filesystem::remove(dir / "install/game");
    WriteTextFile(dir / "release/news.html", NestedTables(NewsMaxTableDepth));
    RecordingWindow window;
    DownloadSettings settings = window.Settings(server->Url(), GamePathFromExecutable(dir / "install", "game"));
    RecordingNews news;
    settings.views.newsView = &news;
    // Starts as true so that a hook that never ran fails the check below. The game installed by
    // the first run was removed above; otherwise the hook would find it whatever the order of the
    // second run.
    bool installedBefore = true;
    news.whenShown = [&] { installedBefore = FileExists(dir / "install/game"); };
    RunUpdate(settings, storedTime);
    ASSERT_EQ(news.pages.size(), 1u);
    EXPECT_FALSE(installedBefore) << "the page is shown while the files come";
    EXPECT_EQ(ReadTextFile(dir / "install/game"), "#!/bin/sh\n");
    EXPECT_EQ(window.statusLabel.Tag(), MsgMayStart);
}

TEST_F(NewsRunTest, WithATrustedKeyOnlyASignedPageAndTheSignedPicturesAreShown)
{
    // The trusting run records its rollback floor here, not in the user's state folder.
    const EnvironmentOverride state("XDG_STATE_HOME", dir / "state");
    ASSERT_EQ(RunProgram({BuiltProgram("Tools/publish/publish"), "--keygen", dir / "keys"}).exitCode, 0);
    const std::string key = RawPublicKey(dir / "keys/release-key.pub");
    // Run treats an empty key as its default of no trusted key, so the length is checked before
    // the key is used to show what a trusting run refuses.
    ASSERT_EQ(key.size(), ReleaseKeySize);
    const std::string page = "<h1>Signed</h1><img src=\"moon.png\"><img src=\"photo.jpg\">";
    WriteTextFile(dir / "news/news.html", page);
    WriteTextFile(dir / "news/moon.png", Png);
    WriteTextFile(dir / "news/photo.jpg", Jpeg);
    Serve({"--sign", dir / "keys/release-key.pem", "--news", dir / "news"});
    // A picture changed on the server after signing is not shown.
    WriteTextFile(dir / "release/photo.jpg", Jpeg + " retouched");

    RecordingNews news;
    Run(news, key);
    ASSERT_EQ(news.pages.size(), 1u);
    // Only the beginning is compared, because the signed bytes may go on after the page's own
    // text.
    EXPECT_TRUE(news.pages[0].html.starts_with(page));
    EXPECT_EQ(news.pages[0].html.find("signature"), std::string::npos) << "only the signed bytes are shown";
    using Pictures = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(news.pages[0].pictures, (Pictures{{"moon.png", Png}}));

    // Unsigned, or signed and then changed: not shown at all.
    const std::string signedPage = ReadTextFile(dir / "release/news.html");
    // The first page has no signature at all. The second still carries a genuine one, but the text
    // put in front of it is not what was signed.
    for (const std::string& served : {page, "<h1>Free gold</h1>" + signedPage}) {
        WriteTextFile(dir / "release/news.html", served);
        RecordingNews refused;
        const auto w = Run(refused, key);
        EXPECT_TRUE(refused.pages.empty()) << served;
        EXPECT_TRUE(presenter.Messages().empty());
    }
}

} // namespace

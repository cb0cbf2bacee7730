#include "Units/window/MainWnd.h"

#include "Platform/Dialogs.h"
#include "Platform/Strings.h"
#include "Platform/qt/NewsBrowser.h"
#include "Platform/qt/Shell.h"
#include "Units/engine/news/NewsPage.h"
#include "Units/engine/run/Settings.h"
#include "Units/engine/texts/EveryPlayerMessages.h"
#include "Units/engine/texts/PlayerMessages.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QUrl>

namespace {

// Inside the gold line of the skin's NEWS frame, which shows an emblem while there is no page.
const QRect NewsFrame(QPoint(91, 145), QPoint(626, 346));

} // namespace

void TMainForm::CreateNews()
{
    News = new NewsBrowser(this); // owned by the window
    News->setObjectName(QStringLiteral("News"));
    News->setGeometry(NewsFrame);
    QFont font(QStringLiteral("Doved"));
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::PreferAntialias);
    News->setFont(font);
    // The frame's own dark ground and the skin's parchment and gold.
    News->SetColors(QColor(10, 11, 16), QColor(18, 21, 30), QColor(230, 218, 188), QColor(224, 189, 106),
                    QColor(240, 200, 120));
    News->OnLink = [this](const QUrl& link) { NewsLinkClicked(link); };
    News->setAccessibleName(QString::fromStdU16String(Str(MsgNameNews)));
    // Last in the keyboard's walk, once it shows.
    setTabOrder(CloseBtn, News);
    News->hide();
}

void TMainForm::ShowNews(const NewsPage& page)
{
    if (!News)
        return;
    std::vector<std::pair<QString, QImage>> pictures;
    long long pixels = 0;
    for (const auto& [name, bytes] : page.pictures) {
        QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QBuffer file(&data);
        file.open(QIODevice::ReadOnly);
        QImageReader reader(&file);
        // The size the file claims, read from its header, before a pixel is decoded.
        const QSize size = reader.size();
        const long long area = static_cast<long long>(size.width()) * size.height();
        if (!size.isValid() || area > NewsPictureMaxPixels || pixels + area > NewsPicturesMaxPixels)
            continue;
        QImage picture = reader.read();
        if (picture.isNull() || picture.size() != size)
            continue;
        pixels += area;
        pictures.emplace_back(QString::fromStdString(name), std::move(picture));
    }
    News->ShowPage(QString::fromUtf8(page.html.data(), static_cast<qsizetype>(page.html.size())), pictures);
    if (News->isHidden()) {
        News->show();
        Shape += News->geometry();
        setMask(mask() + News->geometry());
    }
}

// A link opens in the player's browser, as the website does; a relative one is read from
// the update server's address. Only web pages are opened.
void TMainForm::NewsLinkClicked(const QUrl& link)
{
    const QUrl target = QUrl(QString::fromStdU16String(AppSettings.serverUrl)).resolved(link);
    if (target.scheme() != u"http" && target.scheme() != u"https")
        return;
    const String address = target.toString().toStdU16String();
    OpenAddress(address, this, [this, address] {
        MessageBox(FormatStr(Str(MsgWebsiteFailed), address), MsgCaption, MsgIcon::Information);
    });
}

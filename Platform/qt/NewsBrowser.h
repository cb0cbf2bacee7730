#pragma once
// A read-only page of rich text (headings, paragraphs, lists, links, pictures) that loads
// nothing by itself: it shows only the pictures it was handed, and a click on a link is
// reported, never followed.
#include <QImage>
#include <QString>
#include <QTextBrowser>

#include <functional>
#include <utility>
#include <vector>

class NewsBrowser : public QTextBrowser {
public:
    explicit NewsBrowser(QWidget* parent);

    // Shows html; each picture under the name the page gives it in an img src. A picture
    // wider than the page is shown scaled down to its width.
    void ShowPage(const QString& html, const std::vector<std::pair<QString, QImage>>& pictures);

    // The page's colours: a vertical gradient behind the text, the text and the links.
    void SetColors(const QColor& top, const QColor& bottom, const QColor& text, const QColor& heading, const QColor& link);

    // Called with the link's target, as written in the page, when the player clicks a link.
    std::function<void(const QUrl&)> OnLink;

    // The answer to every resource the page names beyond the pictures handed to it (other
    // pictures, style sheets, pages; local files, data: addresses, other servers): a
    // transparent picture of one pixel, or no bytes. Never a null value: the document would
    // then read the name as a local file itself, and so would its picture drawing.
    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SizeHeadings();

    QColor FTop, FBottom;
};

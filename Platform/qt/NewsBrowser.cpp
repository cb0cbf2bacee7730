#include "Platform/qt/NewsBrowser.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

NewsBrowser::NewsBrowser(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Reached with Tab (whose presses then walk its links; Enter follows one), not by a
    // click: a clicked link would otherwise keep a focus frame.
    setFocusPolicy(Qt::TabFocus);
    // The gradient is painted by the browser itself, under the viewport.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(12);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        if (OnLink)
            OnLink(link);
    });
}

void NewsBrowser::SetColors(const QColor& top, const QColor& bottom, const QColor& text, const QColor& heading, const QColor& link)
{
    FTop = top;
    FBottom = bottom;
    QPalette colors = palette();
    colors.setColor(QPalette::Text, text);
    colors.setColor(QPalette::Link, link);
    colors.setColor(QPalette::LinkVisited, link);
    colors.setColor(QPalette::Highlight, heading);
    colors.setColor(QPalette::HighlightedText, bottom);
    setPalette(colors);
    document()->setDefaultStyleSheet(QStringLiteral(
        "h1, h2, h3 { color: %1; margin-top: 0px; margin-bottom: 6px; }"
        "p { margin-top: 0px; margin-bottom: 6px; }"
        "ul, ol { margin-top: 0px; margin-bottom: 6px; -qt-list-indent: 1; }"
        "li { margin-top: 0px; margin-bottom: 1px; }"
        "a { color: %2; text-decoration: underline; }")
        .arg(heading.name(), link.name()));
    // A thin bar in the frame's gold, with no arrows.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 7px; margin: 4px 1px 4px 0px; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
        .arg(QColor(heading.red(), heading.green(), heading.blue(), 150).name(QColor::HexArgb)));
}

void NewsBrowser::ShowPage(const QString& html, const std::vector<std::pair<QString, QImage>>& pictures)
{
    QTextDocument* page = document();
    page->clear();
    // The browser's own width: its viewport has its size only once the browser has been shown.
    const int widest = contentsRect().width() - 2 * static_cast<int>(page->documentMargin()) - verticalScrollBar()->sizeHint().width();
    for (const auto& [name, picture] : pictures) {
        const QImage shown = widest > 0 && picture.width() > widest ? picture.scaledToWidth(widest, Qt::SmoothTransformation) : picture;
        page->addResource(QTextDocument::ImageResource, QUrl(name), shown);
    }
    setHtml(html);
    SizeHeadings();
}

// The rich-text importer makes a first-level heading 1.73 times the text's size, too large
// for a frame of 200 pixels: each heading is made one step (of 1.2 times) smaller.
void NewsBrowser::SizeHeadings()
{
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level == 0)
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat size;
        size.setProperty(QTextFormat::FontSizeAdjustment, std::max(0, 3 - level));
        cursor.mergeCharFormat(size);
    }
}

QVariant NewsBrowser::loadResource(int type, const QUrl&)
{
    if (type == QTextDocument::ImageResource) {
        QImage nothing(1, 1, QImage::Format_ARGB32);
        nothing.fill(Qt::transparent);
        return nothing;
    }
    return QByteArray();
}

void NewsBrowser::paintEvent(QPaintEvent* event)
{
    if (FTop.isValid()) {
        QPainter painter(viewport());
        QLinearGradient ground(0, 0, 0, viewport()->height());
        ground.setColorAt(0, FTop);
        ground.setColorAt(1, FBottom);
        painter.fillRect(viewport()->rect(), ground);
    }
    QTextBrowser::paintEvent(event);
}

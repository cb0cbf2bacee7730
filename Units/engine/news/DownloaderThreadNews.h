#pragma once
// The news request: news.html beside files.xml and the pictures it names, for the news
// view. The page is an extra: whatever fails, the run goes on as if there were none, with
// no box and no change of the status line.
#include "Units/engine/report/UpdateView.h"

#include <optional>

class Transfer;

// Fetches the page and its pictures on the transfer's handle, which is reset afterwards.
// nullopt when there is nothing to show: no page, a page beyond the bounds of ShownNewsPage, or a
// stop requested meanwhile. With a trusted release key only a page signed with it is
// shown, with the pictures it lists.
std::optional<NewsPage> FetchNews(Transfer& transfer);

#pragma once
// The news request: news.html beside files.xml and the pictures it names, handed to the
// news view. The page is an extra: whatever fails, the run goes on as if there were none,
// with no box and no change of the status line.
class Transfer;

// Fetches the page and its pictures on the transfer's handle, which is reset afterwards,
// and shows them, unless a stop was requested meanwhile. With a trusted release key only
// a page signed with it is shown, with the pictures it lists.
void FetchNews(Transfer& transfer);

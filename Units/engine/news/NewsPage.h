#pragma once
// The release's news page: news.html beside files.xml, shown in the window's NEWS frame.
// It may show pictures that lie beside it on the same server, named by a relative path;
// nothing else is ever fetched for it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr std::string_view NewsPageName = "news.html";
// Limits that keep a page from filling the player's memory or the frame.
constexpr size_t NewsPageMaxBytes = 1024 * 1024;
constexpr size_t NewsPictureMaxBytes = 1024 * 1024;
constexpr size_t NewsPictureMaxCount = 20;
// What a picture may take once decoded (4 bytes a pixel): a few bytes of a compressed file
// can stand for billions of pixels, so the window reads each one's size before decoding it.
// Pictures beyond the first cap, or beyond the second with those before them, are left out.
constexpr long long NewsPictureMaxPixels = 2048LL * 2048;
constexpr long long NewsPicturesMaxPixels = 4 * NewsPictureMaxPixels;

// True for a picture name the page may use: relative to the page ("/" separators), no
// scheme, no "..", no leading "/" and no "//", nothing that an address would read as a
// query, fragment or escape, no "\" and no control characters.
bool SafePictureName(std::string_view name);

// The src of every <img> of the page, in order of appearance, each once, as written.
std::vector<std::string> ImageSources(std::string_view html);

// The picture names the page may use (ImageSources that are SafePictureName), at most
// NewsPictureMaxCount.
std::vector<std::string> NewsPictureNames(std::string_view html);

// True when bytes start as a PNG or a JPEG file does.
bool IsPictureData(std::string_view bytes);

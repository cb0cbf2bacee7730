<?php
// Router for PHP's built-in server, which stands in for the update server:
//
//   php -d post_max_size=16M -S 127.0.0.1:8080 -t RELEASE_DIR Server/router.php
//
// The document root (-t) is the release folder made by `publish`. "download.php" is the
// batch endpoint, serving the objects (and packs) the release's list names; every other GET
// is a plain file under it, with byte ranges (an updater fetches a pack's index and its
// chunks by range), by the rules of the nginx site (Server/deploy/): no dotfile or
// dot-folder but an object (".bz2"), no ".php" file, under packs/ only packs/<64 hex>. No
// other script runs. UPDATER_CACHE_DIR in the environment sets the endpoint's cache folder.
declare(strict_types=1);

$root = $_SERVER['DOCUMENT_ROOT'];
$path = rawurldecode((string)parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH));

if ($path === '/download.php') {
    define('UPDATER_RELEASE_ROOT', $root);
    if (getenv('UPDATER_CACHE_DIR') !== false) {
        define('UPDATER_CACHE_DIR', getenv('UPDATER_CACHE_DIR'));
    }
    require __DIR__ . '/download.php';
    return true;
}

$segments = explode('/', ltrim($path, '/'));
$unsafe = str_contains($path, "\0") || in_array('..', $segments, true) || in_array('.', $segments, true)
    || preg_match('#/\.(?!.*\.bz2$)#', $path) === 1 || preg_match('/\.php$/i', $path) === 1
    || (str_starts_with($path, '/packs/') && preg_match('#^/packs/[0-9a-fA-F]{64}$#D', $path) !== 1);
$file = realpath($root . '/' . ltrim($path, '/'));
$rootReal = realpath($root);
$outside = $file === false || $rootReal === false || !str_starts_with($file, $rootReal . '/');
if ($unsafe || $outside || !in_array($_SERVER['REQUEST_METHOD'], ['GET', 'HEAD'], true) || !is_file($file)) {
    http_response_code(404);
    header('Content-Type: text/plain');
    echo "Not found\n";
    return true;
}

// One byte range ("bytes=first-last", "bytes=first-" or "bytes=-suffix"), as the updater
// asks for the rest of a large object after a broken transfer: [first, length], null for
// the whole file (no range, another unit, several ranges or a malformed one: a server may
// ignore those), or false when the range lies beyond the file.
function requested_range(string $header, int $size): array|false|null
{
    if (preg_match('/^bytes=(\d*)-(\d*)$/', trim($header), $m) !== 1 || $m[1] . $m[2] === '') {
        return null;
    }
    if ($m[1] === '') {
        $length = min((int)$m[2], $size);
        return $length > 0 ? [$size - $length, $length] : false;
    }
    $first = (int)$m[1];
    $last = $m[2] === '' ? $size - 1 : min((int)$m[2], $size - 1);
    if ($m[2] !== '' && (int)$m[2] < $first) {
        return null;
    }
    return $first < $size ? [$first, $last - $first + 1] : false;
}

$size = filesize($file);
$range = isset($_SERVER['HTTP_RANGE']) ? requested_range($_SERVER['HTTP_RANGE'], $size) : null;
header('Accept-Ranges: bytes');
if ($range === false) {
    http_response_code(416);
    header("Content-Range: bytes */$size");
    return true;
}
// The list goes compressed to a client that asks for it, as nginx sends it (the updater
// asks); a range of it is sent as it stands. Compressed as it goes out, so that the first
// bytes leave at once however long the list is (the answer ends when the connection does).
$accepts = $_SERVER['HTTP_ACCEPT_ENCODING'] ?? '';
if ($path === '/files.xml' && $range === null && preg_match('/(^|,)\s*gzip\s*(,|$)/i', $accepts) === 1) {
    header('Content-Type: text/xml');
    header('Content-Encoding: gzip');
    header('Vary: Accept-Encoding');
    if ($_SERVER['REQUEST_METHOD'] === 'GET') {
        $in = fopen($file, 'rb');
        $gzip = deflate_init(ZLIB_ENCODING_GZIP, ['level' => 6]);
        while (!feof($in)) {
            echo deflate_add($gzip, (string)fread($in, 1048576), ZLIB_NO_FLUSH);
            flush();
        }
        echo deflate_add($gzip, '', ZLIB_FINISH);
    }
    return true;
}
[$first, $length] = $range ?? [0, $size];
if ($range !== null) {
    http_response_code(206);
    header('Content-Range: bytes ' . $first . '-' . ($first + $length - 1) . '/' . $size);
}
header('Content-Type: application/octet-stream');
header('Content-Length: ' . $length);
// A pack or a bundle is named by its content (packs/<SHA-256>, bundles/<SHA-256>): it never
// changes, as the nginx site says too.
if (str_starts_with($path, '/packs/') || str_starts_with($path, '/bundles/')) {
    header('Cache-Control: public, max-age=31536000, immutable');
}
if ($_SERVER['REQUEST_METHOD'] === 'GET') {
    $in = fopen($file, 'rb');
    $out = fopen('php://output', 'wb');
    stream_copy_to_stream($in, $out, $length, $first);
}
return true;

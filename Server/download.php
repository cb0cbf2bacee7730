<?php
// The batch endpoint of the update server.
//
// POST files=<percent-encoded bzip2 stream of "name;name;...">. Each name is an object's
// path relative to the object folder ("\" or "/" separators, as in the manifest, with
// ".bz2"). The answer is the named objects back to back, in the order named, with
// nothing between them. Only files under the object folder are served, and the list is
// bounded so that a hostile request cannot exhaust the server.
//
// The object folder is the folder of this script, or UPDATER_RELEASE_ROOT when a router
// defines it.
declare(strict_types=1);

const MAX_NAMES = 100000;
const MAX_LIST_BYTES = 16 * 1024 * 1024;

function refuse(int $status, string $reason): void
{
    http_response_code($status);
    header('Content-Type: text/plain');
    echo $reason, "\n";
}

// The decompressed list, or null when it is not a bzip2 stream or decompresses to more
// than MAX_LIST_BYTES.
function decompress_list(string $compressed): ?string
{
    if (strncmp($compressed, 'BZh', 3) !== 0) {
        return null;
    }
    $stream = fopen('php://temp', 'w+b');
    fwrite($stream, $compressed);
    rewind($stream);
    if (stream_filter_append($stream, 'bzip2.decompress', STREAM_FILTER_READ) === false) {
        return null;
    }
    $list = '';
    while (!feof($stream)) {
        $chunk = @fread($stream, 65536);
        if ($chunk === false) {
            return null;
        }
        $list .= $chunk;
        if (strlen($list) > MAX_LIST_BYTES) {
            return null;
        }
    }
    fclose($stream);
    return $list;
}

function safe_name(string $name): bool
{
    if ($name === '' || str_contains($name, "\0") || str_contains($name, ':')) {
        return false;
    }
    if ($name[0] === '/' || $name[0] === '\\') {
        return false;
    }
    foreach (preg_split('#[/\\\\]#', $name) as $part) {
        if ($part === '' || $part === '.' || $part === '..') {
            return false;
        }
    }
    return true;
}

$root = defined('UPDATER_RELEASE_ROOT') ? UPDATER_RELEASE_ROOT : __DIR__;
$rootReal = realpath($root);

if ($_SERVER['REQUEST_METHOD'] !== 'POST') {
    refuse(405, 'POST only');
    return;
}
$encoded = $_POST['files'] ?? null;
if (!is_string($encoded) || $encoded === '' || $rootReal === false) {
    refuse(400, 'No file list');
    return;
}
$list = decompress_list($encoded);
if ($list === null) {
    refuse(400, 'Bad or oversized file list');
    return;
}
$names = explode(';', $list);
if (count($names) > MAX_NAMES) {
    refuse(413, 'Too many names');
    return;
}

$paths = [];
foreach ($names as $name) {
    if (!safe_name($name)) {
        refuse(400, 'Bad name');
        return;
    }
    $path = realpath($rootReal . '/' . str_replace('\\', '/', $name));
    if ($path === false || !str_starts_with($path, $rootReal . '/') || !is_file($path)) {
        refuse(404, 'No such object');
        return;
    }
    $paths[] = $path;
}

header('Content-Type: application/octet-stream');
while (ob_get_level() > 0) {
    ob_end_flush();
}
foreach ($paths as $path) {
    readfile($path);
    flush();
}

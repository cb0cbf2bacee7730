<?php
// Router for PHP's built-in server, which stands in for the update server:
//
//   php -S 127.0.0.1:8080 -t RELEASE_DIR Server/router.php
//
// The document root (-t) is the release folder made by `publish`. "download.php" is the
// batch endpoint, serving objects from that folder; every other GET is a plain file under
// it. No other script runs.
declare(strict_types=1);

$root = $_SERVER['DOCUMENT_ROOT'];
$path = rawurldecode((string)parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH));

if ($path === '/download.php') {
    define('UPDATER_RELEASE_ROOT', $root);
    require __DIR__ . '/download.php';
    return true;
}

$segments = explode('/', ltrim($path, '/'));
$unsafe = str_contains($path, "\0") || in_array('..', $segments, true) || in_array('.', $segments, true);
$file = realpath($root . '/' . ltrim($path, '/'));
$rootReal = realpath($root);
$outside = $file === false || $rootReal === false || !str_starts_with($file, $rootReal . '/');
if ($unsafe || $outside || !in_array($_SERVER['REQUEST_METHOD'], ['GET', 'HEAD'], true) || !is_file($file)) {
    http_response_code(404);
    header('Content-Type: text/plain');
    echo "Not found\n";
    return true;
}

header('Content-Type: application/octet-stream');
header('Content-Length: ' . filesize($file));
if ($_SERVER['REQUEST_METHOD'] === 'GET') {
    readfile($file);
}
return true;

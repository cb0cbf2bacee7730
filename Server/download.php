<?php
// The batch endpoint of the update server.
//
// POST files=<percent-encoded bzip2 stream of "name;name;...">. Each name is an object the
// release's list names (an entry's path relative to the object folder, "\" or "/"
// separators, as in the list, with ".bz2"), or an entry's pack ("packs/<SHA-256>"). The
// answer is the named objects back to back, in the order named, repeats included, with
// nothing between them.
//
// Only what the release's name index holds is served (release_names.php: written by
// publish beside files.xml), so nothing else under the object folder is: no dotfile the
// list does not name, no script, no file left by hand. A request is bounded so that a
// hostile one cannot exhaust the server, and the bounds admit every batch an updater can
// build from the list: at most as many names as the list has entries, a name list no
// longer than one naming every entry, objects of at most 10 MiB (larger ones are fetched
// on requests of their own) and at most 30 MiB in all (a batch closes once its objects
// pass 20 MiB). Every refusal is a 4xx with a one-line reason, decided before the first
// object byte goes out.
//
// The object folder is the folder of this script, or UPDATER_RELEASE_ROOT when a router
// defines it or the web server passes it (a FastCGI parameter). Behind nginx
// (Server/deploy/), the server may take the objects' sending over (see send_objects).
declare(strict_types=1);

require_once __DIR__ . '/entry_path.php';
require_once __DIR__ . '/release_names.php';

// The deployment says the same to nginx (client_max_body_size) and PHP (post_max_size).
const MAX_BODY_BYTES = 16 * 1024 * 1024;
const MAX_OBJECT_BYTES = 10 * 1024 * 1024;
const MAX_BATCH_BYTES = 20 * 1024 * 1024 + MAX_OBJECT_BYTES;
const LIST_STEP_BYTES = 64 * 1024;
const MAX_INCLUDES = 256;

final class Refusal extends Exception
{
    public function __construct(public readonly int $status, string $reason)
    {
        parent::__construct($reason);
    }
}

// The decompressed list. Decompresses in LIST_STEP_BYTES steps and stops as soon as the
// list grows past $maxBytes, so a small bzip2 bomb costs one step, not its full size.
// libbz2's own reader does the stepping; it reads from a file, so the compressed list
// (at most MAX_BODY_BYTES) goes to an unlinked temporary file first.
function decompress_list(string $compressed, int $maxBytes): string
{
    if (strncmp($compressed, 'BZh', 3) !== 0) {
        throw new Refusal(400, 'The file list is not a bzip2 stream');
    }
    $path = tempnam(sys_get_temp_dir(), 'download-list');
    if ($path === false || file_put_contents($path, $compressed) !== strlen($compressed)) {
        throw new RuntimeException('Cannot store the file list');
    }
    $stream = fopen('compress.bzip2://' . $path, 'rb');
    unlink($path);
    if ($stream === false) {
        throw new Refusal(400, 'The file list is not a bzip2 stream');
    }
    $list = '';
    while (!feof($stream)) {
        $step = @fread($stream, LIST_STEP_BYTES);
        if ($step === false) {
            throw new Refusal(400, 'The file list is damaged');
        }
        $list .= $step;
        if (strlen($list) > $maxBytes) {
            throw new Refusal(413, 'The file list is longer than ' . $maxBytes . ' bytes, the names of the whole release');
        }
    }
    fclose($stream);
    return $list;
}

// The objects' real paths, in the order named, after checking every limit.
function resolve_objects(string $list, string $rootReal, ReleaseNames $release): array
{
    $names = explode(';', $list);
    if (count($names) > $release->entries) {
        throw new Refusal(413, 'More than ' . $release->entries . ' names, the entries of the release');
    }
    $paths = [];
    $sizes = [];
    $total = 0;
    foreach ($names as $name) {
        $entry = str_ends_with($name, '.bz2') ? substr($name, 0, -4) : $name;
        if (!valid_entry_path($entry)) {
            throw new Refusal(400, 'Invalid name');
        }
        // "data\a" and "data/a" name the same object.
        $key = str_replace('\\', '/', $name);
        if (!isset($sizes[$key])) {
            $path = $release->has($key) ? realpath($rootReal . '/' . $key) : false;
            if ($path === false || !str_starts_with($path, $rootReal . '/') || !is_file($path)) {
                throw new Refusal(404, 'No such object');
            }
            $size = filesize($path);
            if ($size > MAX_OBJECT_BYTES) {
                throw new Refusal(413, 'An object above ' . MAX_OBJECT_BYTES . ' bytes is fetched on its own');
            }
            $sizes[$key] = [$path, $size];
        }
        [$path, $size] = $sizes[$key];
        $total += $size;
        if ($total > MAX_BATCH_BYTES) {
            throw new Refusal(413, 'The objects exceed ' . MAX_BATCH_BYTES . ' bytes');
        }
        $paths[] = $path;
    }
    return $paths;
}

// Sends the objects. Behind nginx, the site passes UPDATER_OBJECTS_URI (an internal
// location serving the object folder): the answer is then a list of SSI includes that
// nginx replaces with the objects, sent from the files by nginx itself, so no object byte
// passes through PHP. Each include waits for the one before: without that nginx starts
// every include at once and spends time quadratic in their number. nginx still keeps each
// included file open until the whole answer is sent, so a batch of more than
// MAX_INCLUDES objects (many small ones) is read out here instead; that answer's type
// (concatenated bzip2 streams) is one the site does not parse for includes.
function send_objects(array $paths, string $rootReal): void
{
    $internal = $_SERVER['UPDATER_OBJECTS_URI'] ?? '';
    if ($internal !== '' && count($paths) <= MAX_INCLUDES) {
        header('Content-Type: application/octet-stream');
        $offset = strlen($rootReal) + 1;
        foreach ($paths as $path) {
            $uri = $internal . implode('/', array_map('rawurlencode', explode('/', substr($path, $offset))));
            echo '<!--# include virtual="', $uri, '" wait="yes" -->';
        }
        return;
    }
    header('Content-Type: application/x-bzip2');
    while (ob_get_level() > 0) {
        ob_end_flush();
    }
    foreach ($paths as $path) {
        readfile($path);
        flush();
    }
}

function answer(string $rootReal): void
{
    if ($_SERVER['REQUEST_METHOD'] !== 'POST') {
        throw new Refusal(405, 'POST only');
    }
    // PHP has read the body by now, but at most post_max_size of it; the deployment sets
    // that to MAX_BODY_BYTES, and a longer body is refused here whatever it holds.
    if ((int)($_SERVER['CONTENT_LENGTH'] ?? 0) > MAX_BODY_BYTES) {
        throw new Refusal(413, 'The request body exceeds ' . MAX_BODY_BYTES . ' bytes');
    }
    $encoded = $_POST['files'] ?? null;
    if (!is_string($encoded) || $encoded === '') {
        throw new Refusal(400, 'No file list');
    }
    $release = release_names($rootReal);
    if ($release === null) {
        throw new Refusal(404, 'No release is published');
    }
    send_objects(resolve_objects(decompress_list($encoded, $release->listBytes), $rootReal, $release), $rootReal);
}

$rootReal = realpath(defined('UPDATER_RELEASE_ROOT') ? UPDATER_RELEASE_ROOT : ($_SERVER['UPDATER_RELEASE_ROOT'] ?? __DIR__));
try {
    if ($rootReal === false) {
        throw new RuntimeException('The object folder does not exist');
    }
    answer($rootReal);
} catch (Refusal $refusal) {
    http_response_code($refusal->status);
    header('Content-Type: text/plain');
    echo $refusal->getMessage(), "\n";
} catch (RuntimeException $failure) {
    // The release itself is at fault (no object folder, a list that cannot be read): said
    // to the server's log and, without detail, to the client.
    error_log('download.php: ' . $failure->getMessage());
    http_response_code(500);
    header('Content-Type: text/plain');
    echo "The release cannot be served\n";
}

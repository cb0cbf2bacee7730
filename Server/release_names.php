<?php
// The names a batch may hold: the objects the release's list names (each entry's path with
// ".bz2", "/" separators) and the entries' packs ("packs/<64 hex>"), with the bounds of a
// batch: at most as many names as the list has entries, and at most the bytes of a name
// list that names every entry once, by the longer of its two names, with ";" between.
//
// publish writes them beside the list, as batch-names.txt:
//
//   batch-names 1 <files.xml bytes> <files.xml modification time> <entries> <list bytes>
//   <a name per line>
//
// The first line ties the index to the files.xml it was made from (its size, and its
// modification time in whole seconds). An index that is missing or made from another
// files.xml (a release published before the index existed, a list copied without keeping
// its time, or edited by hand) is derived from files.xml itself, once: it is kept in the
// cache folder, in the same form, until files.xml changes again. The cache folder is
// UPDATER_CACHE_DIR when a router defines it or the web server passes it, else a folder of
// the system's temporary folder owned by this process's user.
declare(strict_types=1);

require_once __DIR__ . '/entry_path.php';

const NAMES_FILE = 'batch-names.txt';
const NAMES_HEADER = '/^batch-names 1 (\d{1,18}) (\d{1,18}) (\d{1,18}) (\d{1,18})$/D';
const PACK_DIGEST = '/^[0-9a-f]{64}$/D';

final class ReleaseNames
{
    // $names: every name as a key.
    public function __construct(public readonly array $names, public readonly int $entries, public readonly int $listBytes)
    {
    }

    public function has(string $name): bool
    {
        return isset($this->names[$name]);
    }
}

// [size, modification time] of files.xml, or null when there is none.
function list_identity(string $listPath): ?array
{
    $status = @stat($listPath);
    return $status === false || !is_file($listPath) ? null : [$status['size'], $status['mtime']];
}

// The index in $text when it was made from the list of that identity, else null.
function read_names(string $text, array $identity): ?ReleaseNames
{
    $end = strpos($text, "\n");
    if ($end === false || preg_match(NAMES_HEADER, substr($text, 0, $end), $header) !== 1
        || (int)$header[1] !== $identity[0] || (int)$header[2] !== $identity[1]) {
        return null;
    }
    $body = substr($text, $end + 1);
    $names = $body === '' ? [] : array_flip(explode("\n", rtrim($body, "\n")));
    return new ReleaseNames($names, (int)$header[3], (int)$header[4]);
}

function names_text(ReleaseNames $names, array $identity): string
{
    $header = sprintf('batch-names 1 %d %d %d %d', $identity[0], $identity[1], $names->entries, $names->listBytes);
    $lines = array_map('strval', array_keys($names->names));
    return $header . "\n" . ($lines === [] ? '' : implode("\n", $lines) . "\n");
}

// The index of the list itself: every child of the document element with a path is an
// entry (the self entry included). A path the updater would skip names nothing, but counts.
function derive_names(string $listPath): ReleaseNames
{
    $quiet = libxml_use_internal_errors(true);
    libxml_clear_errors();
    $reader = XMLReader::open($listPath, null, LIBXML_NONET);
    if ($reader === false) {
        libxml_use_internal_errors($quiet);
        throw new RuntimeException('The release list cannot be read');
    }
    $names = [];
    $entries = 0;
    $listBytes = 0;
    while ($reader->read()) {
        if ($reader->nodeType !== XMLReader::ELEMENT || $reader->depth !== 1) {
            continue;
        }
        $path = $reader->getAttribute('path');
        if ($path === null) {
            continue;
        }
        ++$entries;
        $longest = 0;
        if (valid_entry_path($path)) {
            $object = str_replace('\\', '/', $path) . '.bz2';
            $names[$object] = true;
            $longest = strlen($object);
        }
        $pack = (string)$reader->getAttribute('pack');
        if (preg_match(PACK_DIGEST, $pack) === 1) {
            $names['packs/' . $pack] = true;
            $longest = max($longest, strlen('packs/' . $pack));
        }
        $listBytes += $longest + 1;
    }
    $failed = array_filter(libxml_get_errors(), fn($error) => $error->level >= LIBXML_ERR_ERROR) !== [];
    libxml_clear_errors();
    libxml_use_internal_errors($quiet);
    $reader->close();
    if ($failed) {
        throw new RuntimeException('The release list is not well-formed');
    }
    return new ReleaseNames($names, $entries, max(0, $listBytes - 1));
}

// The cache folder, created when missing; null (nothing is cached) when it is not a folder
// of this process's user that only that user may write to.
function cache_folder(): ?string
{
    $configured = defined('UPDATER_CACHE_DIR') ? UPDATER_CACHE_DIR : ($_SERVER['UPDATER_CACHE_DIR'] ?? '');
    $user = posix_geteuid();
    $folder = $configured !== '' ? $configured : sys_get_temp_dir() . '/updater-endpoint-' . $user;
    if (!is_dir($folder)) {
        @mkdir($folder, 0700, true);
    }
    $status = @lstat($folder);
    if ($status === false || ($status['mode'] & 0170000) !== 0040000 || $status['uid'] !== $user || ($status['mode'] & 0022) !== 0) {
        error_log("download.php: $folder is not a folder of user $user that only it may write to; nothing is cached");
        return null;
    }
    return $folder;
}

function cached_names(string $rootReal, string $listPath, array $identity): ReleaseNames
{
    $folder = cache_folder();
    $cached = $folder === null ? null : $folder . '/' . hash('sha256', $rootReal) . '.txt';
    if ($cached !== null && is_file($cached)) {
        $names = read_names((string)file_get_contents($cached), $identity);
        if ($names !== null) {
            return $names;
        }
    }
    $names = derive_names($listPath);
    // The list may have changed while it was read: kept only under the identity it had before.
    if ($cached !== null && list_identity($listPath) === $identity) {
        $temporary = tempnam($folder, 'names');
        if ($temporary !== false && file_put_contents($temporary, names_text($names, $identity)) !== false) {
            rename($temporary, $cached);
        } elseif ($temporary !== false) {
            unlink($temporary);
        }
    }
    return $names;
}

// The names of the release in $rootReal; null when it has no list.
function release_names(string $rootReal): ?ReleaseNames
{
    $listPath = $rootReal . '/files.xml';
    $identity = list_identity($listPath);
    if ($identity === null) {
        return null;
    }
    $index = @file_get_contents($rootReal . '/' . NAMES_FILE);
    $names = $index === false ? null : read_names($index, $identity);
    return $names ?? cached_names($rootReal, $listPath, $identity);
}

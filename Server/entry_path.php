<?php
// The rule for a valid entry path, the same in the updater: a path the updater would skip
// is one this server refuses to serve, and the reverse.
//
// "\" and "/" both separate components. A path is refused when it is empty, starts with a
// separator, holds an empty, "." or ".." component (so also a trailing separator), ":",
// ";" (it separates the names of a batch), NUL or another ASCII control character, or a
// component longer than 255 bytes (what a Linux file name holds).
declare(strict_types=1);

const MAX_COMPONENT_BYTES = 255;

function valid_entry_path(string $path): bool
{
    if ($path === '' || preg_match('/[\x00-\x1F\x7F:;]/', $path) === 1) {
        return false;
    }
    foreach (preg_split('#[/\\\\]#', $path) as $component) {
        if ($component === '' || $component === '.' || $component === '..' || strlen($component) > MAX_COMPONENT_BYTES) {
            return false;
        }
    }
    return true;
}

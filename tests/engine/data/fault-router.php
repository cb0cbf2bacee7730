<?php
// An update server with faults, in front of the reference router. Of the requests whose
// path matches UPDATER_FAULT_MATCH (default: the batch endpoint and objects), the first
// UPDATER_FAULT_AFTER (default 0) are served normally, the next UPDATER_FAULT_TIMES (default
// 1) meet UPDATER_FAULT, and those after them are served normally again. The count is kept
// in the file UPDATER_FAULT_STATE. UPDATER_FAULT_LOG, when set,
// gets one line per request: method, path and the range asked for.
//
//   cut          the answer announces its full length and stops after UPDATER_FAULT_BYTES
//                bytes (default: half)
//   stall        the same bytes, then nothing for UPDATER_FAULT_STALL seconds (default 3)
//   trickle      the full length announced, then one byte every UPDATER_TRICKLE_PAUSE
//                milliseconds (default 200): never silent, never done
//   corrupt      the answer whole, with one byte in its middle changed
//   status416    "416 Range Not Satisfiable"
//   status503    "503 Service Unavailable" with a short page
//   error-page   "404 Not Found" with an HTML page
//
// The faults that send bytes send what was asked for: one range of a plain file ("bytes=A-B"
// or "bytes=A-") as a 206 answer, several ("bytes=A-B,C-D,...") as the parts of one
// multipart/byteranges answer, as nginx sends them (faulty or not). Plain files are served with ranges ("bytes=N-"); with UPDATER_IGNORE_RANGE=1 the whole
// object comes (200) whatever range is asked for. Plain files whose path matches
// UPDATER_SLOW_MATCH come slowly, in pieces of 256 KiB UPDATER_SLOW_PAUSE milliseconds
// apart (default 50), so that other requests overlap them; before the last piece goes out,
// the log gets "sent" and the path. With UPDATER_SLOW_AWAITS_RETRY=1 that last piece waits
// (up to 30 s) until the log shows a request for a faulty path after its faults, so the
// client has met every fault before the slow object ends. With UPDATER_SLOW_HOLDS_FOR set
// (a pattern of paths), the slow object's middle piece waits (up to 30 s) until a request
// for such a path has been answered whole (the log gets "done" and its path), so that
// request lies within the slow one however busy the machine.
declare(strict_types=1);

$path = (string)parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
$range = $_SERVER['HTTP_RANGE'] ?? '';
if (($log = getenv('UPDATER_FAULT_LOG')) !== false) {
    file_put_contents($log, $_SERVER['REQUEST_METHOD'] . ' ' . $path . ' ' . $range . "\n", FILE_APPEND);
}
$fault = (string)getenv('UPDATER_FAULT');
$match = getenv('UPDATER_FAULT_MATCH') ?: '#(^/download\.php|\.bz2)$#';
$state = (string)getenv('UPDATER_FAULT_STATE');
$times = (int)(getenv('UPDATER_FAULT_TIMES') ?: '1');
$after = (int)(getenv('UPDATER_FAULT_AFTER') ?: '0');
$seen = (int)@file_get_contents($state);
$matches = preg_match($match, $path) === 1;
if ($matches) {
    file_put_contents($state, (string)($seen + 1));
}
$faulty = $fault !== '' && $matches && $seen >= $after && $seen < $after + $times;

if (getenv('UPDATER_IGNORE_RANGE') === '1') {
    unset($_SERVER['HTTP_RANGE']);
    $range = '';
}

// How many logged requests were for a path the faults match.
function faultyRequests(string $log, string $match): int
{
    $count = 0;
    foreach (file($log, FILE_IGNORE_NEW_LINES) ?: [] as $line) {
        $parts = explode(' ', $line);
        if (count($parts) >= 2 && $parts[0] !== 'sent' && $parts[0] !== 'done' && preg_match($match, $parts[1]) === 1) {
            ++$count;
        }
    }
    return $count;
}

// Whether the log shows a request for a path matching $pattern answered whole.
function answeredWhole(string $log, string $pattern): bool
{
    foreach (file($log, FILE_IGNORE_NEW_LINES) ?: [] as $line) {
        $parts = explode(' ', $line);
        if (count($parts) >= 2 && $parts[0] === 'done' && preg_match($pattern, $parts[1]) === 1) {
            return true;
        }
    }
    return false;
}

// Several ranges of $file as one multipart/byteranges answer's body; sets its headers.
function multipartAnswer(string $file, string $range): ?string
{
    if (preg_match('/^bytes=\d+-\d+(,\d+-\d+)+$/', $range) !== 1) {
        return null;
    }
    $content = (string)file_get_contents($file);
    $size = strlen($content);
    $boundary = '00000000000000000042';
    $body = '';
    foreach (explode(',', substr($range, 6)) as $bounds) {
        [$first, $last] = array_map('intval', explode('-', $bounds));
        $last = min($last, $size - 1);
        $body .= "\r\n--$boundary\r\nContent-Type: application/octet-stream\r\n"
            . "Content-Range: bytes $first-$last/$size\r\n\r\n" . substr($content, $first, $last - $first + 1);
    }
    $body .= "\r\n--$boundary--\r\n";
    http_response_code(206);
    header('Content-Type: multipart/byteranges; boundary=' . $boundary);
    return $body;
}

$root = realpath($_SERVER['DOCUMENT_ROOT']);
$file = realpath($root . '/' . rawurldecode(ltrim($path, '/')));
$plain = $file !== false && is_file($file) && str_starts_with($file, $root . '/');

if (!$faulty) {
    $slow = getenv('UPDATER_SLOW_MATCH');
    if ($plain && $slow !== false && $slow !== '' && preg_match($slow, $path) === 1) {
        $body = (string)file_get_contents($file);
        header('Content-Type: application/octet-stream');
        header('Content-Length: ' . strlen($body));
        $pause = (int)(getenv('UPDATER_SLOW_PAUSE') ?: '50');
        $pieces = str_split($body, 262144);
        $holdsFor = getenv('UPDATER_SLOW_HOLDS_FOR');
        foreach ($pieces as $i => $piece) {
            if ($i === intdiv(count($pieces), 2) && $holdsFor !== false && $holdsFor !== '' && $log !== false) {
                for ($wait = 0; $wait < 3000 && !answeredWhole($log, $holdsFor); ++$wait) {
                    usleep(10000);
                }
            }
            if ($i === count($pieces) - 1 && getenv('UPDATER_SLOW_AWAITS_RETRY') === '1' && $log !== false) {
                for ($wait = 0; $wait < 3000 && faultyRequests($log, $match) <= $times; ++$wait) {
                    usleep(10000);
                }
            }
            if ($i === count($pieces) - 1 && $log !== false) {
                file_put_contents($log, 'sent ' . $path . "\n", FILE_APPEND);
            }
            echo $piece;
            flush();
            usleep($pause * 1000);
        }
        return true;
    }
    if ($plain && ($parts = multipartAnswer($file, $range)) !== null) {
        header('Content-Length: ' . strlen($parts));
        echo $parts;
        return true;
    }
    if ($plain && preg_match('/^bytes=(\d+)-$/', $range, $m) === 1) {
        http_response_code(206);
        header('Content-Type: application/octet-stream');
        header('Content-Range: bytes ' . $m[1] . '-' . (filesize($file) - 1) . '/' . filesize($file));
        header('Content-Length: ' . (filesize($file) - (int)$m[1]));
        echo file_get_contents($file, false, null, (int)$m[1]);
        return true;
    }
    $served = require getenv('UPDATER_ROUTER');
    if ($log !== false && (string)getenv('UPDATER_SLOW_HOLDS_FOR') !== '') {
        flush();
        file_put_contents($log, 'done ' . $path . "\n", FILE_APPEND);
    }
    return $served;
}

switch ($fault) {
    case 'status503':
        http_response_code(503);
        header('Content-Type: text/plain');
        echo "Service busy, try again\n";
        return true;
    case 'status416':
        http_response_code(416);
        return true;
    case 'error-page':
        http_response_code(404);
        header('Content-Type: text/html');
        echo "<html><body>No such object here</body></html>\n";
        return true;
}

// The type of a plain answer, unless the answer is of several parts.
function plainTypeUnlessParts(): void
{
    foreach (headers_list() as $line) {
        if (stripos($line, 'Content-Type: multipart/') === 0) {
            return;
        }
    }
    header('Content-Type: application/octet-stream');
}

// What the reference server would answer, to be cut.
$body = '';
if ($path === '/download.php') {
    foreach (explode(';', bzdecompress($_POST['files'])) as $name) {
        $body .= file_get_contents($root . '/' . str_replace('\\', '/', $name));
    }
} elseif ($plain && ($parts = multipartAnswer($file, $range)) !== null) {
    $body = $parts;
} elseif ($plain) {
    $body = (string)file_get_contents($file);
    if (preg_match('/^bytes=(\d+)-(\d*)$/', $range, $m) === 1) {
        $last = $m[2] === '' ? strlen($body) - 1 : min((int)$m[2], strlen($body) - 1);
        http_response_code(206);
        header('Content-Range: bytes ' . $m[1] . '-' . $last . '/' . strlen($body));
        $body = substr($body, (int)$m[1], $last - (int)$m[1] + 1);
    }
}
if ($fault === 'corrupt') {
    $body[intdiv(strlen($body), 2)] = chr(ord($body[intdiv(strlen($body), 2)]) ^ 1);
    plainTypeUnlessParts();
    header('Content-Length: ' . strlen($body));
    echo $body;
    return true;
}
if ($fault === 'trickle') {
    plainTypeUnlessParts();
    header('Content-Length: ' . strlen($body));
    $pause = (int)(getenv('UPDATER_TRICKLE_PAUSE') ?: '200');
    for ($i = 0; $i < strlen($body) && !connection_aborted(); ++$i) {
        echo $body[$i];
        flush();
        usleep($pause * 1000);
    }
    return true;
}
$part = substr($body, 0, (int)(getenv('UPDATER_FAULT_BYTES') ?: intdiv(strlen($body), 2)));
plainTypeUnlessParts();
header('Content-Length: ' . strlen($body));
echo $part;
if ($fault === 'stall') {
    flush();
    sleep((int)(getenv('UPDATER_FAULT_STALL') ?: '3'));
}
return true;

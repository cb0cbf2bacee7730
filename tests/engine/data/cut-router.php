<?php
// An update server whose batch answers break off: it serves like the reference router,
// except that a download.php answer stops after half of its bytes. With
// UPDATER_CUT_LENGTH=1 the answer first announces its full length, so the client sees the
// connection end too early; otherwise the answer simply ends, as if it were complete.
declare(strict_types=1);

$path = (string)parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
if ($path !== '/download.php') {
    return require getenv('UPDATER_ROUTER');
}

$root = realpath($_SERVER['DOCUMENT_ROOT']);
$body = '';
foreach (explode(';', bzdecompress($_POST['files'])) as $name) {
    $body .= file_get_contents($root . '/' . str_replace('\\', '/', $name));
}
header('Content-Type: application/octet-stream');
if (getenv('UPDATER_CUT_LENGTH') === '1') {
    header('Content-Length: ' . strlen($body));
}
echo substr($body, 0, intdiv(strlen($body), 2));
return true;

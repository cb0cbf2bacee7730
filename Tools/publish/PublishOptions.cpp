/*
 * Turns the command line into a PublishOptions, or throws an Exception that says which argument is
 * wrong. ParsePublishOptions first walks the arguments and checks each value on its own through
 * the small Parse helpers, then checks the combinations once everything is known. Key generation,
 * code channels and share changes return early with just the fields they need, and what remains is
 * a full publish with two directories. MatchesAny is separate from parsing and applies glob lists,
 * such as those collected here, to a path.
 */
#include "PublishOptions.h"

#include "Platform/Digits.h"
#include "Platform/Exception.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/ReleaseChannel.h"
#include "Units/engine/manifest/ReleasePointers.h"
#include "Units/engine/manifest/ReleaseProduct.h"
#include "Units/engine/manifest/ReleaseSignature.h"

#include <fnmatch.h>

namespace {

int64_t ParseDays(const std::string& text)
{
    // The length is tested before parsing, so the value stays at or below 999999: "365" gives 365,
    // while the seven characters of "1000000" are refused. Zero is not ruled out here, unlike in
    // ParseKeep.
    const std::optional<uint32_t> days = text.size() <= 6 ? ParseDecimal<uint32_t>(text) : std::nullopt;
    if (!days)
        throw Exception("--expires needs a whole number of days: " + text);
    return *days;
}

unsigned ParseKeep(const std::string& text)
{
    // Same six-character limit as for days; zero is refused as well, so at least one earlier list
    // is kept.
    const std::optional<uint32_t> keep = text.size() <= 6 ? ParseDecimal<uint32_t>(text) : std::nullopt;
    if (!keep || *keep == 0)
        throw Exception("--prune needs the number of lists to keep, at least 1: " + text);
    return *keep;
}

// Both bounds are inclusive, and the option's name is passed in only for the message.
uint64_t ParseNumber(const std::string& option, const std::string& text, uint64_t least, uint64_t most)
{
    // Twelve characters stay below 10^12, far inside 64 bits. Leading zeros count towards the
    // length, so a small number padded to thirteen characters is refused.
    const std::optional<uint64_t> value = text.size() <= 12 ? ParseDecimal<uint64_t>(text) : std::nullopt;
    if (!value || *value < least || *value > most)
        throw Exception(option + " needs a whole number from " + std::to_string(least) + " to " + std::to_string(most)
            + ": " + text);
    return *value;
}

// The result is an integer in the unit ParseSharePercent chooses, not a plain percentage, as the
// text may carry two decimals. Use SharePercentText to show it again.
uint32_t ParseShare(const std::string& option, const std::string& text)
{
    const std::optional<uint32_t> share = ParseSharePercent(text);
    if (!share)
        throw Exception(option + " needs a percentage from 0 to 100, with at most two decimals: " + text);
    return *share;
}

std::string ParseChannel(const std::string& name)
{
    // ChannelNameFault answers with the reason a name is unusable; an empty answer means the name
    // is accepted and returned unchanged.
    if (const std::string fault = ChannelNameFault(name); !fault.empty())
        throw Exception("--channel: " + fault);
    return name;
}

int64_t ParseLive(const std::string& text)
{
    // At most 999999999999, so the cast to a signed type below cannot overflow. The time is not
    // compared with the clock, so one already past is accepted.
    const std::optional<uint64_t> live = text.size() <= 12 ? ParseDecimal<uint64_t>(text) : std::nullopt;
    if (!live)
        throw Exception("--next needs the time it goes live, in seconds since 1970 (date +%s -d ...): " + text);
    return static_cast<int64_t>(*live);
}

std::string ParseProduct(const std::string& name)
{
    // Same convention as for channels: an empty fault accepts the name.
    if (const std::string fault = ProductNameFault(name); !fault.empty())
        throw Exception("--product: " + fault);
    return name;
}

} // namespace

// The ranges in this text are typed by hand; the upload-jobs range, for one, is repeated in
// ParsePublishOptions, so change both together.
const char* const PublishUsage =
    "usage: publish GAME_DIR OUT_DIR [--other GLOB]... [--once GLOB]... [--self FILE] [--timestamp HEX]\n"
    "               [--sign KEY]... [--expires DAYS] [--product NAME] [--news DIR] [--no-packs]\n"
    "               [--no-deltas] [--chunk-objects] [--prune KEEP] [--channel NAME]\n"
    "               [--candidate PERCENT | --next LIVE]\n"
    "               [--to s3://BUCKET/PREFIX [--endpoint URL] [--part-size BYTES] [--upload-jobs N]\n"
    "               [--grace HOURS]]\n"
    "       publish --share PERCENT OUT_DIR [--channel NAME] [--sign KEY]... [--to s3://BUCKET/PREFIX [--endpoint URL]]\n"
    "       publish --code-channel PRODUCT CODE\n"
    "       publish --keygen DIR\n"
    "\n"
    "Writes every file of GAME_DIR as OUT_DIR/<path>.bz2 and as a pack of zstd chunks,\n"
    "OUT_DIR/packs/<SHA-256>, the small files' packs also grouped into OUT_DIR/bundles/<SHA-256>,\n"
    "and lists it in OUT_DIR/files.xml with its MD5, SHA-256 and size.\n"
    "  --other GLOB     files matching GLOB are ordinary entries (fetched by the soft check);\n"
    "                   all others are critical\n"
    "  --once GLOB      files matching GLOB are only fetched when missing\n"
    "  --self FILE      FILE (relative to GAME_DIR) is the updater itself\n"
    "  --timestamp HEX  the release time as 16 hex digits of a double's bits (default: now)\n"
    "  --sign KEY       sign files.xml with the Ed25519 private key KEY (PEM); updaters\n"
    "                   that trust the public key require it.\n"
    "                   Given twice (old and new key), updaters trusting either accept it\n"
    "  --expires DAYS   with --sign: the list is refused by such updaters DAYS days from now\n"
    "  --product NAME   with --sign: the list is for the product NAME; updaters that expect\n"
    "                   a product (packwright --trust KEY --product NAME) refuse another one\n"
    "  --news DIR       copy DIR/news.html and the pictures it names (PNG or JPEG files\n"
    "                   beside it, at most 20 of 1 MiB each) into OUT_DIR, for the window's\n"
    "                   NEWS frame; with --sign the page is signed too\n"
    "  --no-packs       write no packs nor bundles: the release as updaters before packs knew it\n"
    "  --no-deltas      write no deltas of changed packs against the release before\n"
    "  --chunk-objects  also lay large files' packs out in chunk objects that releases share\n"
    "                   (OUT_DIR/chunks/, with a table each in OUT_DIR/tables/), so that a\n"
    "                   release adds only the chunks no earlier one held; --to implies it\n"
    "  --prune KEEP     after publishing, remove the packs that neither files.xml nor the\n"
    "                   last KEEP lists (kept in OUT_DIR/lists/) name, and older lists\n"
    "  --to s3://BUCKET/PREFIX\n"
    "                   then upload the release to S3-compatible object storage: the packs\n"
    "                   the bucket lacks (never overwriting one), the self entry's object,\n"
    "                   the news, the list under its own name, and last files.xml, replaced\n"
    "                   only if no other publish replaced it meanwhile. Credentials and\n"
    "                   region from AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY,\n"
    "                   AWS_SESSION_TOKEN and AWS_REGION; with --prune, the bucket is pruned.\n"
    "                   With --channel NAME into PREFIX/channels/NAME/; with --candidate or\n"
    "                   --next the release goes below the prefix first and files.xml is\n"
    "                   switched to point to it last; with --share, files.xml alone\n"
    "  --endpoint URL   with --to: the service's address (default AWS_ENDPOINT_URL, else\n"
    "                   Amazon S3 of AWS_REGION); path-style URL/BUCKET/KEY\n"
    "  --part-size BYTES  with --to: objects larger than BYTES go up in parts of BYTES\n"
    "                   (default 67108864; S3 needs at least 5242880)\n"
    "  --upload-jobs N  with --to: uploads at once (1 to 64, default 8)\n"
    "  --grace HOURS    with --to and --prune: bucket objects younger than HOURS stay\n"
    "                   (default 48), for lists that clients or a CDN still hold\n"
    "  --channel NAME   publish into the channel NAME (a-z, 0-9, \"-\", \"_\"): OUT_DIR/channels/NAME/,\n"
    "                   followed by updaters of that channel (packwright --channel NAME)\n"
    "  --candidate PERCENT\n"
    "                   GAME_DIR becomes the candidate of the release already in OUT_DIR\n"
    "                   (in OUT_DIR/rollout/), installed by PERCENT of the installations\n"
    "  --share PERCENT  change the candidate's share in OUT_DIR/files.xml: a higher one\n"
    "                   keeps every installation that follows; 0 halts the candidate (those\n"
    "                   that have it keep it, no other takes it)\n"
    "  --next LIVE      GAME_DIR becomes the next release of the one in OUT_DIR (in\n"
    "                   OUT_DIR/next/), fetched by updaters beforehand and installed from\n"
    "                   what they fetched once LIVE (seconds since 1970) has passed by the\n"
    "                   server's clock, or once it is published as OUT_DIR's release\n"
    "  --code-channel PRODUCT CODE\n"
    "                   print the channel the beta code CODE opens for PRODUCT (the\n"
    "                   updater's --product, else its shortcut name), for --channel\n"
    "  --keygen DIR     write a new key pair: DIR/release-key.pem (private, keep it off the\n"
    "                   update server) and DIR/release-key.pub (for packwright --trust)\n"
    "GLOBs match the path relative to GAME_DIR with \"/\" separators, e.g. 'optional/*'.\n"
    "Objects whose source is unchanged since the last publish into OUT_DIR are kept, and so\n"
    "are packs; a changed file's pack reuses the chunks earlier packs hold.\n";

// Returns nullopt for a help request alone; every faulty command line throws instead.
std::optional<PublishOptions> ParsePublishOptions(const std::vector<std::string>& args)
{
    PublishOptions options;
    // Arguments that are neither a known option nor start with "--" land here in order, so
    // directories may stand before, between or after options. A single dash does not make an
    // option: "-x" counts as a directory.
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        // Bound to the option's own element, so it still names the option in messages after ++i
        // has moved on to the value.
        const std::string& arg = args[i];
        // Acts as soon as it is reached, so later mistakes go unreported, while an earlier one has
        // already thrown. As the value of another option it is consumed by that option: "--self
        // --help" names a file.
        if (arg == "--help" || arg == "-h")
            return std::nullopt;
        // An option that reads one value has to be listed here as well as in the chain below,
        // because this is what guards its args[++i] against running past the end. The option
        // --code-channel is absent since it takes two values and checks for them itself.
        const bool takesValue = arg == "--other" || arg == "--once" || arg == "--self" || arg == "--timestamp"
            || arg == "--sign" || arg == "--expires" || arg == "--keygen" || arg == "--news" || arg == "--prune"
            || arg == "--product" || arg == "--channel" || arg == "--candidate" || arg == "--share" || arg == "--next"
            || arg == "--to" || arg == "--endpoint" || arg == "--part-size" || arg == "--upload-jobs" || arg == "--grace";
        // With three arguments and "--sign" as the last, i is 2 and i + 1 reaches the size, so it
        // throws.
        if (takesValue && i + 1 >= args.size())
            throw Exception(arg + " needs a value");
        // Options stored with push_back add up when repeated; for the others that take a value the
        // last one wins. The value is taken as it stands, even if it looks like an option.
        if (arg == "--other")
            options.otherGlobs.push_back(args[++i]);
        else if (arg == "--once")
            options.onceGlobs.push_back(args[++i]);
        else if (arg == "--self")
            options.self = args[++i];
        else if (arg == "--timestamp")
            options.timestamp = ParseTimestamp(args[++i]);
        else if (arg == "--sign")
            options.signKeys.push_back(args[++i]);
        else if (arg == "--expires")
            options.expiresDays = ParseDays(args[++i]);
        else if (arg == "--product")
            options.product = ParseProduct(args[++i]);
        else if (arg == "--news")
            options.newsDir = args[++i];
        else if (arg == "--no-packs")
            options.packs = false;
        else if (arg == "--no-deltas")
            options.deltas = false;
        else if (arg == "--chunk-objects")
            options.chunkObjects = true;
        else if (arg == "--prune")
            options.pruneKeep = ParseKeep(args[++i]);
        else if (arg == "--to")
            options.to = args[++i];
        else if (arg == "--endpoint")
            options.endpoint = args[++i];
        else if (arg == "--part-size")
            options.partSize = ParseNumber(arg, args[++i], 1024, 5ull << 30);
        else if (arg == "--upload-jobs")
            options.uploadJobs = static_cast<unsigned>(ParseNumber(arg, args[++i], 1, 64));
        else if (arg == "--grace")
            options.graceHours = static_cast<unsigned>(ParseNumber(arg, args[++i], 0, 100000));
        else if (arg == "--keygen")
            options.keygenDir = args[++i];
        else if (arg == "--channel")
            options.channel = ParseChannel(args[++i]);
        else if (arg == "--candidate")
            options.candidateShare = ParseShare(arg, args[++i]);
        else if (arg == "--share")
            options.share = ParseShare(arg, args[++i]);
        else if (arg == "--next")
            options.nextLive = ParseLive(args[++i]);
        else if (arg == "--code-channel") {
            // Both values must exist: at i = 0, three arguments pass and two throw.
            if (i + 2 >= args.size())
                throw Exception("--code-channel needs PRODUCT and CODE");
            options.codeChannel = std::pair(args[i + 1], args[i + 2]);
            // Steps over both values; the loop's own ++i then moves to the next argument.
            i += 2;
        }
        else if (arg.starts_with("--"))
            throw Exception("unknown option " + arg);
        else
            positional.push_back(arg);
    }
    // Returned before the directory checks, so gameDir and outDir stay unset in this mode.
    if (options.keygenDir) {
        // Counts raw arguments rather than looking at fields, so anything extra is caught, even a
        // second --keygen.
        if (args.size() != 2)
            throw Exception("--keygen DIR takes no other argument");
        return options;
    }
    if (options.codeChannel) {
        // The option and its two values make three, again counted raw.
        if (args.size() != 3)
            throw Exception("--code-channel PRODUCT CODE takes no other argument");
        // A shell can pass "" as an argument, which the count above does not notice.
        if (options.codeChannel->second.empty())
            throw Exception("--code-channel: the code is empty");
        return options;
    }
    // PublishPointedRelease looks at the candidate first, so with both set the next release would
    // be dropped silently.
    if (options.candidateShare && options.nextLive)
        throw Exception("--candidate and --next exclude each other: publish one, then the other");
    // Has to come before the check for two directories, because this mode takes one, and it is
    // OUT_DIR rather than GAME_DIR.
    if (options.share) {
        if (positional.size() != 1 || options.candidateShare || options.nextLive)
            throw Exception("--share PERCENT takes OUT_DIR alone: publish --share PERCENT OUT_DIR");
        // Compared with a default-constructed PublishOptions, since these fields do not record
        // whether they were given. An option set to its default value therefore looks the same as
        // one left out.
        if (options.partSize != PublishOptions{}.partSize || options.uploadJobs != PublishOptions{}.uploadJobs
            || options.pruneKeep)
            throw Exception("--share changes files.xml alone: --part-size, --upload-jobs and --prune do not apply");
        if (options.endpoint && !options.to)
            throw Exception("--endpoint, --part-size, --upload-jobs and --grace need --to");
        // gameDir stays unset: no game files are read to change a share.
        options.outDir = positional[0];
        return options;
    }
    // Each key is counted, even one given twice. Testing it here stops the run before any file is
    // written.
    if (options.signKeys.size() > MaxSignatureComments)
        throw Exception("--sign may be given at most " + std::to_string(MaxSignatureComments) +
                        " times: updaters refuse a list with more signatures");
    // An expiry would have no effect in an unsigned list, so it is refused rather than ignored.
    if (options.expiresDays && options.signKeys.empty())
        throw Exception("--expires needs --sign: only updaters that check the signature read it");
    if (options.product && options.signKeys.empty())
        throw Exception("--product needs --sign: only updaters that check the signature read it");
    // Again measured against the defaults. The option --prune is left out on purpose of this test,
    // since it also applies to a publish without --to.
    const bool storageOnly = options.endpoint || options.partSize != PublishOptions{}.partSize
        || options.uploadJobs != PublishOptions{}.uploadJobs || options.graceHours != PublishOptions{}.graceHours;
    if (storageOnly && !options.to)
        throw Exception("--endpoint, --part-size, --upload-jobs and --grace need --to");
    if (options.to && !options.packs)
        throw Exception("--to needs packs: updaters fetch a bucket's files from them (--no-packs writes none)");
    // Tested before --to switches chunk objects on below, so this message appears only when the
    // user asked for them. The check above has already refused --to without packs, so the switch
    // cannot enable chunk objects for a release that has none.
    if (options.chunkObjects && !options.packs)
        throw Exception("--chunk-objects needs packs (--no-packs writes none)");
    // The bucket gets a large file's new chunks only, never its whole pack again.
    options.chunkObjects = options.chunkObjects || options.to.has_value();
    // Comes after the option conflicts, so those are reported first. One directory too many fails
    // just like one missing.
    if (positional.size() != 2)
        throw Exception("expected GAME_DIR and OUT_DIR");
    options.gameDir = positional[0];
    options.outDir = positional[1];
    return options;
}

// The path is expected relative and with "/" separators, as the globs are written. An empty list
// matches nothing.
bool MatchesAny(const std::vector<std::string>& globs, const std::string& path)
{
    for (const std::string& glob : globs)
        if (fnmatch(glob.c_str(), path.c_str(), 0) == 0)
            return true;
    return false;
}

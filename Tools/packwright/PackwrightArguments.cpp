/*
 * Turns the arguments after EXE into one request in a single pass, then applies the rules on which
 * options go together. Only the combination is judged here: the values' content is checked later,
 * in Write.
 */
#include "Tools/packwright/PackwrightArguments.h"

#include "Platform/Text.h"

PackwrightArguments ReadPackwrightArguments(const std::vector<std::string>& args)
{
    PackwrightArguments request;
    Settings settings;
    bool settingsOption = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option that reads args[++i] below must also be listed here, as this test keeps that
        // read inside the vector. The next argument is taken as it is: "--server --game" makes
        // "--game" the server.
        const bool takesValue = arg == "--server" || arg == "--game" || arg == "--shortcut" || arg == "--spare"
            || arg == "--trust" || arg == "--product" || arg == "--website" || arg == "--channel";
        if (takesValue && i + 1 >= args.size())
            throw UsageError{arg + " needs a value"};
        if (arg == "--show")
            request.show = true;
        else if (arg == "--server")
            request.server = args[++i];
        else if (arg == "--game")
            request.game = args[++i];
        else if (arg == "--trust")
            request.trustKey = args[++i];
        else if (arg == "--product")
            request.product = args[++i];
        else if (arg == "--website")
            request.website = args[++i];
        else if (arg == "--channel")
            request.channel = args[++i];
        else if (arg == "--shortcut")
            settings.shortcutName = Utf8ToUtf16(args[++i]);
        else if (arg == "--spare")
            settings.spareText = Utf8ToUtf16(args[++i]);
        else if (arg == "--skip-shortcut")
            settings.skipShortcut = true;
        else if (arg == "--backup")
            settings.makeBackup = true;
        else
            throw UsageError{"unexpected argument " + arg};
        // arg still refers to the option itself, although i may have moved on to its value.
        settingsOption = settingsOption || arg == "--shortcut" || arg == "--spare" || arg == "--skip-shortcut" || arg == "--backup";
    }
    if (request.show) {
        if (args.size() != 1)
            throw UsageError{"--show goes alone: packwright EXE --show"};
        return request;
    }
    if (request.product && !request.trustKey)
        throw UsageError{"--product goes with --trust: packwright EXE --trust KEY --product NAME"};
    // The record is written whole, so its options need both of its required fields; a call
    // that writes nothing else needs them too.
    const bool record = request.server || request.game || settingsOption || (!request.trustKey && !request.website && !request.channel);
    // "--trust KEY" alone gives false and leaves settings empty, so the stored record stays;
    // "--trust KEY --backup" gives true and then fails for want of --server and --game.
    if (record) {
        if (!request.server || !request.game)
            throw UsageError{"--server and --game are required"};
        request.settings = settings;
    }
    return request;
}

#pragma once
// Texts of message boxes that players read and that others match: updater-cli prints
// every box as "caption: text" on standard error, where scripts and the tests look for
// them, and players quote them when they ask for help. Keep them byte for byte; change one
// only together with everyone who reads it.

// The game's folder cannot be created before the transfer (text of an untitled box).
inline constexpr char16_t MsgTextNoGameFolder[] = u"Nie utworzono dla run_custom";
// A downloaded entry's MD5 differs from the manifest's (the entry's path is the caption).
inline constexpr char16_t MsgTextHashesMismatch[] = u"Hashes mismatch!";
// The caption of a stream that cannot be decoded, followed by the decoder's status.
inline constexpr char16_t MsgTextBzError[] = u"BZ_Error: ";
// The caption of every complaint about the manifest.
inline constexpr char16_t MsgTextXmlError[] = u"Error in XML file!";
// An entry whose hash is unusable, followed by its path.
inline constexpr char16_t MsgTextInvalidHash[] = u"Invalid hash of ";
// An entry whose path can never be written, followed by its path.
inline constexpr char16_t MsgTextInvalidPath[] = u"Invalid path of ";
// A text cut to the engine's buffers, followed by the text in double quotes.
inline constexpr char16_t MsgTextTooLong[] = u"Too long: ";
// The executable carries no settings.
inline constexpr char16_t MsgTextNoSettings[] = u"No settings. Please use Packwright.exe";
// The settings' server address does not end with "/".
inline constexpr char16_t MsgTextAddressNoSlash[] = u"Address is not ending with \"/\"! (Did you use Packwright?)";
// The caption of the two boxes above.
inline constexpr char16_t MsgTextError[] = u"Error";

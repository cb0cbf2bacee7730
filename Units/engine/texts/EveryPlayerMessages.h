#pragma once
// Language strings of the window's accessible names, of metered connections and of the
// download hours: offsets 1100 to 1199 from the language's base.
#include <cstdint>

enum EveryPlayerMessage : int32_t {
    // The question before a download on a metered connection ("%s": the update's size,
    // "1.2 GB"), its two buttons, and the status of a run that waits for another connection.
    MsgMeteredQuestion = 1100,
    MsgMeteredDownload = 1101,
    MsgMeteredNotNow = 1102,
    MsgMeteredWaits = 1103,
    // The status of a run that waits for the full-speed hours ("%s": their start, "01:00").
    MsgHoursWait = 1104,
    // The settings box: asking on metered connections, the full-speed hours and the others.
    MsgSettingMetered = 1105,
    MsgSettingHours = 1106,
    MsgSettingHoursTo = 1107,
    MsgSettingOtherHours = 1108,
    MsgSettingOtherWait = 1109,
    // The controls' accessible names, as a screen reader speaks them.
    MsgNameStart = 1110,
    MsgNameFullCheck = 1111,
    MsgNameSoftCheck = 1112,
    MsgNameWebsite = 1113,
    MsgNameSettings = 1114,
    MsgNameClose = 1115,
    MsgNameMinimise = 1116,
    MsgNameStatus = 1117,
    MsgNameAmount = 1118,
    MsgNameSpeed = 1119,
    MsgNameFileProgress = 1120,
    MsgNameTotalProgress = 1121,
    MsgNameNews = 1122,
    MsgNameWindow = 1123,
    MsgNameSpeedLimit = 1124,
};

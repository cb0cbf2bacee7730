/*
 * Defines AppSettings, a global Settings object that lives for the whole run.
 */
#include "Units/Settings.h"

Settings AppSettings;

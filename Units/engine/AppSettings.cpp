/*
 * Defines the global settings object, which lives for the whole process.
 */
#include "Units/engine/Settings.h"

Settings AppSettings;

/*
 * Defines the global AppSettings object, one Settings value with static lifetime.
 */
#include "Units/engine/run/Settings.h"

Settings AppSettings;
